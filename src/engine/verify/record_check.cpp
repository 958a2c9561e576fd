// The acquisition record's outputs against the seal.
#include <fmt/format.h>

#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "engine/base/markup_text.h"
#include "engine/platform/file_access.h"
#include "engine/run/acquisition_record.h"
#include "engine/verify/checked_file.h"
#include "engine/verify/form_checks.h"
#include "engine/verify/seal_file.h"

namespace tavrin {

namespace {

// A record is small (its lists are cut at 1,000 entries); one larger was not written by a run.
constexpr std::uint64_t kMaxRecordSize = 64 << 20;

// What the record claims for one output; nothing here is measured from the file itself.
struct ListedOutput {
    std::uint64_t size = 0;
    std::string sha256;
};

// The outputs the record lists, by their escaped names: lines of the form
// "<tr><td><b>NAME</b>, SIZE bytes<br><span class="digest">SHA-256 HEX</span>...".
std::map<std::string, ListedOutput> listedOutputs(std::string_view html) {
    constexpr std::string_view kStart = "<tr><td><b>";
    constexpr std::string_view kNameEnd = "</b>, ";
    constexpr std::string_view kSizeEnd = " bytes<br><span class=\"digest\">SHA-256 ";
    std::map<std::string, ListedOutput> outputs;
    // Each round starts past the marker just found, so the search moves on even when the rest of a
    // row is odd. "<tr><td><b>a.csv</b>, 12 bytes<br>" followed by the digest gives the name
    // a.csv, the size 12 and the 64 characters after "SHA-256 ".
    for (std::size_t at = html.find(kStart); at != std::string_view::npos;
         at = html.find(kStart, at)) {
        at += kStart.size();
        const std::size_t nameEnd = html.find(kNameEnd, at);
        const std::size_t sizeEnd =
            nameEnd == std::string_view::npos ? nameEnd : html.find(kSizeEnd, nameEnd);
        // A SHA-256 takes 64 hexadecimal digits. If a marker is missing or fewer characters
        // remain, the reading stops and keeps what it has, so substr() below is not asked to start
        // past the end.
        if (sizeEnd == std::string_view::npos || sizeEnd + kSizeEnd.size() + 64 > html.size()) {
            break;
        }
        ListedOutput listed;
        const std::string_view size =
            html.substr(nameEnd + kNameEnd.size(), sizeEnd - nameEnd - kNameEnd.size());
        // Copied into a string because strtoull() needs a terminating zero, which a view into the
        // page does not have. Text that does not start with a number gives 0.
        listed.size = std::strtoull(std::string(size).c_str(), nullptr, 10);
        listed.sha256 = html.substr(sizeEnd + kSizeEnd.size(), 64);
        // A name listed more than once keeps its last listing.
        outputs[std::string(html.substr(at, nameEnd - at))] = listed;
    }
    return outputs;
}

// The value of the record's last fact of that label ("<tr><th>LABEL</th><td>VALUE</td></tr>"):
// the current run's, since a record keeps the sections of the item's earlier runs before it.
std::optional<std::string> lastFact(std::string_view html, std::string_view label) {
    // The label is escaped as it would be in the page, and the search runs from the end to reach
    // the last run's fact first.
    const std::string start = fmt::format("<tr><th>{}</th><td>", markupEscaped(label));
    const std::size_t at = html.rfind(start);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t from = at + start.size();
    const std::size_t end = html.find("</td></tr>", from);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return markupUnescaped(html.substr(from, end - from));
}

// Fills in only what the record states: a missing ending becomes an empty text, and a missing or
// malformed count leaves lastFilesFound as it was.
void readLastRun(std::string_view html, FormSummary& summary) {
    summary.lastEnding = lastFact(html, kEndingLabel).value_or("");
    if (const std::optional<std::string> found = lastFact(html, kFilesFoundLabel)) {
        std::int64_t files = 0;
        const auto [end, error] =
            std::from_chars(found->data(), found->data() + found->size(), files);
        // The whole text must be the number. "120" is taken, while for "120x" the parse stops
        // before the x and the value is not used.
        if (error == std::errc() && end == found->data() + found->size()) {
            summary.lastFilesFound = files;
        }
    }
}

}  // namespace

FormOutcome checkRecord(const CaseLayout& layout) {
    FormOutcome out;
    const std::string path = layout.record();
    out.summary.file = path;
    // Set before anything can return, so the summary tells a missing record from one that was not
    // compared.
    out.summary.present = somethingAt(path);
    std::string sealText;
    // Without a seal the record cannot be held against anything (the seal check names that).
    if (!out.summary.present ||
        !readSmallFile(layout.itemFolder(), layout.seal(), layout.kind(), kMaxSealSize, sealText)
             .empty()) {
        return out;
    }
    std::string html;
    if (const std::string failure =
            readSmallFile(layout.itemFolder(), path, layout.kind(), kMaxRecordSize, html);
        !failure.empty()) {
        out.problems.add(ProblemKind::FormDiffers, path, "it cannot be read: " + failure);
        return out;
    }
    // Done before the outputs are compared, so these facts are there even when every output
    // differs.
    readLastRun(html, out.summary);
    const std::map<std::string, ListedOutput> listed = listedOutputs(html);
    for (const SealLine& line : readSeal(sealText).lines) {
        // The record cannot state its own digest, because writing it in would change the digest.
        if (line.name == layout.recordName()) {
            continue;
        }
        // The names in the map are still in escaped form, so the seal's name is escaped for the
        // lookup rather than each listed name being unescaped.
        const auto found = listed.find(markupEscaped(line.name));
        if (found == listed.end()) {
            out.problems.add(ProblemKind::FormDiffers, path,
                             fmt::format("it does not list the sealed output {}", line.name));
            continue;
        }
        platform::FileStatus status;
        // Two written claims are compared here and no file is hashed. The digest goes first, and
        // an output gives at most one problem.
        if (found->second.sha256 != line.digest) {
            out.problems.add(ProblemKind::FormDiffers, path,
                             fmt::format("it gives {} the SHA-256 {}, the seal {}", line.name,
                                         found->second.sha256, line.digest));
        } else if (platform::statPath(layout.path(line.name), status) &&
                   status.size != found->second.size) {
            out.problems.add(ProblemKind::FormDiffers, path,
                             fmt::format("it gives {} the size {}, the file has {}", line.name,
                                         found->second.size, status.size));
        } else {
            ++out.summary.agreeing;
        }
    }
    return out;
}

}  // namespace tavrin
