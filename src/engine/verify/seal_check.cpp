/*
 * Holds an item folder against its seal and its run record, and gathers what disagrees as problems
 * in one SealOutcome. checkSeal reads the seal first, hashes again the outputs it names, and sets
 * aside the line for the run record, which is matched by its beginning instead of as a whole. The
 * runs which that beginning covers then help to explain outputs in the folder that the seal does
 * not name. A problem does not stop the check; only a seal that is there but cannot be read ends
 * it early.
 */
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

// Gives one sealed output at most one problem: missing, unreadable or changed, tested in that
// order. Only a matching digest raises summary.outputs. The run record's line does not come here,
// so it is not in that count.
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
    // The digest is taken only once the open has succeeded. An empty failure() on the CheckedFile
    // means it has no reason of its own, so the message falls back to that of the file beneath it.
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
    // Used in both directions: checkSeal refuses a seal line whose name is not accepted here, and
    // checkEveryOutputSealed passes over folder entries that are not. A new kind of output must be
    // added here, or its seal line counts as malformed and an unsealed copy of it goes unreported.
    return name == layout.reportName() || name == layout.tarArchiveName() ||
           name == layout.zipArchiveName() || name == layout.packageName() ||
           name == layout.packageTypesName() || name == layout.runRecordName() ||
           name == layout.notCollectedName() || name == layout.recordName() ||
           name == layout.dfxmlName() || name == layout.bodyfileName() ||
           layout.keptReportStamp(name).has_value() ||
           layout.keptStamp(CaseLayout::Kept::Dfxml, name).has_value() ||
           layout.keptStamp(CaseLayout::Kept::Bodyfile, name).has_value();
}

// Looks only at lines readSeal could take, so an output whose seal line was malformed counts as
// not sealed.
bool seals(const SealScan& scan, std::string_view name) {
    return std::any_of(scan.lines.begin(), scan.lines.end(),
                       [&](const SealLine& l) { return l.name == name; });
}

// With a run record every output of the item is sealed. One the last sealed run wrote that the
// seal does not name shows a seal cut short; any other was put there, or changed its name,
// after the last run ended.
void checkEveryOutputSealed(const CaseLayout& layout, const SealScan& scan,
                            const std::vector<RunRecordLine>& sealedRuns, SealOutcome& out) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listFolder(layout.itemFolder(), entries)) {
        return;  // the report's reading has said the folder cannot be listed
    }
    for (const platform::DirEntry& entry : entries) {
        if (seals(scan, entry.name) || !isOutputName(layout, entry.name) ||
            entry.kind == platform::EntryKind::Folder) {
            continue;
        }
        // Searched from the newest covered run back, so the message names the latest run that
        // lists the output, not the first.
        const auto writer =
            std::find_if(sealedRuns.rbegin(), sealedRuns.rend(), [&](const RunRecordLine& run) {
                return std::find(run.outputs.begin(), run.outputs.end(), entry.name) !=
                       run.outputs.end();
            });
        if (writer != sealedRuns.rend()) {
            out.problems.add(ProblemKind::RecordIncomplete, layout.path(entry.name),
                             fmt::format("the seal {} does not seal it, though the run of {} "
                                         "(line {} of {}) wrote it: the seal is shorter than "
                                         "the run record says",
                                         out.summary.file, writer->started, writer->number,
                                         layout.runRecordName()));
        } else {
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
    // Tests presence only; content is checkLine's part. A missing output that the seal names too
    // therefore gets two problems, SealDiffers there and RecordIncomplete here.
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
// ended, so the lines after that point are runs that did not finish. Returns the runs the seal
// covers.
std::vector<RunRecordLine> checkRunRecord(const CaseLayout& layout,
                                          const std::optional<SealLine>& sealed, SealOutcome& out) {
    std::string text;
    const std::string failure = readSmallFile(layout.itemFolder(), layout.runRecord(),
                                              layout.kind(), kMaxRunRecordSize, text);
    // Unlike an unreadable seal, this is an ordinary problem and not fatal: checkSeal carries on
    // with an empty list of covered runs.
    if (!failure.empty()) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         "the run record cannot be read: " + failure);
        return {};
    }
    RunRecordScan scan = readRunRecord(text);
    for (const std::string& problem : scan.problems) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(), problem);
    }
    if (scan.lines.empty()) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         "it records no run: the runs it held are missing");
        return {};
    }
    // There is a seal, but it has no usable line for the run record, so there is no digest to find
    // the covered runs with. The problem is filed against the seal, not the record.
    if (!sealed && out.summary.present) {
        out.problems.add(ProblemKind::RecordIncomplete, out.summary.file,
                         fmt::format("it does not seal the run record {}: the seal is shorter "
                                     "than the run record says",
                                     layout.runRecordName()));
        return {};
    }
    // No seal at all: only the last run is named as unfinished, not each line of the record.
    if (!sealed) {
        unfinished(layout, scan.lines.back(), out);
        return {};
    }
    // The longest start of the record, ending at a line's end, that is the one sealed.
    std::size_t covered = scan.lines.size();
    // Tries the whole record first, then drops one line at a time from the end. With lines ending
    // at 40, 80 and 120 and a seal made at 80 bytes, covered goes from 3 to 2 and stops there. The
    // test for zero must come first, as it guards the index covered - 1.
    while (covered > 0 && sha256OfText(std::string_view(text).substr(
                              0, scan.lines[covered - 1].end)) != sealed->digest) {
        --covered;
    }
    if (covered == 0) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         fmt::format("it is shorter than the run record {} line {} seals, or "
                                     "was changed: no start of it has the SHA-256 recorded there",
                                     out.summary.file, sealed->line));
        return {};
    }
    // Asked only when all the lines are covered. If lines follow the covered part, the text after
    // it is reported below as unfinished runs instead.
    if (scan.lines[covered - 1].end != text.size() && covered == scan.lines.size()) {
        out.problems.add(ProblemKind::SealDiffers, layout.runRecord(),
                         "it holds text after its last sealed run that is no run's line");
    }
    out.summary.runsSealed = covered;
    checkOutputsOf(layout, scan.lines[covered - 1], out);
    // In the example of three lines with covered at 2, index 1 is the last sealed run, whose
    // outputs were just checked, and index 2 is reported here.
    for (std::size_t i = covered; i < scan.lines.size(); ++i) {
        unfinished(layout, scan.lines[i], out);
    }
    // Cut down only after the loop above has read the lines beyond covered. The caller must get
    // sealed runs alone, or an unfinished run could be named as the writer of an output.
    scan.lines.resize(covered);
    // A member of a local object is not moved implicitly on return, so without std::move the lines
    // would be copied.
    return std::move(scan.lines);
}

}  // namespace

SealOutcome checkSeal(const CaseLayout& layout, VerifyProgress* progress) {
    SealOutcome out;
    out.summary.file = layout.seal();
    out.summary.runRecord = layout.runRecord();
    out.summary.runRecordPresent = somethingAt(layout.runRecord());
    out.summary.present = somethingAt(layout.seal());
    SealScan scan;
    // Without a seal the scan stays empty, so the loops below do nothing and the run record is
    // still checked.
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
            // Kept for checkRunRecord, because a run that did not finish leaves lines after the
            // sealed part and a digest of the whole file would then differ. readSeal refuses a
            // repeated name, so this is set once at most.
            recordLine = line;
        } else {
            checkLine(layout, line, progress, out);
        }
    }
    // A seal with no lines and no problems gets this one message. If all its lines were malformed,
    // the branch below adds that the report is not sealed.
    if (out.summary.present && scan.lines.empty() && scan.problems.empty()) {
        out.problems.add(ProblemKind::RecordIncomplete, out.summary.file,
                         "it seals no output: the lines it held are missing");
    } else if (out.summary.present && !seals(scan, layout.reportName())) {
        out.problems.add(ProblemKind::SealMalformed, out.summary.file,
                         fmt::format("it does not seal the report {}", layout.reportName()));
    }
    if (out.summary.runRecordPresent) {
        const std::vector<RunRecordLine> sealedRuns = checkRunRecord(layout, recordLine, out);
        // Without a seal each output would count as unsealed, so the folder is not searched and
        // the unfinished run stands for them.
        if (out.summary.present) {
            checkEveryOutputSealed(layout, scan, sealedRuns, out);
        }
    } else if (recordLine) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         fmt::format("{} line {} seals it, but it is missing", out.summary.file,
                                     recordLine->line));
    } else if (out.summary.present) {
        out.problems.add(ProblemKind::RecordIncomplete, layout.runRecord(),
                         "the run record is missing: without it the seal cannot show that "
                         "every run was sealed");
    }
    // When neither file exists no problem has been added; the two present flags in the summary are
    // what tell the caller.
    return out;
}

}  // namespace tavrin
