#pragma once
// What keeps an item folder a record of custody beyond one run: the earlier report kept beside
// the new one, the outputs made durable, and the seal of the outputs written at the run's end.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/case_layout.h"
#include "engine/platform/output_digests.h"

namespace tavrin {

class RunLog;

// Renames the item's report, when there is one, to the kept name that says when it was last
// written (CaseLayout::keptReport). Returns the kept file's name; nothing when there was no
// report. Throws OutputError when the report cannot be kept.
std::optional<std::string> keepEarlierReport(const CaseLayout& layout, RunLog& log);

// Keeps the DFXML file and the bodyfile of an earlier run, when there are, under their kept
// names (CaseLayout::keptName), so that the item's current ones always describe its current
// report. Throws OutputError.
void keepEarlierForms(const CaseLayout& layout, RunLog& log);

// The lower-case hex SHA-256 of a file, read whole. Throws OutputError.
std::string fileSha256(const std::string& path);

// Whether the item folder holds a report or an archive of an earlier run.
bool holdsCollection(const CaseLayout& layout);

// One sealed output: its name in the item folder and its digests (lower-case hexadecimal).
struct SealedOutput {
    std::string name;
    std::string sha256;
};

// Digests the given outputs (full paths inside the item folder; missing ones are left out) and
// writes the seal "<sha256>  <name>" line by line, replacing an earlier seal in one step, so that
// `sha256sum -c` run in the item folder checks it. An output whose digests were taken while the
// run wrote it (`taken`, by full path) is not read again when it still has the size they cover.
// Throws OutputError when an output cannot be read or the seal cannot be written.
std::vector<SealedOutput> sealOutputs(
    const CaseLayout& layout, const std::vector<std::string>& outputs,
    const std::map<std::string, platform::OutputDigestValues>& taken = {});

// The two steps of sealOutputs, for a caller that writes something between them (the
// acquisition record, which names the digests, and is then sealed with them): the digests of
// the given outputs, and the seal of a list of digests.
std::vector<SealedOutput> digestOutputs(
    const CaseLayout& layout, const std::vector<std::string>& outputs,
    const std::map<std::string, platform::OutputDigestValues>& taken = {});
void writeSeal(const CaseLayout& layout, const std::vector<SealedOutput>& sealed);

// Makes the sealed outputs and the seal read-only, so that the system refuses an edit made by
// hand rather than leaving it for verify to find. An output that cannot be made so is logged; the
// seal holds whatever its files' permissions.
void protectSealedOutputs(const CaseLayout& layout, const std::vector<SealedOutput>& sealed,
                          RunLog& log);
// Makes the files of the item folder writable again (what an earlier run protected), before a
// run adds to the item: its report is kept by renaming, its archive continued, its run record and
// seal rewritten. Throws OutputError naming a file that stays read-only.
void releaseItemOutputs(const CaseLayout& layout);

// Everything of the item the seal covers: the run's own outputs (full paths, in order), then what
// earlier runs left that this one did not write (the report and archives, the package and its
// types record, the DFXML, bodyfile, drive-analysis log and acquisition record, the kept reports
// and forms), and the run record last.
std::vector<std::string> itemOutputsToSeal(const CaseLayout& layout,
                                           const std::vector<std::string>& runOutputs);

// Makes the given outputs durable, then every file and folder below the package's copies folder
// (when given and there), then the item folder: each file of the run's own, never the whole
// file system. Throws OutputError naming the first that fails.
void syncOutputs(const CaseLayout& layout, const std::vector<std::string>& outputs,
                 const std::string& copiesFolder = {});

}  // namespace tavrin
