#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrine::sim {

struct TSimLink;
class TSimLinkPool;

// One prepared statement. Values from requests only ever reach SQL through Bind; the SQL text
// itself is always the server's own. Prepared once per connection and SQL text: when it ends,
// it is reset and kept for the next Prepare of the same text. It is used and ended on the
// thread that prepared it.
class SimStatement {
  public:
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
    // The column's text as SQLite holds it, valid until the next Step or Reset ("" for NULL).
    std::string_view ColumnView(int column) const;
    std::int64_t ColumnInt(int column) const;
    bool ColumnIsNull(int column) const;

  private:
    friend class SimDatabase;
    SimStatement(TSimLink& link, std::string_view sql);

    TSimLink* link_ = nullptr;
    std::vector<sqlite3_stmt*>* kept_ = nullptr;  // where it goes back to; null: finalized
    sqlite3_stmt* stmt_ = nullptr;
};

// The server's data file: an SQLite database, created when missing. An empty path opens a
// private in-memory database. Every thread that uses a data file gets an SQLite connection of
// its own (taken back for the next thread when it ends), so connection threads read side by
// side and a transaction holds only what its own thread does; a private in-memory database has
// one serialized connection that all threads share. The file is kept in write-ahead-log mode:
// readers and one writer go on side by side (of this server and of others on the same file),
// and a write waits up to kBusyTimeoutMs for another's to end. A read statement must be finished
// (stepped to its end or Reset) before the same thread writes, or the write cannot wait and
// fails at once.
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
    TSimLink& Link();

    std::string path_;
    std::unique_ptr<TSimLink> shared_;    // the in-memory database's one connection
    std::shared_ptr<TSimLinkPool> pool_;  // a data file's connections, one a thread
};

}  // namespace kestrine::sim
