#pragma once
// The item's list of what its runs did not collect, "<job>_NotCollected.csv": one row for each
// file that failed and each entry of the source left out, with the run that met it, what
// happened and the system's reason. Every run appends its rows as they come, so the item folder
// alone says what it lacks; the seal covers the list with the other outputs.
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/output_file.h"

namespace tavrin {

// What happened to an entry the run did not collect (the list's "What" column).
enum class GapKind {
    OpenFailed,    // "Open Failed": the file could not be opened
    ReadFailed,    // "Read Failed": reading it failed part-way
    DigestFailed,  // "Digest Failed"
    NotListed,     // "Not Listed": a folder that could not be listed
    NotEntered,    // "Not Entered": a folder outside the walk (another or a pseudo filesystem,
                   // the program's own folders)
    LeftOut,       // "Left Out": an entry left out for its kind or size (link, FIFO, device)
};

std::string_view gapKindText(GapKind kind);

// The folders the list says a run did not enter ("Not Entered"), as written; rows not of the
// list's form are passed over.
std::vector<std::string> foldersNotEntered(std::istream& in);

class NotCollectedList {
  public:
    NotCollectedList() = default;
    NotCollectedList(const NotCollectedList&) = delete;
    NotCollectedList& operator=(const NotCollectedList&) = delete;

    // Opens the list for appending (never through a link), with its header when it is new;
    // `runStarted` names this run in every row it adds. Throws OutputError.
    void open(const std::string& path, std::string runStarted);
    bool isOpen() const { return file_.isOpen(); }
    // Appends one row; throws OutputError. Does nothing when the list is not open.
    void add(std::string_view path, GapKind kind, std::string_view reason);
    // Makes the rows durable; throws OutputError.
    void sync();
    // Throws OutputError when the file cannot be closed.
    void close();

  private:
    [[noreturn]] void fail(std::string_view action) const;

    platform::OutputFile file_;
    std::string path_;
    std::string runStarted_;
    std::string line_;  // reused for every row
};

}  // namespace tavrin
