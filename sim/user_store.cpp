/*
 * Keeps the accounts, divisions, contexts and the single system row in SQLite tables, and decides
 * whether a pair of codes may sign on. An access code becomes a key made with one salt for the
 * whole data file, so its user can be found by equality, while a verify code is kept as a separate
 * hash and checked once that row is found. A sign-on runs from key lookup through hash check and
 * lock-out test to either counting the failure or clearing earlier ones. Methods that write hold
 * mutex_ around their statements, while those that only read do not take it.
 */
#include "sim/user_store.h"

#include <chrono>
#include <stdexcept>

#include "sim/sim_database.h"
#include "sim/text.h"

namespace kestrine::sim {
namespace {

// Both limits are inclusive. The refusal text in NewVerifyCodeProblem spells the numbers out, so
// it has to change with them.
constexpr std::size_t kMinVerifyCode = 8;
constexpr std::size_t kMaxVerifyCode = 20;

// Run in order at each construction, so every statement must do nothing when its object exists; a
// column added here does not reach a table already in a data file. The CHECK on id keeps
// system_info to one row, and the partial index holds only rows with is_default = 1, which allows
// many divisions for a user but one default.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS system_info ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " server_name TEXT NOT NULL, volume TEXT NOT NULL, uci TEXT NOT NULL,"
    " domain_name TEXT NOT NULL, production INTEGER NOT NULL, broker_timeout INTEGER NOT NULL,"
    " intro_text TEXT NOT NULL, verify_code_help TEXT NOT NULL,"
    " access_salt TEXT NOT NULL, access_iterations INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users ("
    " duz INTEGER PRIMARY KEY, name TEXT NOT NULL, standard_name TEXT NOT NULL,"
    " title TEXT NOT NULL, service_section TEXT NOT NULL, language TEXT NOT NULL,"
    " dtime TEXT NOT NULL, mpix TEXT NOT NULL,"
    " access_key TEXT NOT NULL UNIQUE, verify_hash TEXT NOT NULL,"
    " verify_expired INTEGER NOT NULL DEFAULT 0, failed_attempts INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS divisions (id TEXT PRIMARY KEY, name TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS user_divisions ("
    " duz INTEGER NOT NULL, division_id TEXT NOT NULL, is_default INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (duz, division_id))",
    "CREATE UNIQUE INDEX IF NOT EXISTS user_default_division"
    " ON user_divisions (duz) WHERE is_default = 1",
    "CREATE TABLE IF NOT EXISTS user_contexts ("
    " duz INTEGER NOT NULL, context TEXT NOT NULL, PRIMARY KEY (duz, context))",
    // Recent invalid validations and the lock-outs they led to (wall-clock milliseconds).
    "CREATE TABLE IF NOT EXISTS signon_failures (duz INTEGER NOT NULL, at_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS signon_failures_by_user ON signon_failures (duz, at_ms)",
    "CREATE TABLE IF NOT EXISTS signon_lockouts ("
    " duz INTEGER PRIMARY KEY, until_ms INTEGER NOT NULL)",
};

// Puts a line feed between lines and none after the last: {"a", "b"} becomes "a\nb". A line that
// itself holds a line feed comes back from SplitLines as two.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i ? "\n" : "") + lines[i];
    }
    return out;
}

// Undoes JoinLines. Empty text gives no lines rather than one empty line, while "a\n" gives "a"
// and an empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) {
        return lines;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', from);
        // A count of npos takes the rest of the text; otherwise the line feed is left out. In
        // "ab\ncd" the first pass finds lf = 2 and takes 2 characters, the next starts at 3 and
        // takes "cd".
        lines.push_back(text.substr(from, lf == std::string::npos ? lf : lf - from));
        if (lf == std::string::npos) {
            return lines;
        }
        from = lf + 1;
    }
}

// Codes travel as "access;verify" and inside "^"-delimited lists, so neither may hold those.
void CheckCodeText(std::string_view code, const char* what) {
    // The message names which code is wrong through what, but leaves out the code itself.
    if (code.empty() || code.find_first_of(";^") != std::string_view::npos) {
        throw std::invalid_argument(std::string("orvane-sim: the ") + what +
                                    " must be non-empty and hold neither ';' nor '^'");
    }
}

// ASCII only and independent of the locale; unlike std::isalpha it is also well defined for
// negative char values.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Binds the system row's settings to the parameters ?1 to ?8, in the order of System().
SimStatement& BindSystem(SimStatement& statement, const SimSystem& system) {
    // Returns the statement so the constructor can go on to bind ?9 and ?10; SetSystem runs it as
    // it is.
    return statement.Bind(1, system.ServerName)
        .Bind(2, system.Volume)
        .Bind(3, system.UCI)
        .Bind(4, system.DomainName)
        .Bind(5, std::int64_t{system.Production})
        .Bind(6, std::int64_t{system.BrokerTimeout})
        .Bind(7, JoinLines(system.IntroLines))
        .Bind(8, system.VerifyCodeHelp);
}

}  // namespace

UserStore::UserStore(SimDatabase& db, int hashIterations) : db_(db), iterations_(hashIterations) {
    std::lock_guard lock(mutex_);
    for (const char* statement : kSchema) {
        db_.Execute(statement);
    }
    const SimSystem defaults;
    // In a data file that already has row 1 the insert is ignored, so the stored settings, salt
    // and rounds survive and the new salt is dropped.
    SimStatement insert = db_.Prepare(
        "INSERT OR IGNORE INTO system_info (id, server_name, volume, uci, domain_name,"
        " production, broker_timeout, intro_text, verify_code_help, access_salt,"
        " access_iterations) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    BindSystem(insert, defaults).Bind(9, NewSalt()).Bind(10, std::int64_t{hashIterations}).Run();
    // Read back rather than taken from the values above, because the access keys in the file were
    // made with the stored salt and rounds. A file created with 1000 rounds and opened with 2000
    // keeps 1000 for access keys, while new verify codes are hashed with 2000.
    SimStatement salt = db_.Prepare("SELECT access_salt, access_iterations FROM system_info");
    if (!salt.Step()) {
        throw std::runtime_error("orvane-sim: the data file has no system row");
    }
    accessSalt_ = salt.ColumnText(0);
    accessIterations_ = static_cast<int>(salt.ColumnInt(1));
}

// Lookup and the UNIQUE column both depend on equal codes giving equal keys, so this uses the
// file's salt and rounds, not iterations_. Both are set only in the constructor, so no lock is
// needed to read them.
std::string UserStore::AccessKey(std::string_view accessCode) const {
    return CodeKey(accessCode, accessSalt_, accessIterations_);
}

// Falls back to the defaults of SimSystem when the row is missing. Columns count from 0 in the
// order of the SELECT, whereas bound parameters count from 1.
SimSystem UserStore::System() const {
    SimStatement row = db_.Prepare(
        "SELECT server_name, volume, uci, domain_name, production, broker_timeout, intro_text,"
        " verify_code_help FROM system_info WHERE id = 1");
    SimSystem system;
    if (row.Step()) {
        system.ServerName = row.ColumnText(0);
        system.Volume = row.ColumnText(1);
        system.UCI = row.ColumnText(2);
        system.DomainName = row.ColumnText(3);
        system.Production = row.ColumnInt(4) != 0;
        system.BrokerTimeout = static_cast<int>(row.ColumnInt(5));
        system.IntroLines = SplitLines(row.ColumnText(6));
        system.VerifyCodeHelp = row.ColumnText(7);
    }
    return system;
}

// Leaves access_salt and access_iterations alone; changing either would make every stored access
// key unfindable.
void UserStore::SetSystem(const SimSystem& system) {
    std::lock_guard lock(mutex_);
    SimStatement update = db_.Prepare(
        "UPDATE system_info SET server_name = ?1, volume = ?2, uci = ?3, domain_name = ?4,"
        " production = ?5, broker_timeout = ?6, intro_text = ?7, verify_code_help = ?8"
        " WHERE id = 1");
    BindSystem(update, system).Run();
}

void UserStore::PutUser(const SimUser& user, std::string_view accessCode,
                        std::string_view verifyCode) {
    if (user.DUZ <= 0) {
        throw std::invalid_argument("orvane-sim: a user's DUZ must be a positive number");
    }
    CheckCodeText(accessCode, "access code");
    CheckCodeText(verifyCode, "verify code");
    // Both codes are hashed before the lock is taken, so the many rounds do not hold up other
    // writers.
    const std::string key = AccessKey(accessCode);
    const std::string hash = HashCode(verifyCode, iterations_);
    std::lock_guard lock(mutex_);
    // The DUZ test lets a user be replaced while keeping the same access code. This query gives a
    // clear message; the UNIQUE column is what enforces the rule.
    SimStatement taken = db_.Prepare("SELECT duz FROM users WHERE access_key = ?1 AND duz <> ?2");
    taken.Bind(1, key).Bind(2, user.DUZ);
    if (taken.Step()) {
        throw std::runtime_error("orvane-sim: user " + std::to_string(taken.ColumnInt(0)) +
                                 " already has that access code");
    }
    taken.Reset();  // the read ends before the write (see CheckCodes)
    // Only a conflict on duz turns into an update, with excluded standing for the values offered;
    // a clash on access_key still fails the statement.
    db_.Prepare(
           "INSERT INTO users (duz, name, standard_name, title, service_section, language, dtime,"
           " mpix, access_key, verify_hash, verify_expired, failed_attempts)"
           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
           " ON CONFLICT (duz) DO UPDATE SET name = excluded.name,"
           " standard_name = excluded.standard_name, title = excluded.title,"
           " service_section = excluded.service_section, language = excluded.language,"
           " dtime = excluded.dtime, mpix = excluded.mpix, access_key = excluded.access_key,"
           " verify_hash = excluded.verify_hash, verify_expired = excluded.verify_expired,"
           " failed_attempts = excluded.failed_attempts")
        .Bind(1, user.DUZ)
        .Bind(2, user.Name)
        .Bind(3, user.StandardName)
        .Bind(4, user.Title)
        .Bind(5, user.ServiceSection)
        .Bind(6, user.Language)
        .Bind(7, user.DTime)
        .Bind(8, user.Mpix)
        .Bind(9, key)
        .Bind(10, hash)
        .Bind(11, std::int64_t{user.VerifyCodeExpired})
        .Bind(12, std::int64_t{user.FailedAttempts})
        .Run();
    ClearLockout(user.DUZ);
}

// The tables declare no foreign keys, so dependent rows are deleted one table at a time. The users
// row goes last, so a removal that breaks off early leaves the user in place to be removed again.
void UserStore::RemoveUser(std::int64_t duz) {
    std::lock_guard lock(mutex_);
    for (const char* sql :
         {"DELETE FROM user_divisions WHERE duz = ?1", "DELETE FROM user_contexts WHERE duz = ?1",
          "DELETE FROM signon_failures WHERE duz = ?1",
          "DELETE FROM signon_lockouts WHERE duz = ?1", "DELETE FROM users WHERE duz = ?1"}) {
        db_.Prepare(sql).Bind(1, duz).Run();
    }
}

// Gives nullopt for an unknown DUZ. The access key and verify hash are not read, so they do not
// leave the store this way.
std::optional<SimUser> UserStore::User(std::int64_t duz) const {
    SimStatement row = db_.Prepare(
        "SELECT name, standard_name, title, service_section, language, dtime, mpix,"
        " verify_expired, failed_attempts FROM users WHERE duz = ?1");
    row.Bind(1, duz);
    if (!row.Step()) {
        return std::nullopt;
    }
    SimUser user;
    user.DUZ = duz;
    user.Name = row.ColumnText(0);
    user.StandardName = row.ColumnText(1);
    user.Title = row.ColumnText(2);
    user.ServiceSection = row.ColumnText(3);
    user.Language = row.ColumnText(4);
    user.DTime = row.ColumnText(5);
    user.Mpix = row.ColumnText(6);
    user.VerifyCodeExpired = row.ColumnInt(7) != 0;
    user.FailedAttempts = static_cast<int>(row.ColumnInt(8));
    return user;
}

std::int64_t UserStore::UserCount() const {
    SimStatement count = db_.Prepare("SELECT COUNT(*) FROM users");
    return count.Step() ? count.ColumnInt(0) : 0;
}

// An unknown DUZ matches no row and changes nothing.
void UserStore::SetVerifyCodeExpired(std::int64_t duz, bool expired) {
    std::lock_guard lock(mutex_);
    db_.Prepare("UPDATE users SET verify_expired = ?2 WHERE duz = ?1")
        .Bind(1, duz)
        .Bind(2, std::int64_t{expired})
        .Run();
}

// An existing identifier is only renamed; user_divisions refers to identifiers, so assignments
// stay as they are.
void UserStore::PutDivision(const std::string& id, const std::string& name) {
    if (id.empty() || id.find_first_of("^()") != std::string::npos ||
        name.find('^') != std::string::npos) {
        // The client shows "(id) name" and reads the identifier back between the brackets.
        throw std::invalid_argument(
            "orvane-sim: a division identifier must be non-empty without '^', '(' or ')', and "
            "its name without '^'");
    }
    std::lock_guard lock(mutex_);
    db_.Prepare(
           "INSERT INTO divisions (id, name) VALUES (?1, ?2)"
           " ON CONFLICT (id) DO UPDATE SET name = excluded.name")
        .Bind(1, id)
        .Bind(2, name)
        .Run();
}

// An empty list leaves the user without divisions. A repeated identifier breaks the primary key
// and a second default breaks user_default_division. Identifiers are not checked against divisions
// here.
void UserStore::SetUserDivisions(std::int64_t duz,
                                 const std::vector<std::pair<std::string, bool>>& ids) {
    std::lock_guard lock(mutex_);
    db_.Prepare("DELETE FROM user_divisions WHERE duz = ?1").Bind(1, duz).Run();
    for (const auto& [id, isDefault] : ids) {
        db_.Prepare("INSERT INTO user_divisions (duz, division_id, is_default) VALUES (?1, ?2, ?3)")
            .Bind(1, duz)
            .Bind(2, id)
            .Bind(3, std::int64_t{isDefault})
            .Run();
    }
}

// The inner join leaves out an assigned identifier that has no divisions row until PutDivision
// adds one. Identifiers sort as text, so "10" comes before "9".
std::vector<SimDivision> UserStore::UserDivisions(std::int64_t duz) const {
    SimStatement rows = db_.Prepare(
        "SELECT d.id, d.name, u.is_default FROM user_divisions u"
        " JOIN divisions d ON d.id = u.division_id WHERE u.duz = ?1 ORDER BY d.id");
    rows.Bind(1, duz);
    std::vector<SimDivision> divisions;
    while (rows.Step()) {
        divisions.push_back({rows.ColumnText(0), rows.ColumnText(1), rows.ColumnInt(2) != 0});
    }
    return divisions;
}

// Repeated names are ignored, and an empty list leaves the user with no context at all.
void UserStore::SetUserContexts(std::int64_t duz, const std::vector<std::string>& contexts) {
    std::lock_guard lock(mutex_);
    db_.Prepare("DELETE FROM user_contexts WHERE duz = ?1").Bind(1, duz).Run();
    for (const std::string& context : contexts) {
        db_.Prepare("INSERT OR IGNORE INTO user_contexts (duz, context) VALUES (?1, ?2)")
            .Bind(1, duz)
            .Bind(2, context)
            .Run();
    }
}

// The name must match exactly, including case.
bool UserStore::MayUseContext(std::int64_t duz, const std::string& context) const {
    SimStatement row = db_.Prepare("SELECT 1 FROM user_contexts WHERE duz = ?1 AND context = ?2");
    row.Bind(1, duz).Bind(2, context);
    return row.Step();
}

// An unknown access code and an ordinary wrong verify code both give Invalid with DUZ 0, so the
// caller cannot tell which code was wrong.
SimCodeCheck UserStore::CheckCodes(std::string_view accessCode, std::string_view verifyCode) {
    SimStatement row = db_.Prepare(
        "SELECT duz, verify_hash, verify_expired, failed_attempts FROM users"
        " WHERE access_key = ?1");
    row.Bind(1, AccessKey(accessCode));
    if (!row.Step()) {
        // As much work as for a known access code, so the time taken does not tell them apart.
        std::call_once(dummyOnce_, [this] { dummyHash_ = HashCode("", iterations_); });
        // The result is dropped on purpose: without a user row even a match must not sign anyone
        // on.
        CodeMatches(verifyCode, dummyHash_);
        return {};
    }
    // Everything needed later is copied out now, because the columns cannot be read once the
    // statement is reset.
    const std::int64_t duz = row.ColumnInt(0);
    const bool expired = row.ColumnInt(2) != 0;
    const int earlier = static_cast<int>(row.ColumnInt(3));
    const std::string hash = row.ColumnText(1);
    // End the read before writing: a write that has to upgrade an open read cannot wait for
    // another server's lock and fails at once with "database is locked".
    row.Reset();
    // Checked even when locked out, so the time taken does not tell a lock-out apart.
    const bool matches = CodeMatches(verifyCode, hash);
    // Returns before any counting, so attempts during a lock-out neither lengthen it nor add
    // failures, and right codes do not end it.
    if (LockedOut(duz)) {
        return {SimCodeCheck::Result::LockedOut, duz};
    }
    // Taken only after the hash check, so one slow check does not make other connections wait.
    std::lock_guard lock(mutex_);
    if (!matches) {
        // Added up in SQL rather than from earlier, which may be out of date if another connection
        // failed in the meantime.
        db_.Prepare("UPDATE users SET failed_attempts = failed_attempts + 1 WHERE duz = ?1")
            .Bind(1, duz)
            .Run();
        SimCodeCheck check;
        // The DUZ is filled in only when this failure starts a lock-out.
        if (CountFailure(duz)) {
            check.DUZ = duz;
            check.LockBegun = true;
        }
        return check;
    }
    db_.Prepare("DELETE FROM signon_failures WHERE duz = ?1").Bind(1, duz).Run();
    db_.Prepare("UPDATE users SET failed_attempts = 0 WHERE duz = ?1").Bind(1, duz).Run();
    // An expired code was still right, so it clears the counts too. With three failures stored,
    // the caller gets 3 while the row now holds 0.
    return {expired ? SimCodeCheck::Result::Expired : SimCodeCheck::Result::Valid, duz, earlier};
}

// LockedOut and NowMs read lockout_ without the mutex, which is why it has to be set before
// connections are served.
void UserStore::SetLockout(SimLockout lockout) {
    std::lock_guard lock(mutex_);
    lockout_ = std::move(lockout);
}

// A clock supplied in the settings wins over the system clock. Wall-clock time is needed because
// the values are stored in the data file and compared again after a restart, where a steady clock
// may have another starting point.
long long UserStore::NowMs() const {
    if (lockout_.NowMs) {
        return lockout_.NowMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The end is exclusive: a lock begun at 1000 for 500 ms holds at 1499 and is over at 1500. A
// lapsed row may stay in the table; it just stops matching.
bool UserStore::LockedOut(std::int64_t duz) const {
    SimStatement row =
        db_.Prepare("SELECT 1 FROM signon_lockouts WHERE duz = ?1 AND until_ms > ?2");
    row.Bind(1, duz).Bind(2, std::int64_t{NowMs()});
    return row.Step();
}

// A limit of 0 or less turns lock-outs off; CheckCodes has by then already raised failed_attempts.
bool UserStore::CountFailure(std::int64_t duz) {
    if (lockout_.MaxFailures <= 0) {
        return false;
    }
    // One clock reading serves the window, the new row and the end of the lock. With a window of
    // 1000 ms at time 5000, a failure at 4000 is dropped and one at 4001 still counts.
    const std::int64_t now = NowMs();
    // Only the failures within the window are kept, so a user holds fewer rows than the limit.
    db_.Prepare("DELETE FROM signon_failures WHERE duz = ?1 AND at_ms <= ?2")
        .Bind(1, duz)
        .Bind(2, now - lockout_.WindowMs)
        .Run();
    db_.Prepare("INSERT INTO signon_failures (duz, at_ms) VALUES (?1, ?2)")
        .Bind(1, duz)
        .Bind(2, now)
        .Run();
    // Counted after the insert, so this failure is included: with a limit of 3, the third one
    // within the window locks.
    SimStatement count = db_.Prepare("SELECT COUNT(*) FROM signon_failures WHERE duz = ?1");
    count.Bind(1, duz);
    const bool locks = count.Step() && count.ColumnInt(0) >= lockout_.MaxFailures;
    // Ends the read before the writes below, for the reason given in CheckCodes.
    count.Reset();
    if (locks) {
        // Clearing the failures makes counting start afresh once the lock ends. The insert
        // replaces because a lapsed lock-out may still hold the user's row.
        db_.Prepare("DELETE FROM signon_failures WHERE duz = ?1").Bind(1, duz).Run();
        db_.Prepare("INSERT OR REPLACE INTO signon_lockouts (duz, until_ms) VALUES (?1, ?2)")
            .Bind(1, duz)
            .Bind(2, now + lockout_.LockMs)
            .Run();
    }
    return locks;
}

// Does not touch failed_attempts, which PutUser writes itself.
void UserStore::ClearLockout(std::int64_t duz) {
    db_.Prepare("DELETE FROM signon_failures WHERE duz = ?1").Bind(1, duz).Run();
    db_.Prepare("DELETE FROM signon_lockouts WHERE duz = ?1").Bind(1, duz).Run();
}

// Neither counts a failure nor looks at lock-outs; an unknown DUZ gives false.
bool UserStore::VerifyCodeMatches(std::int64_t duz, std::string_view verifyCode) const {
    SimStatement row = db_.Prepare("SELECT verify_hash FROM users WHERE duz = ?1");
    row.Bind(1, duz);
    return row.Step() && CodeMatches(verifyCode, row.ColumnText(0));
}

// Checks only for empty text and the two delimiters; length and character rules are left to
// NewVerifyCodeProblem. A lock-out in force goes on, since signon_lockouts is not touched.
void UserStore::SetVerifyCode(std::int64_t duz, std::string_view verifyCode) {
    CheckCodeText(verifyCode, "verify code");
    const std::string hash = HashCode(verifyCode, iterations_);
    std::lock_guard lock(mutex_);
    db_.Prepare(
           "UPDATE users SET verify_hash = ?2, verify_expired = 0, failed_attempts = 0"
           " WHERE duz = ?1")
        .Bind(1, duz)
        .Bind(2, hash)
        .Run();
}

// Reports the first problem found, in the order of the tests. Comparing in upper case means
// "abcd1234" may be confirmed as "ABCD1234", but is refused as a replacement for it.
std::string NewVerifyCodeProblem(std::string_view oldCode, std::string_view newCode,
                                 std::string_view confirmation) {
    const std::string upperNew = UpperCase(newCode);
    if (UpperCase(confirmation) != upperNew) {
        return "The confirmation does not match the new verify code.";
    }
    if (UpperCase(oldCode) == upperNew) {
        return "The new verify code must differ from the current one.";
    }
    if (newCode.size() < kMinVerifyCode || newCode.size() > kMaxVerifyCode) {
        return "The new verify code must be 8 to 20 characters long.";
    }
    bool letter = false;
    bool digit = false;
    for (char c : newCode) {
        // Covers blanks and control characters below, and DEL above. Bytes past 127 are refused
        // whether char is signed, when they are negative, or unsigned, when they exceed '~'.
        if (c <= ' ' || c > '~' || c == '^' || c == ';') {
            return "The new verify code may hold only letters, digits and punctuation other "
                   "than '^' and ';'.";
        }
        letter = letter || IsLetter(c);
        digit = digit || (c >= '0' && c <= '9');
    }
    // "abcdefgh" gets through the loop but stops here for want of a digit; "abcdefg1" passes.
    if (!letter || !digit) {
        return "The new verify code must hold both letters and digits.";
    }
    return "";
}

}  // namespace kestrine::sim
