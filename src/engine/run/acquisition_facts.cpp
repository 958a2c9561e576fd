/*
 * Gathers the facts of a run into an acquisition record and writes that record as an HTML page.
 * One builder reads the parameters, counters, host and source volume; a run's start and its end
 * both go through it, and the start then overwrites what cannot be known yet. Writing carries over
 * the sections of earlier runs found in the existing page, leaving out the current run's own, so
 * the end's record takes the place of the start's. The run's id links the two, so it has to come
 * out the same both times.
 */
#include "engine/run/acquisition_facts.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/elevation.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_facts.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"
#include "engine/run/run_ending.h"
#include "engine/settings/workspace.h"

namespace tavrin {

namespace {

// An earlier record is read back only up to this size (its lists are cut at 1,000 entries).
constexpr std::uint64_t kEarlierRecordLimit = std::uint64_t{64} << 20;
// The room a run's first record keeps for its last: a record whose lists are short.
constexpr std::size_t kRecordReserve = 32 << 10;

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

// "<path>, SHA-256 <hex>", or why the file could not be read; at the run's start only the path
// (a hash set may be a database of gigabytes, read once for its digest at the end).
std::string fileWithDigest(const std::string& path, bool digest) {
    if (!digest) {
        return path + " (its SHA-256 is taken when the run ends)";
    }
    // A file that cannot be read becomes a remark in its own entry, so a missing hash set or
    // keyword file does not keep the record from being made.
    try {
        return fmt::format("{}, SHA-256 {}", path, fileSha256(path));
    } catch (const OutputError& e) {
        return fmt::format("{} (not read: {})", path, e.what());
    }
}

// The separator goes in front of an item once there is text before it: "MD5" and "SHA-1" with ", "
// give "MD5, SHA-1". An empty list gives an empty text.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) {
        text += text.empty() ? "" : std::string(separator);
        text += item;
    }
    return text;
}

// Lists the run's settings as label and value pairs. With digests true, each hash set and the
// keyword file in use is read in full for its SHA-256, which can take long for large files.
std::vector<RecordFact> optionsOf(const RunParameters& params, bool digests) {
    // The format is optional and is tested before it is read. Any format other than Zip is shown
    // as TAR.
    const std::string archive = !params.archiveEnabled || !params.containerFormats ? "none"
                                : *params.containerFormats == ContainerFormat::Zip ? "ZIP"
                                                                                   : "TAR";
    // MD5 has no switch here and is listed for every run; the other two depend on the parameters.
    std::vector<std::string> kinds{"MD5"};
    if (params.digests.sha1) {
        kinds.emplace_back("SHA-1");
    }
    if (params.digests.sha256) {
        kinds.emplace_back("SHA-256");
    }
    std::vector<RecordFact> options{
        {"Archive", archive},
        {"Package classes", params.jsonEnabled ? joined(params.classNames, ", ") : "no package"},
        {"Digests", joined(kinds, ", ")}};
    if (params.hashSets.empty()) {
        options.emplace_back("Hash sets", "none");
    }
    for (const HashSetSpec& set : params.hashSets) {
        // Sets are matched by label, so the label in leaveOutSets has to equal the set's own
        // exactly.
        const bool leftOut = std::find(params.leaveOutSets.begin(), params.leaveOutSets.end(),
                                       set.label) != params.leaveOutSets.end();
        options.emplace_back("Hash set " + set.label, fileWithDigest(set.path, digests) +
                                                          (leftOut ? " (its files left out)" : ""));
    }
    options.emplace_back("Keyword file", params.keywordFilteringEnabled
                                             ? fileWithDigest(params.keywordFileInput, digests)
                                             : "none");
    options.emplace_back("One filesystem", yesNo(params.oneFilesystem));
    options.emplace_back("Physical location", yesNo(params.physicalLocation));
    options.emplace_back("DFXML", yesNo(params.dfxmlEnabled));
    options.emplace_back("Bodyfile", yesNo(params.bodyfileEnabled));
    return options;
}

std::vector<RecordFact> countsOf(const RunCounters& counters) {
    // A generic lambda, because the counters and the list sizes need not share one integer type.
    const auto number = [](auto n) { return fmt::format("{}", n); };
    return {{std::string(kFilesFoundLabel), number(counters.count)},
            {"Files collected", number(counters.filesRead)},
            {"Bytes collected", number(counters.bytesCollected)},
            {"Files that could not be read", number(counters.filesFailed)},
            {"Entries not collected", number(counters.notCollected.size())},
            {"Files left out by hash sets", number(counters.filesLeftOut)},
            {"Files read through the volume", number(counters.readThroughVolume.size())},
            {"Start sectors not found", number(counters.sectorsNotFound.size())}};
}

// Takes the entries from kept() but the total from size(), so a list that keeps only part of its
// entries still states its full count. `entry` turns one item into a RecordEntry, and `rest` says
// where the others can be found.
template <typename List, typename Entry>
RecordList listOf(const List& list, Entry&& entry, std::string rest) {
    RecordList out;
    for (const auto& item : list.kept()) {
        out.first.push_back(entry(item));
    }
    out.total = list.size();
    out.rest = std::move(rest);
    return out;
}

std::string nowText() {
    using namespace std::chrono;
    return timeText(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Makes a fact the system did not supply visible as such, instead of leaving an empty field in the
// record.
std::string orNotGiven(std::string text) {
    return text.empty() ? "not given by the system" : text;
}

// The record's facts; `ended` whether the run has ended (the files of its options are then
// digested).
AcquisitionRecord recordOf(const RunParameters& params, const RunCounters& counters,
                           const std::vector<SealedOutput>& outputs, bool sealed, bool ended) {
    const CaseLayout layout = params.layout();
    AcquisitionRecord record;
    record.caseFacts = {{"Case", params.caseId},
                        {"Item", params.sourceId},
                        {"Examiner", params.examiner},
                        {"Notes", params.notes}};
    // "Elevated" is yes when either test holds: a real user id of 0 or administrator rights.
    record.hostFacts = {
        {"Program", fmt::format("{} {}", kProgramName, kProgramVersion)},
        {"Host name", platform::networkName()},
        {"Operating system", hostPlatformDescription()},
        {"User", platform::userName()},
        {"Elevated", yesNo(platform::realUserId() == 0 || platform::isUserAnAdmin())},
        {"Time zone", orNotGiven(platform::timeZoneText())}};
    const platform::VolumeFacts volume = platform::volumeFacts(params.targetFolder);
    record.sourceFacts = {{"Source folder", params.targetFolder},
                          {"Filesystem", orNotGiven(volume.filesystem)},
                          {"Volume serial or UUID", orNotGiven(volume.serial)}};
    // writeAcquisitionRecord knows a run's own section by this text. It uses the start time from
    // the counters, not the present time, because the present time would differ between the first
    // and the last record.
    record.run.id = fmt::format("{}, process {} on {}", counters.started, platform::processId(),
                                platform::networkName());
    record.run.started = counters.started;
    // The moment this record is built; startedRecordOf replaces it, as the run has not ended then.
    record.run.ended = nowText();
    record.run.ending = runEnding(counters).text;
    record.run.examiner = params.examiner;
    record.run.notes = params.notes;
    // The files named in the options are digested only at the end, so the record at the start is
    // not held up by reading them.
    record.run.options = optionsOf(params, ended);
    record.run.counts = countsOf(counters);
    // The size is looked up on disk now, while the digest is the one the caller passed in with the
    // output.
    for (const SealedOutput& output : outputs) {
        platform::FileStatus status;
        platform::statPath(layout.path(output.name), status);
        record.outputs.push_back({output.name, status.size, output.sha256});
    }
    record.sealed = sealed;
    record.sealName = layout.sealName();
    record.verifyCommand = fmt::format("tavrin-cli verify --case \"{}\" --item \"{}\"",
                                       params.caseId, params.sourceId);
    // Tells the reader of a shortened list where the remaining entries are; both lists below use
    // the same text.
    const std::string rest = fmt::format("{} and the day's log", layout.notCollectedName());
    record.failed = listOf(
        counters.failedFiles,
        [](const FailedFile& f) {
            // The reason follows the failure after a colon, and the colon is left out when there
            // is no reason.
            return RecordEntry{f.path, f.reason.empty() ? f.failure : f.failure + ": " + f.reason};
        },
        rest);
    record.notCollected = listOf(
        counters.notCollected,
        [](const NotCollected& n) {
            return RecordEntry{n.path, n.reason};
        },
        rest);
    return record;
}

}  // namespace

// The record for a run that has ended: the files behind its options are read for their digests
// here, so the call can take a while.
AcquisitionRecord acquisitionRecordOf(const RunParameters& params, const RunCounters& counters,
                                      const std::vector<SealedOutput>& outputs, bool sealed) {
    return recordOf(params, counters, outputs, sealed, true);
}

// Built by the same function as the last record, then corrected: the end time, the ending and the
// counts that recordOf filled in do not hold for a run still under way. It has no outputs and is
// not sealed.
AcquisitionRecord startedRecordOf(const RunParameters& params, const RunCounters& counters) {
    AcquisitionRecord record = recordOf(params, counters, {}, false, false);
    record.run.ended = "not yet";
    record.run.ending = kRunNotEnded;
    record.run.counts.clear();
    // Room for the end's record, should the disk fill meanwhile.
    record.reserve = kRecordReserve;
    return record;
}

// Takes the record by value, since the sections of earlier runs are added to it before it is
// rendered. Returns the path written, or throws OutputError when both ways of writing fail.
std::string writeAcquisitionRecord(const CaseLayout& layout, AcquisitionRecord record) {
    const std::string path = layout.record();
    std::string earlier;
    // A symbolic link in the record's place is not read. Without a readable earlier page, the new
    // one holds no earlier runs.
    if (!platform::isSymbolicLink(path) &&
        platform::readWholeFile(path, earlier, kEarlierRecordLimit)) {
        for (std::string& section : earlierRunSections(earlier)) {
            // Leaves out the section this same run wrote at its start; otherwise the run would
            // appear twice, once as not ended.
            if (!isSectionOfRun(section, record.run.id)) {
                record.earlierRuns.push_back(std::move(section));
            }
        }
    }
    const std::string html = acquisitionRecordHtml(record);
    const platform::Outcome written = platform::replaceFileAtomically(path, html);
    if (written) {
        return path;
    }
    // The second way, when the replacement fails: the existing file is rewritten where it is. It
    // must be a regular file and not a link, so nothing is written through a link to some other
    // place.
    platform::OutputFile inPlace;
    // The tests run from left to right and stop at the first failure, so the file is opened only
    // after the checks and counts as written only once sync and close have succeeded.
    if (platform::isSymbolicLink(path) || !platform::isRegularFile(path) ||
        !inPlace.open(path, platform::OutputFile::Mode::Replace) ||
        !inPlace.write(html.data(), html.size()) || !inPlace.sync() || !inPlace.close()) {
        // The message gives the reason the replacement failed, not the one from the attempt in
        // place.
        throw OutputError(
            fmt::format("Cannot write the acquisition record {}: {}", path, written.failure()));
    }
    return path;
}

}  // namespace tavrin
