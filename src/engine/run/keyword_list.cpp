/*
 * Builds a run's keyword list from a text file. The path is checked first, then the whole file is
 * read into memory and split into distinct words, and each word is lower-cased and appended to the
 * caller's list. Progress and refusals go to both the user's output and the run log. The caller's
 * list is emptied before the first check, so a result of false or no value leaves it empty.
 */
#include "engine/run/keyword_list.h"

#include <unordered_set>

#include "engine/base/output.h"
#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

// Logs the first failing check's warning; true when the file is acceptable.
bool keywordFileAcceptable(const std::string& path, RunLog& log) {
    // Tested first so that a missing path gets its own warning instead of the one for something
    // that is not a file.
    if (!platform::pathExists(path)) {
        log.warning(bracketWarning(path, "Path does NOT exist"));
        return false;
    }
    if (!platform::isRegularFile(path)) {
        log.warning(bracketWarning(path, "Skipped NOT a File"));
        return false;
    }
    if (platform::isSymbolicLink(path)) {
        log.warning(bracketWarning(path, "Skipped Link NOT a File"));
        return false;
    }
    return true;
}

}  // namespace

// Works in one pass: `start` holds the offset of the word being read, or npos between words. For
// "ab  cd ab", the space at 2 finishes "ab", the space at 3 finds no open word, "cd" runs from 4
// to 6, and the last "ab" is dropped as a repeat.
std::optional<std::vector<std::string>> splitKeywordText(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {  // a byte-order mark is not part of the first word
        text.remove_prefix(3);
    }
    if (!isValidUtf8(text)) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::unordered_set<std::string> seen;
    std::size_t start = std::string_view::npos;
    const auto finishWord = [&](std::size_t end) {
        if (start != std::string_view::npos) {
            std::string word(text.substr(start, end - start));
            // The set compares exact bytes, before any lower-casing, so "Red" and "red" both stay
            // and buildKeywordList then stores "red" twice. The set takes a copy, which leaves
            // `word` free to be moved into the vector.
            if (seen.insert(word).second) {
                words.push_back(std::move(word));
            }
            start = std::string_view::npos;
        }
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedUnit unit = decodeUtf8At(text, pos);
        if (isWhiteSpace(unit.value)) {
            finishWord(pos);
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        // Steps over the whole character, so the next decode starts on a character boundary and
        // never inside a multi-byte sequence.
        pos += unit.length;
    }
    // A word that runs up to the end of the text has no white space after it to finish it.
    finishWord(text.size());
    return words;
}

std::optional<bool> buildKeywordList(const std::string& path, std::vector<std::string>& keywords,
                                     Output& out, RunLog& log) {
    keywords.clear();
    out.print(path + " Selected");
    if (!keywordFileAcceptable(path, log)) {
        out.print("Invalid Keyword File Selected : Please Check Keyword File");
        return false;
    }
    log.info("Keyword File is valid file");
    out.print("Keyword File Found");
    out.print("Builiding Keyword List...");
    log.info("Building Keyword List");
    std::string text;
    // A failed read and text that is not valid UTF-8 both end up as no value here, and so share
    // the warning below.
    const auto words = platform::readWholeFile(path, text) ? splitKeywordText(text) : std::nullopt;
    if (!words) {
        log.warning("Open Failed: " + path);
        return std::nullopt;
    }
    for (const std::string& word : *words) {
        // The list gets the lower-cased form, while the messages show the word as the file has it.
        keywords.push_back(toLowerUtf8(word));
        out.print("Keyword Added: " + word);
        log.info("Keyword Added: " + word);
    }
    out.print("Keyword List Successfully Built");
    log.info("Keyword List Successfully Built");
    return true;
}

}  // namespace tavrin
