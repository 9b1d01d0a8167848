/*
 * Wraps an SQLite handle and its prepared statements so that they close themselves and failures
 * surface as std::runtime_error with SQLite's own message. The database object opens and tunes the
 * handle, then makes statements that borrow it. A statement is bound, stepped row by row while its
 * columns are read, and finalized on destruction. Statements must be gone before their database,
 * because sqlite3_close refuses to close a handle that still has one.
 */
#include "sim/sim_database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kestrine::sim {
namespace {

[[noreturn]] void Throw(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

// When preparing fails SQLite leaves stmt_ null, so nothing leaks although the destructor does not
// run after the throw.
SimStatement::SimStatement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        Throw(db, "cannot prepare statement");
    }
}

SimStatement::~SimStatement() {
    sqlite3_finalize(stmt_);
}

// The source gives up its statement; its destructor then finalizes null, which SQLite ignores.
SimStatement::SimStatement(SimStatement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

SimStatement& SimStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        Throw(db_, "cannot bind parameter " + std::to_string(index));
    }
    return *this;
}

SimStatement& SimStatement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        Throw(db_, "cannot bind parameter " + std::to_string(index));
    }
    return *this;
}

SimStatement& SimStatement::BindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        Throw(db_, "cannot bind parameter " + std::to_string(index));
    }
    return *this;
}

bool SimStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    Throw(db_, "statement failed");
}

void SimStatement::Run() {
    while (Step()) {
    }
}

// sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
// again then reads as NULL.
void SimStatement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string SimStatement::ColumnText(int column) const {
    // The text is fetched before its size, since fetching may convert the value and the byte count
    // must describe the converted form. Using that count also keeps embedded zero bytes.
    const auto* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
}

void SimStatement::AppendColumnText(std::string& out, int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (text) {
        out.append(reinterpret_cast<const char*>(text),
                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
}

std::int64_t SimStatement::ColumnInt(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool SimStatement::ColumnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SimDatabase::SimDatabase(const std::string& path) : path_(path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const std::string name = path.empty() ? ":memory:" : path;
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string message = "cannot open data file '" + path + "'";
        message += ": ";
        message += db_ ? sqlite3_errmsg(db_) : "out of memory";
        // A failed open usually still yields a handle that must be closed, and the message is
        // copied out of it first.
        sqlite3_close(db_);
        throw std::runtime_error(message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Opening is lazy: touch the file now so a bad path fails at start, not at the first query.
    // Write-ahead logging lets readers and one writer of several servers on the same file go on
    // side by side; a writer waits for another (up to the busy time-out) instead of failing.
    try {
        Execute("PRAGMA schema_version");
        if (!path.empty()) {
            Execute("PRAGMA journal_mode = WAL");
        }
    } catch (const std::exception& e) {
        // A throwing constructor gets no destructor call, so the handle is released here.
        sqlite3_close(db_);
        throw std::runtime_error("cannot open data file '" + path + "': " + e.what());
    }
}

SimDatabase::~SimDatabase() {
    sqlite3_close(db_);
}

SimStatement SimDatabase::Prepare(std::string_view sql) {
    return SimStatement(db_, sql);
}

void SimDatabase::Execute(std::string_view sql) {
    Prepare(sql).Run();
}

}  // namespace kestrine::sim
