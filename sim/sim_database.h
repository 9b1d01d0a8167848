#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrine::sim {

// One prepared statement. Values from requests only ever reach SQL through Bind; the SQL text
// itself is always the server's own.
class SimStatement {
  public:
    SimStatement(sqlite3* db, std::string_view sql);
    ~SimStatement();
    SimStatement(SimStatement&& other) noexcept;
    SimStatement& operator=(SimStatement&&) = delete;
    SimStatement(const SimStatement&) = delete;
    SimStatement& operator=(const SimStatement&) = delete;

    // Parameters are numbered from 1.
    SimStatement& Bind(int index, std::string_view text);
    SimStatement& Bind(int index, std::int64_t value);
    SimStatement& BindNull(int index);

    // True while a row is available; false when done. Throws on failure.
    bool Step();
    // Steps to the end (for statements without rows).
    void Run();
    void Reset();

    std::string ColumnText(int column) const;
    // Appends the column's text (nothing for NULL), without a string of its own per value.
    void AppendColumnText(std::string& out, int column) const;
    std::int64_t ColumnInt(int column) const;
    bool ColumnIsNull(int column) const;

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// The server's data file: an SQLite database, created when missing. An empty path opens a
// private in-memory database. The handle is serialized, so connection threads may share it.
// Several servers may share one file: it is kept in write-ahead-log mode, and a write waits up
// to kBusyTimeoutMs for another's to end. A read statement must be finished (stepped to its end
// or Reset) before the same connection writes, or the write cannot wait and fails at once.
inline constexpr int kBusyTimeoutMs = 10'000;

class SimDatabase {
  public:
    explicit SimDatabase(const std::string& path);
    ~SimDatabase();
    SimDatabase(const SimDatabase&) = delete;
    SimDatabase& operator=(const SimDatabase&) = delete;

    SimStatement Prepare(std::string_view sql);
    // Runs a statement without parameters or rows (schema set-up).
    void Execute(std::string_view sql);
    const std::string& Path() const { return path_; }

  private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

}  // namespace kestrine::sim
