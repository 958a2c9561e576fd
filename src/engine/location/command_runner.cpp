/*
 * Starts a program from an argument vector, reads what it writes through a pipe until the end, and
 * turns the bytes into text. runCommand works line by line: readLines cuts the stream,
 * decodeToolLine cleans each line, and each is printed and stored before the next is handled. The
 * other two functions collect the whole standard output first and then differ in how they treat
 * bad UTF-8: getCommandReport escapes it, getCommandStdout throws. In each case the pipe is
 * drained before the wait, since a child blocked on a full pipe would never exit.
 */
#include "engine/location/command_runner.h"

#include <fmt/format.h>

#include <array>

#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"
#include "engine/platform/child_process.h"

namespace tavrin {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

void requireProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) {
        throw TavrinError("No program was named for the command to run");
    }
}

// Splits the piped stream into lines at line-feed bytes; the last line may lack one.
template <typename OnLine>
void readLines(platform::ChildProcess& child, OnLine onLine) {
    // Bytes after the last line feed stay in pending until a later read completes them: "ab\ncd"
    // followed by "e\n" gives "ab" and "cde". Decoding happens only on whole lines, so a UTF-8
    // character split between two reads is not taken for bad bytes. The view passed to onLine
    // points into pending and is valid only during the call.
    std::array<char, kReadSize> buffer{};
    std::string pending;
    while (const std::size_t got = child.read(buffer.data(), buffer.size())) {
        pending.append(buffer.data(), got);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            onLine(std::string_view(pending).substr(start, end - start));
        }
        pending.erase(0, start);
    }
    // Output that ends in a line feed leaves nothing here, so it adds no empty last line.
    if (!pending.empty()) {
        onLine(std::string_view(pending));
    }
}

// Each CR becomes one LF and swallows an LF right after it: "a\r\nb\rc" becomes "a\nb\nc".
std::string foldLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string decodeToolLine(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t kept = 0;  // length of the text up to its last character that is not white space
    for (std::size_t pos = 0; pos < bytes.size();) {
        const DecodedUnit unit = decodeUtf8At(bytes, pos);
        if (unit.invalidByte) {
            // The cast keeps a byte such as 0xE9 from being formatted as a negative number where
            // char is signed. An escaped byte counts as visible text, so it is never trimmed from
            // the end.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[pos]));
            kept = out.size();
        } else {
            appendUtf8(out, unit.value);
            if (!isWhiteSpace(unit.value)) {
                kept = out.size();
            }
        }
        pos += unit.length;
    }
    // White space is appended as it comes, because text may still follow it, and only what trails
    // the last kept character is cut: "a b \r" has kept at 3 and becomes "a b".
    out.resize(kept);
    return out;
}

std::string cannotStartLine(std::string_view program, std::string_view reason) {
    return fmt::format("Cannot start the program {}: {}", program, reason);
}

CommandOutcome runCommand(const std::vector<std::string>& argv, Output& output,
                          const std::optional<std::filesystem::path>& outputFile) {
    requireProgram(argv);
    CommandOutcome outcome;
    const auto streams =
        outputFile ? platform::ChildStreams::OutputToFile : platform::ChildStreams::MergedPipe;
    std::string failure;
    auto child = platform::ChildProcess::start(argv, streams, outputFile ? &*outputFile : nullptr,
                                               failure, outcome.exitStatus);
    // The line that reports a failed start goes through here as well, so it is printed and
    // returned like a line of the tool's own. The move has to come last, after the two uses of the
    // text.
    const auto take = [&](std::string line) {
        output.print(line);
        outcome.output += line;
        outcome.lines.push_back(std::move(line));
    };
    if (!child) {
        outcome.started = false;
        take(cannotStartLine(argv.front(), failure));
        return outcome;
    }
    readLines(*child, [&](std::string_view bytes) { take(decodeToolLine(bytes)); });
    outcome.exitStatus = child->wait();
    return outcome;
}

namespace {

// Everything the child wrote to its standard output, as bytes; empty when it cannot be started.
std::string standardOutputOf(const std::vector<std::string>& argv) {
    requireProgram(argv);
    std::string failure;
    int status = 0;
    auto child = platform::ChildProcess::start(argv, platform::ChildStreams::OutputPipe, nullptr,
                                               failure, status);
    if (!child) {
        return {};
    }
    std::string raw;
    std::array<char, kReadSize> buffer{};
    while (const std::size_t got = child->read(buffer.data(), buffer.size())) {
        raw.append(buffer.data(), got);
    }
    child->wait();
    return raw;
}

}  // namespace

std::string getCommandReport(const std::vector<std::string>& argv) {
    const std::string raw = standardOutputOf(argv);
    std::string text;
    text.reserve(raw.size());
    // Runs over the complete output rather than over each block read, so a character that
    // straddles two reads still decodes. Valid bytes are copied unchanged.
    for (std::size_t pos = 0; pos < raw.size();) {
        const DecodedUnit unit = decodeUtf8At(raw, pos);
        if (unit.invalidByte) {
            text += fmt::format("\\x{:02x}", static_cast<unsigned char>(raw[pos]));
        } else {
            text.append(raw, pos, unit.length);
        }
        pos += unit.length;
    }
    return foldLineEnds(text);
}

std::string getCommandStdout(const std::vector<std::string>& argv) {
    const std::string raw = standardOutputOf(argv);
    if (!isValidUtf8(raw)) {
        throw TavrinError(
            fmt::format("The standard output of {} is not valid UTF-8", argv.front()));
    }
    return foldLineEnds(raw);
}

}  // namespace tavrin
