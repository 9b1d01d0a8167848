#include "sim/sim_database.h"

#include <sqlite3.h>

#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace kestrine::sim {
namespace {

[[noreturn]] void Throw(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Looks up kept statements by the text asked for, without a string made for it.
struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>()(text);
    }
};

}  // namespace

// One SQLite connection and the statements prepared on it, kept by their SQL text. The
// mutex guards only the kept lists (a shared connection serializes its own calls).
struct TSimLink {
    sqlite3* Db = nullptr;
    std::mutex Mutex;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TTextHash, std::equal_to<>> Kept;

    TSimLink(const std::string& path, int threading);
    ~TSimLink();
    TSimLink(const TSimLink&) = delete;
    TSimLink& operator=(const TSimLink&) = delete;
};

TSimLink::TSimLink(const std::string& path, int threading) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | threading;
    const std::string name = path.empty() ? ":memory:" : path;
    if (sqlite3_open_v2(name.c_str(), &Db, flags, nullptr) != SQLITE_OK) {
        std::string message = "cannot open data file '" + path + "'";
        message += ": ";
        message += Db ? sqlite3_errmsg(Db) : "out of memory";
        sqlite3_close(Db);
        throw std::runtime_error(message);
    }
    sqlite3_busy_timeout(Db, kBusyTimeoutMs);
}

TSimLink::~TSimLink() {
    for (auto& [sql, statements] : Kept) {
        for (sqlite3_stmt* statement : statements) {
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(Db);
}

// A data file's connections: each thread leases one for its lifetime (see TThreadLeases), and
// a connection given back waits for the next thread, its statements still prepared.
class TSimLinkPool {
  public:
    explicit TSimLinkPool(std::string path) : path_(std::move(path)) {}

    TSimLink& Take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                TSimLink* link = idle_.back();
                idle_.pop_back();
                return *link;
            }
        }
        auto link = std::make_unique<TSimLink>(path_, SQLITE_OPEN_NOMUTEX);
        std::lock_guard lock(mutex_);
        all_.push_back(std::move(link));
        return *all_.back();
    }

    void GiveBack(TSimLink& link) {
        // A thread that ended inside a transaction leaves nothing half done for the next.
        if (sqlite3_get_autocommit(link.Db) == 0) {
            sqlite3_exec(link.Db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        std::lock_guard lock(mutex_);
        idle_.push_back(&link);
    }

  private:
    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TSimLink>> all_;
    std::vector<TSimLink*> idle_;
};

namespace {

// The connections this thread holds, one for each data file it has used; given back when the
// thread ends. A pool that has gone (its database closed) is only forgotten.
class TThreadLeases {
  public:
    ~TThreadLeases() {
        for (TLease& lease : leases_) {
            if (const auto pool = lease.Pool.lock()) {
                pool->GiveBack(*lease.Link);
            }
        }
    }

    TSimLink& For(const std::shared_ptr<TSimLinkPool>& pool) {
        for (auto it = leases_.begin(); it != leases_.end();) {
            // The same control block is the same pool: a weak reference keeps it from reuse.
            if (!it->Pool.owner_before(pool) && !pool.owner_before(it->Pool)) {
                return *it->Link;
            }
            it = it->Pool.expired() ? leases_.erase(it) : std::next(it);
        }
        TSimLink& link = pool->Take();
        leases_.push_back({pool, &link});
        return link;
    }

  private:
    struct TLease {
        std::weak_ptr<TSimLinkPool> Pool;
        TSimLink* Link = nullptr;
    };
    std::vector<TLease> leases_;
};

thread_local TThreadLeases tLeases;

// The most statements kept for one SQL text, and the most texts kept on one connection (the
// server's SQL is a fixed set; past these a statement is finalized when it ends).
constexpr std::size_t kKeptPerText = 4;
constexpr std::size_t kKeptTexts = 256;

}  // namespace

SimStatement::SimStatement(TSimLink& link, std::string_view sql) : link_(&link) {
    {
        std::lock_guard lock(link.Mutex);
        auto it = link.Kept.find(sql);
        if (it == link.Kept.end() && link.Kept.size() < kKeptTexts) {
            it = link.Kept.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
        }
        if (it != link.Kept.end()) {
            kept_ = &it->second;
            if (!kept_->empty()) {
                stmt_ = kept_->back();
                kept_->pop_back();
                return;
            }
        }
    }
    if (sqlite3_prepare_v2(link.Db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        Throw(link.Db, "cannot prepare statement");
    }
}

SimStatement::~SimStatement() {
    if (stmt_ == nullptr) {
        return;
    }
    // Reset ends the statement's read of the file, as finalizing it did.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (kept_ != nullptr) {
        std::lock_guard lock(link_->Mutex);
        if (kept_->size() < kKeptPerText) {
            kept_->push_back(stmt_);
            return;
        }
    }
    sqlite3_finalize(stmt_);
}

SimStatement::SimStatement(SimStatement&& other) noexcept
    : link_(other.link_), kept_(other.kept_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

SimStatement& SimStatement::Bind(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        Throw(link_->Db, "cannot bind parameter " + std::to_string(index));
    }
    return *this;
}

SimStatement& SimStatement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        Throw(link_->Db, "cannot bind parameter " + std::to_string(index));
    }
    return *this;
}

SimStatement& SimStatement::BindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        Throw(link_->Db, "cannot bind parameter " + std::to_string(index));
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
    Throw(link_->Db, "statement failed");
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

std::string_view SimStatement::ColumnView(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string_view();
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
    // A private in-memory database exists only in its one connection.
    if (path.empty()) {
        shared_ = std::make_unique<TSimLink>(path, SQLITE_OPEN_FULLMUTEX);
    } else {
        pool_ = std::make_shared<TSimLinkPool>(path);
    }
    // Opening is lazy: touch the file now so a bad path fails at start, not at the first query.
    try {
        Execute("PRAGMA schema_version");
        if (!path.empty()) {
            Execute("PRAGMA journal_mode = WAL");
        }
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot open data file '" + path + "': " + e.what());
    }
}

SimDatabase::~SimDatabase() = default;

TSimLink& SimDatabase::Link() {
    return shared_ ? *shared_ : tLeases.For(pool_);
}

SimStatement SimDatabase::Prepare(std::string_view sql) {
    return SimStatement(Link(), sql);
}

void SimDatabase::Execute(std::string_view sql) {
    Prepare(sql).Run();
}

}  // namespace kestrine::sim
