// Reads rows of an SQLite file for the tests, each as column -> text
// (NULL as nothing).
#pragma once

#include <sqlite3.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

using SqlRow = std::map<std::string, std::optional<std::string>>;

// The file is opened read-only and one statement is stepped until it gives no more rows. A failed
// open or prepare throws std::runtime_error. Columns that share a name keep only the last one's
// value.
inline std::vector<SqlRow> SqlRows(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed
        // before throwing.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // The message is copied first, because the text sqlite3_errmsg returns belongs to the
        // handle that the next line closes.
        const std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(error);
    }
    std::vector<SqlRow> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        SqlRow row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            row[sqlite3_column_name(stmt, i)] =
                text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt;
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

inline std::string SqlValue(const std::string& file, const std::string& sql) {
    const auto rows = SqlRows(file, sql);
    // The map is ordered by column name, so begin() is the column whose name sorts first, which
    // may not be the first column selected. No row, no column or NULL gives "".
    if (rows.empty() || rows[0].empty() || !rows[0].begin()->second) return "";
    return *rows[0].begin()->second;
}

}  // namespace testsupport
