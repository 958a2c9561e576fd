#include "engine/verify/report_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <span>
#include <unordered_map>

#include "engine/platform/file_access.h"
#include "engine/verify/checked_file.h"

namespace tavrin {

namespace {

// A run examines a path once per keyword it holds (once without keywords), so one report never
// holds the same path and keyword twice: a repeated row was put there.
void reportRepeatedRows(const std::string& file, std::span<const ReportRow> rows,
                        ProblemList& problems) {
    std::unordered_map<std::string, std::uint64_t> firstLine;
    for (const ReportRow& row : rows) {
        std::string key = row.path;
        key += '\0';
        key += row.keyword;
        const auto [at, inserted] = firstLine.emplace(std::move(key), row.line);
        if (!inserted) {
            problems.add(ProblemKind::ReportRow, file,
                         fmt::format("line {} repeats the row of line {} ({}): a run writes one "
                                     "row per file and keyword",
                                     row.line, at->second, row.path));
        }
    }
}

// Reads one report into `rows`; the fatal text, or empty.
std::string readOne(const CaseLayout& layout, const std::string& file, std::vector<ReportRow>& rows,
                    bool& torn, ProblemList& problems) {
    CheckedFile checked;
    if (!checked.open(layout.itemFolder(), file, layout.kind())) {
        return fmt::format("The report {} cannot be read: {}.", file, checked.failure());
    }
    const std::size_t first = rows.size();
    CheckedFileBuffer buffer(checked);
    std::istream in(&buffer);
    const ReportScan scan =
        readReport(in, [&](ReportRow&& row) { rows.push_back(std::move(row)); });
    if (buffer.failed()) {
        return fmt::format("The report {} could not be read to its end: {}.", file,
                           checked.file().failure());
    }
    if (!scan.headerOk) {
        return fmt::format("The report {} cannot be read: {}.", file, scan.headerProblem);
    }
    torn = scan.tornLastLine;
    for (const std::string& p : scan.problems) {
        problems.add(ProblemKind::ReportRow, file, p);
    }
    reportRepeatedRows(file, std::span(rows).subspan(first), problems);
    return {};
}

}  // namespace

ReportFiles readReportFiles(const CaseLayout& layout) {
    ReportFiles files;
    files.fatal = readOne(layout, layout.report(), files.rows, files.torn, files.problems);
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
    std::sort(kept.begin(), kept.end());
    for (const std::string& name : kept) {
        bool torn = false;
        files.fatal = readOne(layout, layout.path(name), files.keptRows, torn, files.problems);
        if (!files.fatal.empty()) {
            return files;
        }
        ++files.keptReports;
    }
    return files;
}

}  // namespace tavrin
