/*
 * Parses one CSV record per call, character by character, in a strict form with quoted fields and
 * CR LF line ends. A departure from that form does not stop the parse: the first one is kept in
 * the record's fault and reading goes on to the line end, so the next call starts on a fresh
 * record. The caller must therefore check fault and oversized even when next returns true.
 */
#include "engine/run/csv_records.h"

#include <fmt/format.h>

namespace tavrin {

bool CsvRecordReader::next(CsvRecord& r) {
    r.fields.clear();
    r.oversized = false;
    r.fault.clear();
    r.terminated = false;
    r.empty = true;
    r.startLine = line_;
    int c = get();
    if (c == EOF) {
        return false;
    }
    r.empty = false;
    for (;;) {
        std::string field;
        bool cut = false;
        // Characters past maxField_ are dropped but still consumed, which bounds memory without
        // losing the place in the input.
        const auto put = [&](char ch) {
            if (field.size() < maxField_) {
                field.push_back(ch);
            } else {
                cut = true;
            }
        };
        if (c != '"') {
            if (r.fault.empty()) {
                r.fault =
                    fmt::format("field {} does not begin with a double quote", r.fields.size() + 1);
            }
            // Unquoted: up to the next comma or line end.
            while (c != EOF && c != ',' && c != '\r' && c != '\n') {
                put(static_cast<char>(c));
                c = get();
            }
        } else {
            for (;;) {
                c = get();
                if (c == EOF) {
                    if (r.fault.empty()) {
                        r.fault = "the file ends inside a quoted field";
                    }
                    break;
                }
                if (c == '"') {
                    c = get();
                    // A doubled quote stands for one, so "a""b" gives a"b.
                    if (c == '"') {
                        put('"');
                        continue;
                    }
                    break;  // closing quote; c is what follows
                }
                // Line breaks inside quotes count too, which keeps startLine right for later
                // records.
                if (c == '\n') {
                    ++line_;
                }
                put(static_cast<char>(c));
            }
            if (c != EOF && c != ',' && c != '\r' && c != '\n') {
                if (r.fault.empty()) {
                    r.fault = fmt::format("field {} has text after its closing quote",
                                          r.fields.size() + 1);
                }
                while (c != EOF && c != ',' && c != '\r' && c != '\n') {
                    c = get();
                }
            }
        }
        if (cut && !r.oversized) {
            r.oversized = true;
            r.oversizedField = r.fields.size() + 1;
        }
        // One field beyond columns_ is stored, so fields.size() can show a surplus: with columns_
        // at 3, a fourth is kept, while a fifth is dropped and sets the fault.
        if (r.fields.size() < columns_ + 1) {
            r.fields.push_back(std::move(field));
        } else if (r.fault.empty()) {
            r.fault = fmt::format("the row has more than {} fields", columns_);
        }
        if (c == ',') {
            // If the input ends right after the comma, the next pass stores an empty field, sets a
            // fault and returns true with terminated false.
            c = get();
            continue;
        }
        if (c == '\r') {
            c = get();
            if (c == '\n') {
                ++line_;
                r.terminated = true;
            } else {
                if (r.fault.empty()) {
                    r.fault = "a line ends with CR without LF";
                }
                if (c != EOF) {
                    // A lone CR ends the record, so the character read after it goes back to begin
                    // the next one.
                    in_.unget();
                }
            }
        } else if (c == '\n') {
            ++line_;
            if (r.fault.empty()) {
                r.fault = "a line ends with LF without CR";
            }
            r.terminated = true;
        }
        return true;
    }
}

}  // namespace tavrin
