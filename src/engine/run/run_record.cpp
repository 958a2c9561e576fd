/*
 * Writes the tab-separated record of an item's runs and reads it back. recordRunStart fills a
 * RunRecordLine from the clock, the host and the caller's values, has runRecordLineText turn it
 * into text, and appends that durably. readRunRecord walks such text once, attaches "who" and
 * "set" lines to the run before them, and reports lines it cannot place as problems instead of
 * failing. Writer and reader share the tags and the order of the fields, so a change to one must
 * be matched in the other.
 */
#include "engine/run/run_record.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

constexpr std::string_view kTag = "run";
constexpr std::string_view kWhoTag = "who";
constexpr std::string_view kSetTag = "set";

// Empty fields are kept: "a\t\tb" gives three, and an empty line gives one empty field, so callers
// may read fields[0] without a check. The views point into the line's text and must not outlive
// it.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

}  // namespace

std::string runRecordLineText(const RunRecordLine& line) {
    std::string text = fmt::format("{}\t{}\t{}\t{}", kTag, line.started, line.host, line.processId);
    for (const std::string& output : line.outputs) {
        text += '\t';
        text += output;
    }
    text += '\n';
    // One of the two is enough for the line; the other is then written as an empty field, which
    // keeps the count at the three the reader asks for.
    if (!line.examiner.empty() || !line.notes.empty()) {
        text += fmt::format("{}\t{}\t{}\n", kWhoTag, line.examiner, line.notes);
    }
    for (const RecordedSet& set : line.sets) {
        text += fmt::format("{}\t{}\t{}\t{}\t{}\n", kSetTag, escapedText(set.label), set.size,
                            set.sha256, escapedText(set.file));
    }
    return text;
}

RunRecordScan readRunRecord(std::string_view text) {
    RunRecordScan scan;
    std::size_t start = 0;
    std::size_t number = 0;
    std::size_t lastOfRun = 0;  // the number of the last line of the last run
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view line = text.substr(start, end - start);
        ++number;
        start = end;
        const std::vector<std::string_view> fields =
            fieldsOf(line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0)));
        // The lines of a run follow its own without a gap: who ran it, then its hash sets.
        const bool ofTheRun =
            line.ends_with('\n') && !scan.lines.empty() && lastOfRun == number - 1;
        // The "who" line must come directly after the run's own line: a second one, or one after a
        // "set" line, fails the number test and ends up among the problems.
        if (ofTheRun && fields[0] == kWhoTag && fields.size() == 3 &&
            scan.lines.back().number == number - 1) {
            scan.lines.back().examiner = fields[1];
            scan.lines.back().notes = fields[2];
            scan.lines.back().end = end;
            lastOfRun = number;
            continue;
        }
        RecordedSet set;
        if (ofTheRun && fields[0] == kSetTag && fields.size() == 5 &&
            std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), set.size).ec ==
                std::errc()) {
            set.label = fields[1];
            set.sha256 = fields[3];
            set.file = fields[4];
            scan.lines.back().sets.push_back(std::move(set));
            scan.lines.back().end = end;
            lastOfRun = number;
            continue;
        }
        RunRecordLine parsed;
        const bool numbered =
            fields.size() >= 4 &&
            std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), parsed.processId)
                    .ec == std::errc();
        // A last line without its newline may be cut short, so it is refused even when its fields
        // parse.
        if (!line.ends_with('\n') || fields[0] != kTag || !numbered) {
            scan.problems.push_back(
                fmt::format("line {} of the run record is not a run's line", number));
            continue;
        }
        parsed.started = fields[1];
        parsed.host = fields[2];
        // A line with just the four leading fields gives an empty list, since begin() + 4 is then
        // end().
        parsed.outputs.assign(fields.begin() + 4, fields.end());
        parsed.end = end;
        parsed.number = number;
        lastOfRun = number;
        scan.lines.push_back(std::move(parsed));
    }
    return scan;
}

std::string recordRunStart(const CaseLayout& layout, const std::vector<std::string>& outputs,
                           const RunExaminer& who, const std::vector<RecordedSet>& sets) {
    using namespace std::chrono;
    RunRecordLine line;
    line.started = timeText(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    line.host = platform::networkName();
    line.processId = platform::processId();
    line.outputs = outputs;
    line.examiner = who.examiner;
    line.notes = who.notes;
    line.sets = sets;
    const std::string text = runRecordLineText(line);
    const std::string file = layout.runRecord();
    platform::OutputFile record;
    if (!record.open(file, platform::OutputFile::Mode::Append) ||
        !record.write(text.data(), text.size()) || !record.sync() || !record.close()) {
        throw OutputError(
            fmt::format("Cannot write the run record {}: {}", file, record.failure()));
    }
    // Syncing a file need not make its entry in the folder durable, which matters when the append
    // has just created the record.
    if (const platform::Outcome synced = platform::syncPath(layout.itemFolder()); !synced) {
        throw OutputError(
            fmt::format("Cannot make the run record {} durable: {}", file, synced.failure()));
    }
    return line.started;
}

}  // namespace tavrin
