#include "engine/verify/seal_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "engine/platform/file_access.h"
#include "engine/run/run_record.h"
#include "engine/verify/checked_file.h"
#include "engine/verify/seal_file.h"

namespace tavrin {

namespace {

// A run record holds a short line per run: a million runs stay far below this.
constexpr std::size_t kMaxRunRecordSize = 64 << 20;

void checkLine(const CaseLayout& layout, const SealLine& line, VerifyProgress* progress,
               SealOutcome& out) {
    const std::string output = layout.path(line.name);
    const std::string& seal = out.summary.file;
    if (!somethingAt(output)) {
        out.problems.add(ProblemKind::SealDiffers, output,
                         fmt::format("{} line {} seals it, but it is missing", seal, line.line));
        return;
    }
    CheckedFile file;
    std::string digest;
    if (!file.open(layout.itemFolder(), output, layout.kind()) ||
        !sha256OfFile(file, progress, digest)) {
        out.problems.add(
            ProblemKind::SealDiffers, output,
            fmt::format("{} line {} seals it, but it cannot be read: {}", seal, line.line,
                        file.failure().empty() ? file.file().failure() : file.failure()));
        return;
    }
    if (digest != line.digest) {
        out.problems.add(ProblemKind::SealDiffers, output,
                         fmt::format("it was changed after it was sealed: its SHA-256 is {}, "
                                     "{} line {} records {}",
                                     digest, seal, line.line, line.digest));
        return;
    }
    ++out.summary.outputs;
}

// The names a seal may hold: the program's own outputs of the item.
bool isOutputName(const CaseLayout& layout, const std::string& name) {
    return name == layout.reportName() || name == layout.tarArchiveName() ||
           name == layout.zipArchiveName() || name == layout.packageName() ||
           name == layout.packageTypesName() || name == layout.runRecordName() ||
           name == layout.notCollectedName() || name == layout.recordName() ||
           name == layout.dfxmlName() || name == layout.bodyfileName() ||
           layout.keptReportStamp(name).has_value() ||
           layout.keptStamp(CaseLayout::Kept::Dfxml, name).has_value() ||
           layout.keptStamp(CaseLayout::Kept::Bodyfile, name).has_value();
}

// With a run record every output of the item is sealed: one the seal does not name was put
// there, or changed its name, after the last run ended.
void checkEveryOutputSealed(const CaseLayout& layout, const SealScan& scan, SealOutcome& out) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listFolder(layout.itemFolder(), entries)) {
        return;  // the report's reading has said the folder cannot be listed
    }
    for (const platform::DirEntry& entry : entries) {
        const bool sealed = std::any_of(scan.lines.begin(), scan.lines.end(),
                                        [&](const SealLine& l) { return l.name == entry.name; });
        if (!sealed && isOutputName(layout, entry.name) &&
            entry.kind != platform::EntryKind::Folder) {
            out.problems.add(ProblemKind::SealDiffers, layout.path(entry.name),
                             fmt::format("the seal {} does not seal it: it was put there after "
                                         "the last run ended",
                                         out.summary.file));
        }
    }
}

void unfinished(const CaseLayout& layout, const RunRecordLine& run, SealOutcome& out) {
    out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                     fmt::format("the run of {} (line {}, process {} on host {}) did not finish: "
                                 "its seal is missing",
                                 run.started, run.number, run.processId, run.host));
}

// The outputs the last sealed run says it wrote are there.
void checkOutputsOf(const CaseLayout& layout, const RunRecordLine& run, SealOutcome& out) {
    for (const std::string& name : run.outputs) {
        if (!somethingAt(layout.path(name))) {
            out.problems.add(ProblemKind::RecordIncomplete, layout.path(name),
                             fmt::format("the run of {} (line {} of {}) wrote it, but it is "
                                         "missing",
                                         run.started, run.number, layout.runRecordName()));
        }
    }
}

// The run record against the seal: the seal covers the record as it was when the last whole run
// ended, so the lines after that point are runs that did not finish.
void checkRunRecord(const CaseLayout& layout, const std::optional<SealLine>& sealed,
                    SealOutcome& out) {
    std::string text;
    const std::string failure = readSmallFile(layout.itemFolder(), layout.runRecord(),
                                              layout.kind(), kMaxRunRecordSize, text);
    if (!failure.empty()) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         "the run record cannot be read: " + failure);
        return;
    }
    const RunRecordScan scan = readRunRecord(text);
    for (const std::string& problem : scan.problems) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(), problem);
    }
    if (scan.lines.empty()) {
        return;
    }
    if (!sealed) {
        unfinished(layout, scan.lines.back(), out);
        return;
    }
    // The longest start of the record, ending at a line's end, that is the one sealed.
    std::size_t covered = scan.lines.size();
    while (covered > 0 && sha256OfText(std::string_view(text).substr(
                              0, scan.lines[covered - 1].end)) != sealed->digest) {
        --covered;
    }
    if (covered == 0) {
        out.problems.add(ProblemKind::SealDiffers, layout.runRecord(),
                         fmt::format("it was changed after it was sealed: {} line {} records a "
                                     "SHA-256 that no start of it has",
                                     out.summary.file, sealed->line));
        return;
    }
    if (scan.lines[covered - 1].end != text.size() && covered == scan.lines.size()) {
        out.problems.add(ProblemKind::SealDiffers, layout.runRecord(),
                         "it holds text after its last sealed run that is no run's line");
    }
    out.summary.runsSealed = covered;
    checkOutputsOf(layout, scan.lines[covered - 1], out);
    for (std::size_t i = covered; i < scan.lines.size(); ++i) {
        unfinished(layout, scan.lines[i], out);
    }
}

}  // namespace

SealOutcome checkSeal(const CaseLayout& layout, VerifyProgress* progress) {
    SealOutcome out;
    out.summary.file = layout.seal();
    out.summary.runRecord = layout.runRecord();
    out.summary.runRecordPresent = somethingAt(layout.runRecord());
    out.summary.present = somethingAt(layout.seal());
    SealScan scan;
    if (out.summary.present) {
        std::string text;
        const std::string failure =
            readSmallFile(layout.itemFolder(), layout.seal(), layout.kind(), kMaxSealSize, text);
        if (!failure.empty()) {
            out.fatal = fmt::format("The seal {} cannot be read: {}.", out.summary.file, failure);
            return out;
        }
        scan = readSeal(text);
    }
    for (const std::string& p : scan.problems) {
        out.problems.add(ProblemKind::SealMalformed, out.summary.file, p);
    }
    std::optional<SealLine> recordLine;
    for (const SealLine& line : scan.lines) {
        if (!isOutputName(layout, line.name)) {
            out.problems.add(ProblemKind::SealMalformed, out.summary.file,
                             fmt::format("line {} seals {}, which is not an output of this item",
                                         line.line, line.name));
        } else if (line.name == layout.runRecordName()) {
            recordLine = line;
        } else {
            checkLine(layout, line, progress, out);
        }
    }
    if (out.summary.present) {
        const bool reportSealed =
            std::any_of(scan.lines.begin(), scan.lines.end(),
                        [&](const SealLine& l) { return l.name == layout.reportName(); });
        if (!reportSealed) {
            out.problems.add(ProblemKind::SealMalformed, out.summary.file,
                             fmt::format("it does not seal the report {}", layout.reportName()));
        }
    }
    if (out.summary.runRecordPresent) {
        checkRunRecord(layout, recordLine, out);
        if (out.summary.present) {
            checkEveryOutputSealed(layout, scan, out);
        }
    } else if (recordLine) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         fmt::format("{} line {} seals it, but it is missing", out.summary.file,
                                     recordLine->line));
    }
    return out;
}

}  // namespace tavrin
