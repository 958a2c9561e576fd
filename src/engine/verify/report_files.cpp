/*
 * Reads the last run's report and then the kept earlier ones, writing their rows to scratch spools
 * while noting a few facts about the last report as a whole. Each report also passes its rows
 * through a sort of its own that brings repeated rows together. The first report that cannot be
 * read ends the work with a fatal text, while faulty rows only add problems. A spool must be
 * finished before its rows are read back, and its fields are read in the order they were written.
 */
#include "engine/verify/report_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>

#include "engine/platform/file_access.h"
#include "engine/verify/checked_file.h"

namespace tavrin {

namespace {

// A run examines a path once per keyword it holds (once without keywords), so one report never
// holds the same path and keyword twice: a repeated row was put there. The rows are sorted by
// path and keyword in the scratch folder, so the repeats of a row meet it there.
class RepeatedRows {
  public:
    explicit RepeatedRows(const std::string& scratch) : sorted_(scratch) {}

    void add(const ReportRow& row) {
        // Path and keyword form the key. The line comes last, and u64() stores its high byte
        // first, so the repeats of a row arrive in line order.
        RecordWriter(record_).text(row.path).text(row.keyword).u64(row.line);
        sorted_.add(record_);
    }

    void report(const std::string& file, ProblemList& problems) {
        OrderedProblems repeats;
        std::string key;
        std::uint64_t firstLine = 0;
        sorted_.forEach([&](std::string_view record) {
            RecordReader in(record);
            const std::string_view path = in.text();
            const std::string_view keyword = in.text();
            const std::uint64_t line = in.u64();
            // Cuts off the 8 bytes of the line number, leaving path and keyword with their
            // lengths. The lengths keep "ab" with "c" apart from "a" with "bc".
            const std::string_view sameKey = record.substr(0, record.size() - 8);
            // The first record gets in here too: key starts empty, while a real key holds at least
            // its two lengths.
            if (sameKey != key) {
                key = sameKey;
                firstLine = line;
                return;
            }
            // The keyword is read only to bring the reader to the line number behind it.
            static_cast<void>(keyword);
            repeats.add(line, ProblemKind::ReportRow, file,
                        fmt::format("line {} repeats the row of line {} ({}): a run writes one "
                                    "row per file and keyword",
                                    line, firstLine, path));
        });
        problems.append(repeats.take());
    }

  private:
    ScratchSort sorted_;
    std::string record_;
};

// Reads one report into `rows`, and what the check needs to know of the whole report into
// `files` when `current`; the fatal text, or empty.
std::string readOne(const CaseLayout& layout, const std::string& file, const std::string& scratch,
                    const std::string& source, bool current, RowSpool& rows, ReportFiles& files) {
    CheckedFile checked;
    if (!checked.open(layout.itemFolder(), file, layout.kind())) {
        return fmt::format("The report {} cannot be read: {}.", file, checked.failure());
    }
    // Made anew for each report, since the same row in two reports is not a repeat.
    RepeatedRows repeated(scratch);
    CheckedFileBuffer buffer(checked);
    std::istream in(&buffer);
    const ReportScan scan = readReport(in, [&](ReportRow&& row) {
        rows.add(row);
        repeated.add(row);
        // Kept reports give rows and problems only; the facts below describe the last run's
        // report.
        if (!current) {
            return;
        }
        if (files.firstPath.empty()) {
            files.firstPath = row.path;
        }
        files.digests.sha1 = files.digests.sha1 || !row.sha1.empty();
        files.digests.sha256 = files.digests.sha256 || !row.sha256.empty();
        // Every path starts with an empty text, so without the test for an empty source each
        // report would seem to lie in it.
        files.rowInSource = files.rowInSource || (!source.empty() && row.path.starts_with(source));
        if (!row.keyword.empty()) {
            files.keywords.insert(row.keyword);
        }
    });
    // Comes before the header test, so that a read failure is not reported as a bad header.
    if (buffer.failed()) {
        return fmt::format("The report {} could not be read to its end: {}.", file,
                           checked.file().failure());
    }
    if (!scan.headerOk) {
        return fmt::format("The report {} cannot be read: {}.", file, scan.headerProblem);
    }
    if (current) {
        files.torn = scan.tornLastLine;
    }
    for (const std::string& p : scan.problems) {
        files.problems.add(ProblemKind::ReportRow, file, p);
    }
    repeated.report(file, files.problems);
    return {};
}

}  // namespace

void RowSpool::add(const ReportRow& row) {
    // Reader::next() must read these fields in the same order and of the same types; a change here
    // needs the same change there.
    RecordWriter(record_)
        .u64(row.line)
        .text(row.path)
        .text(row.name)
        .u64(row.size)
        .text(row.modified)
        .text(row.md5)
        .text(row.sha1)
        .text(row.sha256)
        .text(row.hashSets)
        .text(row.keyword);
    spool_.add(record_);
}

bool RowSpool::Reader::next(ReportRow& row) {
    // The end of the spool leaves the caller's row as the last call filled it.
    if (!reader_.next(record_)) {
        return false;
    }
    RecordReader in(record_);
    row.line = in.u64();
    row.path = in.text();
    row.name = in.text();
    row.size = in.u64();
    row.modified = in.text();
    row.md5 = in.text();
    row.sha1 = in.text();
    row.sha256 = in.text();
    row.hashSets = in.text();
    row.keyword = in.text();
    return true;
}

ReportFiles readReportFiles(const CaseLayout& layout, const std::string& scratch,
                            const std::string& source) {
    ReportFiles files;
    files.rows = std::make_unique<RowSpool>(scratch);
    files.keptRows = std::make_unique<RowSpool>(scratch);
    files.fatal = readOne(layout, layout.report(), scratch, source, true, *files.rows, files);
    // Closes the spool for writing, which its readers rely on, before the result can be returned.
    files.rows->finish();
    if (!files.fatal.empty()) {
        return files;
    }
    std::vector<platform::DirEntry> listing;
    if (!platform::listFolder(layout.itemFolder(), listing)) {
        files.fatal = fmt::format("The item folder {} cannot be listed. Check its permissions.",
                                  layout.itemFolder());
        return files;
    }
    std::vector<std::string> kept;
    for (const platform::DirEntry& entry : listing) {
        if (layout.keptReportStamp(entry.name)) {
            kept.push_back(entry.name);
        }
    }
    // A folder listing has no promised order; sorting makes the order of rows and problems the
    // same on each check.
    std::sort(kept.begin(), kept.end());
    for (const std::string& name : kept) {
        files.fatal =
            readOne(layout, layout.path(name), scratch, source, false, *files.keptRows, files);
        // One unreadable kept report ends the reading, and keptReports counts only those read
        // before it.
        if (!files.fatal.empty()) {
            return files;
        }
        ++files.keptReports;
    }
    files.keptRows->finish();
    return files;
}

}  // namespace tavrin
