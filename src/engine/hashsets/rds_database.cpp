/*
 * Walks the FILE table of an SQLite database and passes its md5, sha1 and sha256 values to a sink,
 * row by row. readRdsDatabase asks digestColumns which of these columns exist, builds one SELECT
 * from the answer and steps through it, so a position in that list is also the result column's
 * number. SQLite errors end in refuse, which throws, and the two small owner structs release the
 * handles on the way out. Without TAVRIN_HAVE_SQLITE, the function refuses every path instead.
 */
#include "engine/hashsets/rds_database.h"

#include <fmt/format.h>

#include <vector>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"

#if defined(TAVRIN_HAVE_SQLITE)
#include <sqlite3.h>
#endif

namespace tavrin {

#if defined(TAVRIN_HAVE_SQLITE)

namespace {

// sqlite3_open_v2 can leave a handle behind even when it fails, and that one must be closed too;
// closing null does nothing. sqlite3_close does not close a connection that still has statements,
// so declare a Database before the Statements that use it.
struct Database {
    sqlite3* handle = nullptr;
    ~Database() { sqlite3_close(handle); }
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

[[noreturn]] void refuse(const std::string& path, std::string_view what) {
    throw TavrinError(
        fmt::format("The hash set {} cannot be used: {}", quotedPath(path), escapedText(what)));
}

void prepare(const Database& db, const std::string& path, const std::string& sql, Statement& st) {
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &st.handle, nullptr) != SQLITE_OK) {
        refuse(path, fmt::format("the database cannot be read ({})", sqlite3_errmsg(db.handle)));
    }
}

// The digest columns the FILE table has, in the order md5, sha1, sha256.
std::vector<std::pair<std::string, DigestKind>> digestColumns(const Database& db,
                                                              const std::string& path) {
    Statement info;
    prepare(db, path, "PRAGMA table_info(\"FILE\")", info);
    std::vector<std::string> names;
    while (sqlite3_step(info.handle) == SQLITE_ROW) {
        const auto* name = sqlite3_column_text(info.handle, 1);
        names.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    if (names.empty()) {
        refuse(path, "the database has no FILE table (is it an RDS v3 database?)");
    }
    std::vector<std::pair<std::string, DigestKind>> columns;
    for (const auto& [name, kind] :
         {std::pair{"md5", DigestKind::Md5}, std::pair{"sha1", DigestKind::Sha1},
          std::pair{"sha256", DigestKind::Sha256}}) {
        for (const std::string& have : names) {
            if (have.size() == std::string_view(name).size() &&
                std::equal(have.begin(), have.end(), name,
                           [](char a, char b) { return std::tolower(a) == b; })) {
                // Keeps the table's own spelling, such as "MD5". It differs from the plain name in
                // letter case only, so it can be quoted in the SELECT without escaping.
                columns.emplace_back(have, kind);
            }
        }
    }
    if (columns.empty()) {
        refuse(path, "its FILE table has no md5, sha1 or sha256 column");
    }
    return columns;
}

}  // namespace

void readRdsDatabase(const std::string& path, const RdsValueSink& sink) {
    Database db;
    if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        refuse(path, fmt::format("the database cannot be opened ({})",
                                 db.handle ? sqlite3_errmsg(db.handle) : "out of memory"));
    }
    const auto columns = digestColumns(db, path);
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", \"" : "\"") + columns[i].first + "\"";
    }
    sql += " FROM \"FILE\"";
    Statement rows;
    prepare(db, path, sql, rows);
    std::uint64_t row = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.handle)) == SQLITE_ROW) {
        ++row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // The text call comes first because it may convert the value to UTF-8, and the byte
            // count must be that of the converted text. The pointer holds only until the next
            // step, so a sink that keeps the value has to copy it.
            const auto* text = sqlite3_column_text(rows.handle, static_cast<int>(i));
            const int size = sqlite3_column_bytes(rows.handle, static_cast<int>(i));
            if (text && size > 0) {
                sink(std::string_view(reinterpret_cast<const char*>(text),
                                      static_cast<std::size_t>(size)),
                     columns[i].second, row);
            }
        }
    }
    // The failing row was not counted: after 7 good rows the message says row 8. The sink has
    // already received the values of those 7.
    if (step != SQLITE_DONE) {
        refuse(path, fmt::format("row {} of its FILE table cannot be read ({})", row + 1,
                                 sqlite3_errmsg(db.handle)));
    }
}

#else

void readRdsDatabase(const std::string& path, const RdsValueSink&) {
    throw TavrinError(fmt::format(
        "The hash set {} cannot be used: it is an SQLite database (an RDS set), and this build "
        "of Tavrin reads none; give its digests as a list (md5sum form) instead",
        quotedPath(path)));
}

#endif

}  // namespace tavrin
