#pragma once
// What an ended run leaves for the window's result summary: its figures, the files it wrote with
// their sizes, the digests of its seal and the notes on the item folder as a record, taken from
// the run's parameters, tallies and live figures.
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/run/collection_run.h"
#include "engine/run/run_ending.h"
#include "engine/run/run_parameters.h"

namespace tavrin::gui {

// One file the run wrote, and its size (a folder's size is the sum of its files).
struct WrittenFile {
    QString label;                      // "Report", "Archive", "Package", "Package files"
    QString path;                       // absolute
    std::optional<std::uint64_t> size;  // none when it does not exist
};

// A digest of one output, as the item's seal records it (name relative to the item folder).
struct OutputDigest {
    QString name;
    QString sha256;
};

// One list of the summary: what was not read, or what needs a second look, under one title
// ("Not collected: symbolic link: not followed"), with how many entries it counted.
struct ResultList {
    QString title;
    QStringList entries;  // the first ones, then a line saying how many more the log has
    std::int64_t count = 0;
};

// The figures of an ended run, taken from its counters and progress.
struct RunResult {
    RunEnding ending;  // how it ended, in the words every front end uses
    bool stopped = false;
    QString droppedFile;  // the file the stop left out unfinished
    std::int64_t counted = 0;
    std::int64_t collected = 0;
    std::int64_t keywordSkipped = 0;
    std::int64_t failed = 0;
    QStringList failedFiles;        // the first ones, then a line saying how many more the log has
    QStringList readThroughVolume;  // files another program held, each with its note if any
    std::uint64_t bytes = 0;
    double seconds = 0;
    QString caseId;
    QString itemId;
    QString itemFolder;        // absolute
    QString report;            // absolute
    QString record;            // the acquisition record; empty when none was written
    QStringList summaryLines;  // the end-of-run summary as the console shows it
    std::vector<WrittenFile> written;
    std::vector<OutputDigest> digests;
    // Lines after the files: the seal's digests, the earlier report kept, an output or log
    // failure.
    QStringList notes;
    // How many files were read through the volume: readThroughVolume lists the first ones,
    // then a line that says how many more the log has.
    std::int64_t readThroughVolumeCount = 0;
    // The lists after the totals, in the order the console's summary gives them; entries of
    // one reason stand together.
    std::vector<ResultList> lists;
};

// The lists of an ended run: files that could not be read, entries not collected (one list per
// reason), files that changed while read, files without a start sector (one list per reason),
// files read through their volume, known files of interest.
std::vector<ResultList> resultLists(const RunCounters& counters);

// The digests of a seal file in sha256sum form ("<64 hex>  <name>" per line); none when the
// file cannot be read. Lines of another form are left out.
std::vector<OutputDigest> readSeal(const QString& path);

// The result of the run `run` that ended with these tallies and live figures (`progress` may be
// null); `stopped` when it ended on a stop request; `summary` the end-of-run summary as printed.
RunResult resultOfRun(const RunParameters& run, const RunCounters& counters,
                      const RunProgress* progress, bool stopped, std::chrono::nanoseconds runtime,
                      const QStringList& summary);

}  // namespace tavrin::gui
