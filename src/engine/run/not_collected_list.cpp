/*
 * Keeps an append-only CSV list of what runs did not collect, and reads back the folders that were
 * not entered. open() must come before the first add(), since adding, syncing and closing do
 * nothing while the file is not open. Once it is open, a failed write, sync or close ends in
 * fail(), which throws with the path and the system's reason. The kind texts are shared by the
 * writing and the reading side.
 */
#include "engine/run/not_collected_list.h"

#include <fmt/format.h>

#include "engine/base/tavrin_error.h"
#include "engine/run/csv_records.h"
#include "engine/run/csv_report.h"

namespace tavrin {

// These texts are stored in the file and compared again by foldersNotEntered, so changing "Not
// Entered" would make rows already written go unrecognised. LeftOut leaves the switch to reach the
// final return, which also gives every path a value.
std::string_view gapKindText(GapKind kind) {
    switch (kind) {
        case GapKind::OpenFailed:
            return "Open Failed";
        case GapKind::ReadFailed:
            return "Read Failed";
        case GapKind::DigestFailed:
            return "Digest Failed";
        case GapKind::NotListed:
            return "Not Listed";
        case GapKind::NotEntered:
            return "Not Entered";
        case GapKind::LeftOut:
            break;
    }
    return "Left Out";
}

std::vector<std::string> foldersNotEntered(std::istream& in) {
    constexpr std::size_t kColumns = 4;
    constexpr std::size_t kMaxField = 64 * 1024;
    std::vector<std::string> folders;
    CsvRecordReader reader(in, kColumns, kMaxField);
    CsvRecord r;
    while (reader.next(r)) {
        // The shape is checked before a field is indexed: field 1 is Path and field 2 is What. The
        // header row has the right shape too, but its third field is "What", so it does not match.
        // A row cut short at the end of the file fails on `terminated`.
        if (r.terminated && r.fault.empty() && !r.oversized && r.fields.size() == kColumns &&
            r.fields[2] == gapKindText(GapKind::NotEntered)) {
            folders.push_back(std::move(r.fields[1]));
        }
    }
    return folders;
}

void NotCollectedList::fail(std::string_view action) const {
    throw OutputError(fmt::format("cannot {} the list of what was not collected {}: {}", action,
                                  path_, file_.failure()));
}

void NotCollectedList::open(const std::string& path, std::string runStarted) {
    // Set before the file is opened, because fail() puts this path in its message.
    path_ = path;
    runStarted_ = std::move(runStarted);
    std::uint64_t size = 0;
    if (!file_.open(path, platform::OutputFile::Mode::Append) || !file_.size(size)) {
        fail("open");
    }
    // Size zero means that no run has written here yet. A later run finds the header in place and
    // adds rows alone.
    if (size == 0) {
        line_.clear();
        appendCsvLine(line_, {"Run Started", "Path", "What", "Reason"});
        if (!file_.write(line_.data(), line_.size())) {
            fail("write");
        }
    }
}

void NotCollectedList::add(std::string_view path, GapKind kind, std::string_view reason) {
    if (!file_.isOpen()) {
        return;
    }
    // Clearing the shared buffer drops the previous row, which would otherwise be written again in
    // front of this one.
    line_.clear();
    appendCsvLine(line_, {runStarted_, path, gapKindText(kind), reason});
    if (!file_.write(line_.data(), line_.size())) {
        fail("write");
    }
}

void NotCollectedList::sync() {
    if (file_.isOpen() && !file_.sync()) {
        fail("make durable");
    }
}

void NotCollectedList::close() {
    if (file_.isOpen() && !file_.close()) {
        fail("close");
    }
}

}  // namespace tavrin
