/*
 * Builds one HashSets object from the set specifications before the run, then asks it for each
 * file which sets hold the job's digests. Both functions get a list of labels to leave out:
 * loading rejects a label that no specification carries, and matching compares labels by plain
 * equality. A match gives sets by number, and that number indexes the specifications to find the
 * label.
 */
#include "engine/run/hash_set_matching.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"

namespace tavrin {

std::unique_ptr<HashSets> loadHashSets(const std::vector<HashSetSpec>& specs,
                                       const std::vector<std::string>& leaveOut,
                                       const std::string& tempFolder, Output& out, RunLog& log) {
    // Runs ahead of the empty return below, so a label to leave out throws even when no set is
    // given.
    for (const std::string& label : leaveOut) {
        if (std::none_of(specs.begin(), specs.end(),
                         [&](const HashSetSpec& spec) { return spec.label == label; })) {
            throw TavrinError(
                fmt::format("No hash set is labelled \"{}\", the set to leave out: give it with "
                            "--hash-set FILE={}",
                            escapedText(label, '"'), escapedText(label)));
        }
    }
    if (specs.empty()) {
        return nullptr;
    }
    // The indexes stay for later runs over the same unchanged sets.
    auto sets = std::make_unique<HashSets>(specs, tempFolder + "HashSetIndexes");
    const std::vector<std::uint64_t> counts = sets->digestCounts();
    const std::vector<HashSetFacts> facts = sets->facts();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string line =
            fmt::format("Hash set \"{}\": {} digests from {} ({} bytes, SHA-256 {})",
                        escapedText(specs[i].label, '"'), counts[i], quotedPath(specs[i].path),
                        facts[i].size, facts[i].sha256);
        out.print(line);
        log.info(line);
    }
    return sets;
}

SetMatch matchSets(const HashSets& sets, const std::vector<std::string>& leaveOut,
                   const ExaminationJob& job, const ExtraDigests& computed) {
    SetMatch match;
    // A digest the pipeline did not compute goes in as null, so the job's field for it is not
    // matched.
    match.sets = sets.setsOf(job.md5, computed.sha1 ? job.sha1 : nullptr,
                             computed.sha256 ? job.sha256 : nullptr);
    for (const std::uint16_t set : match.sets) {
        const std::string& label = sets.specs()[set].label;
        const bool left = std::find(leaveOut.begin(), leaveOut.end(), label) != leaveOut.end();
        // The flags are independent: a file in one left-out set and one other set ends with both
        // true.
        match.leftOut = match.leftOut || left;
        match.ofInterest = match.ofInterest || !left;
        match.column += (match.column.empty() ? "" : "; ") + label +
                        (left ? std::string(kLeftOutMark) : std::string());
    }
    return match;
}

}  // namespace tavrin
