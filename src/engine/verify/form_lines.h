#pragma once
// The lines of a form verify reads back (the DFXML, the bodyfile, the report again), one at a
// time and each bounded in length, so a hostile file costs no more memory than one bounded line.
#include <cstddef>
#include <istream>
#include <string>

#include "engine/base/case_layout.h"
#include "engine/verify/checked_file.h"
#include "engine/verify/verify_result.h"

namespace tavrin {

inline constexpr std::size_t kMaxFormLine = 1 << 20;

class FormLines {
  public:
    explicit FormLines(const CheckedFile& file) : buffer_(file), in_(&buffer_) {}
    // The next line without its line feed; false at the end, after a read failure, or at a line
    // longer than kMaxFormLine (failure() then says which).
    bool next(std::string& line);
    std::uint64_t number() const { return number_; }
    const std::string& failure() const { return failure_; }

  private:
    CheckedFileBuffer buffer_;
    std::istream in_;
    std::uint64_t number_ = 0;
    std::string failure_;
};

// Opens the form at `path` of the item for its check, naming it in `out`: false when it is not
// there (nothing to check) or cannot be read (the problem added to `out`).
bool openForm(const CaseLayout& layout, const std::string& path, CheckedFile& file,
              FormOutcome& out);

}  // namespace tavrin
