#pragma once
// The item's run record "<job>_Runs.txt": one line per run, appended before the run's first file,
// saying when it started, who ran it and which outputs it writes. The seal written at a run's
// end covers the record, so a run whose line the seal does not cover has not finished, and an
// output a sealed run wrote that is gone is missing from the record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/case_layout.h"

namespace tavrin {

// A hash set a run matched its files against: its label and file as given (escaped, so neither
// holds a tab or a line break), its size and SHA-256 when the run read it.
struct RecordedSet {
    std::string label;
    std::string file;
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const RecordedSet&) const = default;
};

struct RunRecordLine {
    std::string started;  // UTC, as the report writes times
    std::string host;
    std::uint64_t processId = 0;
    std::vector<std::string> outputs;  // names in the item folder
    // Who ran it and what they noted (empty when not given): the line "who\t<examiner>\t<notes>"
    // right after the run's line, which has no tab or line break inside since neither text may
    // hold a control character.
    std::string examiner;
    std::string notes;
    // The hash sets, each on a line "set\t<label>\t<size>\t<sha256>\t<file>" after the run's
    // (and its "who" line).
    std::vector<RecordedSet> sets;
    std::size_t end = 0;     // where the run's lines end in the record's text (after '\n')
    std::size_t number = 0;  // 1-based
};

// "run\t<started>\t<host>\t<pid>\t<output>\t<output>...\n": tab-separated, since no name of the
// item folder holds a tab; then the "who" line when an examiner or notes are given.
std::string runRecordLineText(const RunRecordLine& line);

struct RunRecordScan {
    std::vector<RunRecordLine> lines;
    std::vector<std::string> problems;  // lines that cannot be read, each named by its number
};
RunRecordScan readRunRecord(std::string_view text);

// Appends this run's line to the record and makes it durable; returns the time the line gives
// as the run's start. Throws OutputError.
struct RunExaminer {
    std::string examiner;
    std::string notes;
};
std::string recordRunStart(const CaseLayout& layout, const std::vector<std::string>& outputs,
                           const RunExaminer& who = {}, const std::vector<RecordedSet>& sets = {});

}  // namespace tavrin
