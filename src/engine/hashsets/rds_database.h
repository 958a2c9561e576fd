#pragma once
// The national software reference library's RDS v3 databases (SQLite): the digests of their
// FILE table, read with the SQLite library, the database opened read-only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/digest.h"

namespace tavrin {

// Called for each value of the table's md5, sha1 and sha256 columns (those it has), with the
// column's kind and the row's number from 1; empty values are passed over.
using RdsValueSink =
    std::function<void(std::string_view text, std::optional<DigestKind> kind, std::uint64_t row)>;

// Throws TavrinError naming the database when it cannot be opened or read, has no FILE table,
// or the table has none of the three columns.
void readRdsDatabase(const std::string& path, const RdsValueSink& sink);

}  // namespace tavrin
