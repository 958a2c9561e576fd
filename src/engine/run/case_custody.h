#pragma once
// What keeps an item folder a record of custody beyond one run: the earlier report kept beside
// the new one, the outputs made durable, and the seal of the outputs written at the run's end.
#include <optional>
#include <string>
#include <vector>

#include "engine/base/case_layout.h"

namespace tavrin {

class RunLog;

// Renames the item's report, when there is one, to the kept name that says when it was last
// written (CaseLayout::keptReport). Returns the kept file's name; nothing when there was no
// report. Throws OutputError when the report cannot be kept.
std::optional<std::string> keepEarlierReport(const CaseLayout& layout, RunLog& log);

// Whether the item folder holds a report or an archive of an earlier run.
bool holdsCollection(const CaseLayout& layout);

// One sealed output: its name in the item folder and its digests (lower-case hexadecimal).
struct SealedOutput {
    std::string name;
    std::string sha256;
    std::string md5;
};

// Digests the given outputs (full paths inside the item folder; missing ones are left out) and
// writes the seal "<sha256>  <name>" line by line, replacing an earlier seal in one step, so that
// `sha256sum -c` run in the item folder checks it. Throws OutputError when an output cannot be
// read or the seal cannot be written.
std::vector<SealedOutput> sealOutputs(const CaseLayout& layout,
                                      const std::vector<std::string>& outputs);

// Everything of the item the seal covers: the run's own outputs (full paths, in order), then what
// earlier runs left that this one did not write (the report and archives, the package and its
// types record, the kept reports), and the run record last.
std::vector<std::string> itemOutputsToSeal(const CaseLayout& layout,
                                           const std::vector<std::string>& runOutputs);

// Makes the given outputs durable, then the item folder and its file system (the copies of the
// package with it). Throws OutputError naming the first that fails.
void syncOutputs(const CaseLayout& layout, const std::vector<std::string>& outputs);

}  // namespace tavrin
