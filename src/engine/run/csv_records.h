#pragma once
// Reads the CSV form the program writes (every field in double quotes, quotes doubled, fields
// joined by a comma, lines ended by CR LF) one record at a time, bytes as written. A departure
// from the form is told in the record, and the reading goes on; fields are bounded in length,
// so hostile input cannot make the reader hold more than one bounded record.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace tavrin {

struct CsvRecord {
    std::vector<std::string> fields;
    std::uint64_t startLine = 0;
    bool oversized = false;  // a field was longer than the bound and is cut
    std::size_t oversizedField = 0;
    std::string fault;        // a departure from the quoting rules
    bool terminated = false;  // ended by CR LF
    bool empty = true;        // nothing at all was read
};

class CsvRecordReader {
  public:
    // `columns`: the fields a record should have (more are a fault); `maxField`: the bound.
    CsvRecordReader(std::istream& in, std::size_t columns, std::size_t maxField)
        : in_(in), columns_(columns), maxField_(maxField) {}

    // The next record; false at the end of the input.
    bool next(CsvRecord& r);

  private:
    int get() { return in_.get(); }

    std::istream& in_;
    std::size_t columns_;
    std::size_t maxField_;
    std::uint64_t line_ = 1;
};

}  // namespace tavrin
