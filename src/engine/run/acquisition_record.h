#pragma once
// The acquisition record "<job>_Acquisition.html" an examiner files: one self-contained page
// (no script, no outside resource, styles inline) that prints on A4 and Letter alike. It holds
// the case and item, examiner and notes, program and host, the source, each run of the item,
// every output with its size and digests, the first failures and entries not collected, how to
// check the seal, and a line for a signature. Every text from the source or the examiner is
// escaped. verify's page (`verify --html`) uses the same frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// A label and its value, in a table of two columns.
using RecordFact = std::pair<std::string, std::string>;

struct RecordRun {
    // What tells the run from every other: its start and its process ("2024-03-07T12:30:05+00:00,
    // process 4711 on lab-3"), two runs can start in one second.
    std::string id;
    std::string started;  // UTC, as the report writes times
    std::string ended;
    std::string ending;  // runEnding's words
    std::string examiner;
    std::string notes;
    std::vector<RecordFact> options;
    std::vector<RecordFact> counts;
};

struct RecordOutput {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex; empty when it could not be read
};

// One entry of a listed failure or gap: the path and why.
struct RecordEntry {
    std::string path;
    std::string reason;
};

struct RecordList {
    std::vector<RecordEntry> first;  // at most the first 1,000
    std::uint64_t total = 0;
    std::string rest;  // where the entries past the first ones are
};

struct AcquisitionRecord {
    std::vector<RecordFact> caseFacts;    // case, item, examiner, notes
    std::vector<RecordFact> hostFacts;    // program, host, system, user, elevation, time zone
    std::vector<RecordFact> sourceFacts;  // folder, filesystem, volume serial
    // The sections of the item's earlier runs, as the earlier record wrote them.
    std::vector<std::string> earlierRuns;
    RecordRun run;
    std::vector<RecordOutput> outputs;
    bool sealed = false;
    std::string sealName;
    std::string verifyCommand;  // the command that checks the item
    RecordList failed;
    RecordList notCollected;
    // Blank bytes at the page's end that keep room on the disk for a later record.
    std::size_t reserve = 0;
};

// How a record written at a run's start says the run has not ended.
inline constexpr std::string_view kRunNotEnded =
    "Not ended: a record that still says so tells of a run that was killed or lost its power";

// The labels of the run's facts that verify reads back from the page: how the run ended and the
// files its counting walk found.
inline constexpr std::string_view kEndingLabel = "How it ended";
inline constexpr std::string_view kFilesFoundLabel = "Files found";

// The whole page of a title and a body already in markup.
std::string recordPage(std::string_view title, std::string_view body);
// A table of facts: each label and value escaped.
std::string factsTable(const std::vector<RecordFact>& facts);
// A heading and a list of entries (path and reason, escaped), with a line for what is past them.
std::string entryList(std::string_view heading, const RecordList& list);

// The run's section, between the marks an earlier record is read back by.
std::string runSection(const RecordRun& run);
// The page.
std::string acquisitionRecordHtml(const AcquisitionRecord& record);
// The run sections of an earlier record, in order; none when the text holds none.
std::vector<std::string> earlierRunSections(std::string_view html);
// Whether a section is that of the run of the id.
bool isSectionOfRun(std::string_view section, std::string_view id);

}  // namespace tavrin
