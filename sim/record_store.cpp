#include "sim/record_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/calendar.h"
#include "sim/sim_database.h"
#include "sim/text.h"

namespace kestrine::sim {
namespace {

// The parent column holds the IENS of the parent entry, empty at the top, so each parent has its
// own run of entry numbers. PutFile, PutField, PutIndex and SetValue insert by column position, so
// a changed column order must be carried into them. IF NOT EXISTS leaves a table already in the
// data file as it is, so an edited column list does not reach existing files.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS dd_file (file TEXT PRIMARY KEY, name TEXT NOT NULL,"
    " parent_file TEXT NOT NULL, parent_field TEXT NOT NULL, wid_fields TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dd_field (file TEXT NOT NULL, field TEXT NOT NULL,"
    " name TEXT NOT NULL, type TEXT NOT NULL, min_length INTEGER NOT NULL,"
    " max_length INTEGER NOT NULL, minimum TEXT NOT NULL, maximum TEXT NOT NULL,"
    " decimals INTEGER NOT NULL, codes TEXT NOT NULL, pointer_file TEXT NOT NULL,"
    " required INTEGER NOT NULL, help TEXT NOT NULL, long_help TEXT NOT NULL,"
    " PRIMARY KEY (file, field)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS dd_index (file TEXT NOT NULL, name TEXT NOT NULL,"
    " field TEXT NOT NULL, PRIMARY KEY (file, name)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS rec_entry (file TEXT NOT NULL, parent TEXT NOT NULL,"
    " ien INTEGER NOT NULL, locked_by TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (file, parent, ien)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS rec_value (file TEXT NOT NULL, parent TEXT NOT NULL,"
    " ien INTEGER NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (file, parent, ien, field)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS rec_value_by_value ON rec_value (file, parent, field, value, ien)",
};

constexpr char kMonths[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Room for the widest text the formats below can make of any int, not only of a valid date.
constexpr std::size_t kDateTextRoom = 40;

// Strips spaces only, so tabs and line breaks stay. Text of nothing but spaces becomes empty.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// False for empty text, so callers can pass what it accepts to stoi or stoll once they have also
// limited the length.
bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The years 1700 to 2699 are those whose offset from 1700 fits the three leading digits of an
// internal date (000 to 999). The month is checked before DaysInMonth is asked about it.
bool ValidDay(int year, int month, int day) {
    if (year < 1700 || year > 2699 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    return day <= DaysInMonth(year, month);
}

std::string DateText(int year, int month, int day) {
    char text[kDateTextRoom];
    std::snprintf(text, sizeof text, "%03d%02d%02d", year - 1700, month, day);
    return text;
}

int MonthOf(const std::string& name) {
    const std::string upper = UpperCase(name);
    for (int m = 0; m < 12; ++m) {
        if (upper.size() >= 3 && upper.compare(0, 3, kMonths[m]) == 0) {
            return m + 1;
        }
    }
    return 0;
}

// The set's codes in order: (code, name).
std::vector<std::pair<std::string, std::string>> SetCodes(const std::string& codes) {
    // "A:ACTIVE;I:INACTIVE" gives (A, ACTIVE) and (I, INACTIVE). An item without a colon is
    // dropped, and only the first colon splits, so a name may itself contain one.
    std::vector<std::pair<std::string, std::string>> set;
    std::size_t start = 0;
    while (start < codes.size()) {
        std::size_t end = codes.find(';', start);
        if (end == std::string::npos) {
            end = codes.size();
        }
        const std::string item = codes.substr(start, end - start);
        const std::size_t colon = item.find(':');
        if (colon != std::string::npos) {
            set.emplace_back(item.substr(0, colon), item.substr(colon + 1));
        }
        start = end + 1;
    }
    return set;
}

// A plain decimal number, at most decimals places after the point.
bool ReadNumber(const std::string& text, int decimals, double& value) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    // Remembers where the number starts after the sign, so that a sign alone is refused below.
    const std::size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    std::size_t places = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++places;
        }
    }
    // The whole text must have been consumed, which keeps out exponents, hexadecimal and "inf"
    // that strtod would take. Places are counted as typed: with two decimals "1.25" passes, but
    // "1.250" has three places and fails.
    if (i != text.size() || i == digits || places > static_cast<std::size_t>(decimals)) {
        return false;
    }
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// Gives each number one spelling, so equal numbers are stored as equal text: with two decimals
// 2.50 becomes "2.5" and 3.00 becomes "3".
std::string Canonic(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // Zeros are stripped only when there is a point; otherwise "100" would shrink to "1".
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') {
            out.pop_back();
        }
        if (!out.empty() && out.back() == '.') {
            out.pop_back();
        }
    }
    // A typed "-0" would otherwise be stored as a second spelling of zero.
    return out == "-0" ? "0" : out;
}

// Reads by column position, so the order must match kFieldColumns. An empty type counts as free
// text, and the limits, kept as text, are turned back into numbers.
DDField FieldFrom(SimStatement& s) {
    DDField f;
    f.File = s.ColumnText(0);
    f.Field = s.ColumnText(1);
    f.Name = s.ColumnText(2);
    const std::string type = s.ColumnText(3);
    f.Type = type.empty() ? 'F' : type[0];
    f.MinLength = static_cast<int>(s.ColumnInt(4));
    f.MaxLength = static_cast<int>(s.ColumnInt(5));
    f.Minimum = std::strtod(s.ColumnText(6).c_str(), nullptr);
    f.Maximum = std::strtod(s.ColumnText(7).c_str(), nullptr);
    f.Decimals = static_cast<int>(s.ColumnInt(8));
    f.Codes = s.ColumnText(9);
    f.PointerFile = s.ColumnText(10);
    f.Required = s.ColumnInt(11) != 0;
    f.Help = s.ColumnText(12);
    f.LongHelp = s.ColumnText(13);
    return f;
}

// Stops before the WHERE clause; each user appends its own, beginning with a space.
constexpr const char* kFieldColumns =
    "SELECT file, field, name, type, min_length, max_length, minimum, maximum, decimals, codes,"
    " pointer_file, required, help, long_help FROM dd_field";

// A LIKE pattern matching text at the start, with the pattern characters taken literally.
std::string PrefixPattern(const std::string& text) {
    // "5%_A" becomes "5\%\_A%". The backslash works only because the statements using this pattern
    // say ESCAPE '\'. Empty text gives "%", which matches every value.
    std::string pattern;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace

// "3,12," gives IEN 3 with Parent "12,", and the parent is checked by the same function down to
// the last level. The final comma is required, so "12" alone is refused, as is entry number 0.
std::optional<EntryName> ParseIENS(const std::string& iens) {
    const std::size_t comma = iens.find(',');
    if (comma == std::string::npos || comma == 0) {
        return std::nullopt;
    }
    const std::string first = iens.substr(0, comma);
    // Fifteen digits always fit a 64-bit integer, so stoll below cannot throw for range.
    if (!AllDigits(first) || first.size() > 15) {
        return std::nullopt;
    }
    EntryName entry;
    entry.IEN = std::stoll(first);
    entry.Parent = iens.substr(comma + 1);
    if (entry.IEN <= 0 || (!entry.Parent.empty() && !ParseIENS(entry.Parent))) {
        return std::nullopt;
    }
    return entry;
}

std::string ExternalDate(const std::string& internal) {
    if (internal.size() != 7 || !AllDigits(internal)) {
        return "";
    }
    const int year = 1700 + std::stoi(internal.substr(0, 3));
    const int month = std::stoi(internal.substr(3, 2));
    const int day = std::stoi(internal.substr(5, 2));
    if (!ValidDay(year, month, day)) {
        return "";
    }
    char text[kDateTextRoom];
    std::snprintf(text, sizeof text, "%s %02d, %04d", kMonths[month - 1], day, year);
    return text;
}

std::optional<std::string> InternalDate(const std::string& typedText) {
    const std::string text = Trim(typedText);
    int a = 0, b = 0, c = 0;
    char name[16] = {0};
    char tail = 0;
    // Seven digits are taken as an internal date and nothing else, so an impossible one is refused
    // here instead of being tried as another form.
    if (text.size() == 7 && AllDigits(text)) {
        return ExternalDate(text).empty() ? std::nullopt : std::optional<std::string>(text);
    }
    int year = 0, month = 0, day = 0;
    // The closing %c detects trailing text: a result of exactly 3 means that nothing followed the
    // year. Requiring more than 999 refuses two-digit years, so "4/5/21" is no date. The patterns
    // read at most 15 letters into name, leaving room for its terminator.
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &a, &b, &c, &tail) == 3 && a > 999) {
        year = a, month = b, day = c;
    } else if (std::sscanf(text.c_str(), "%d/%d/%d%c", &a, &b, &c, &tail) == 3 && c > 999) {
        month = a, day = b, year = c;
    } else if (std::sscanf(text.c_str(), "%15[A-Za-z] %d, %d%c", name, &b, &c, &tail) == 3 ||
               std::sscanf(text.c_str(), "%15[A-Za-z] %d %d%c", name, &b, &c, &tail) == 3) {
        month = MonthOf(name), day = b, year = c;
    } else if (std::sscanf(text.c_str(), "%d %15[A-Za-z] %d%c", &a, name, &c, &tail) == 3) {
        day = a, month = MonthOf(name), year = c;
    } else {
        return std::nullopt;
    }
    // The patterns check only the shape; "2/30/2021" gets this far and is refused here, as is an
    // unknown month name, which arrives as month 0.
    if (!ValidDay(year, month, day)) {
        return std::nullopt;
    }
    return DateText(year, month, day);
}

// Holds a reference to the database, which must therefore outlive the store. Creating the tables
// again on an existing data file does nothing.
RecordStore::RecordStore(SimDatabase& db) : db_(db) {
    for (const char* statement : kSchema) {
        db_.Execute(statement);
    }
}

// Replaces the whole row when the file number is already known; the file's fields, indexes and
// entries are not touched.
void RecordStore::PutFile(const DDFile& file) {
    db_.Prepare("INSERT OR REPLACE INTO dd_file VALUES (?1, ?2, ?3, ?4, ?5)")
        .Bind(1, file.File)
        .Bind(2, file.Name)
        .Bind(3, file.ParentFile)
        .Bind(4, file.ParentField)
        .Bind(5, file.WriteIdFields)
        .Run();
}

// The order of the Bind calls is the column order of dd_field. Minimum and Maximum are stored as
// text rounded to six decimal places, so a finer limit would not survive being read back. Changing
// a field's rules does not recheck values already stored.
void RecordStore::PutField(const DDField& f) {
    db_.Prepare(
           "INSERT OR REPLACE INTO dd_field VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
           " ?12, ?13, ?14)")
        .Bind(1, f.File)
        .Bind(2, f.Field)
        .Bind(3, f.Name)
        .Bind(4, std::string(1, f.Type))
        .Bind(5, std::int64_t{f.MinLength})
        .Bind(6, std::int64_t{f.MaxLength})
        .Bind(7, Canonic(f.Minimum, 6))
        .Bind(8, Canonic(f.Maximum, 6))
        .Bind(9, std::int64_t{f.Decimals})
        .Bind(10, f.Codes)
        .Bind(11, f.PointerFile)
        .Bind(12, std::int64_t{f.Required ? 1 : 0})
        .Bind(13, f.Help)
        .Bind(14, f.LongHelp)
        .Run();
}

void RecordStore::PutIndex(const std::string& file, const std::string& name,
                           const std::string& field) {
    db_.Prepare("INSERT OR REPLACE INTO dd_index VALUES (?1, ?2, ?3)")
        .Bind(1, file)
        .Bind(2, name)
        .Bind(3, field)
        .Run();
}

std::optional<DDFile> RecordStore::File(const std::string& file) {
    SimStatement s = db_.Prepare(
        "SELECT file, name, parent_file, parent_field, wid_fields FROM dd_file WHERE file = ?1");
    s.Bind(1, file);
    if (!s.Step()) {
        return std::nullopt;
    }
    return DDFile{s.ColumnText(0), s.ColumnText(1), s.ColumnText(2), s.ColumnText(3),
                  s.ColumnText(4)};
}

std::optional<DDField> RecordStore::Field(const std::string& file, const std::string& field) {
    SimStatement s = db_.Prepare(std::string(kFieldColumns) + " WHERE file = ?1 AND field = ?2");
    s.Bind(1, file).Bind(2, field);
    if (!s.Step()) {
        return std::nullopt;
    }
    return FieldFrom(s);
}

// Field numbers are text, so they are cast for sorting: ".01" comes first and "2" comes before
// "10", which plain text order would reverse.
std::vector<DDField> RecordStore::Fields(const std::string& file) {
    SimStatement s =
        db_.Prepare(std::string(kFieldColumns) + " WHERE file = ?1 ORDER BY CAST(field AS REAL)");
    s.Bind(1, file);
    std::vector<DDField> fields;
    while (s.Step()) {
        fields.push_back(FieldFrom(s));
    }
    return fields;
}

std::optional<std::string> RecordStore::IndexField(const std::string& file,
                                                   const std::string& index) {
    SimStatement s = db_.Prepare("SELECT field FROM dd_index WHERE file = ?1 AND name = ?2");
    s.Bind(1, file).Bind(2, index);
    if (!s.Step()) {
        return std::nullopt;
    }
    return s.ColumnText(0);
}

std::vector<std::string> RecordStore::IndexNames(const std::string& file) {
    SimStatement s = db_.Prepare("SELECT name FROM dd_index WHERE file = ?1 ORDER BY name");
    s.Bind(1, file);
    std::vector<std::string> names;
    while (s.Step()) {
        names.push_back(s.ColumnText(0));
    }
    return names;
}

bool RecordStore::EntryExists(const std::string& file, const EntryName& entry) {
    SimStatement s =
        db_.Prepare("SELECT 1 FROM rec_entry WHERE file = ?1 AND parent = ?2 AND ien = ?3");
    s.Bind(1, file).Bind(2, entry.Parent).Bind(3, entry.IEN);
    return s.Step();
}

// One more than the highest number under this parent, so entries 1, 2 and 7 give 8 and gaps are
// not filled; with no entries the answer is 1. The number is not reserved: hold Lock() until
// AddEntry has used it, or another caller may get the same one.
std::int64_t RecordStore::NextIEN(const std::string& file, const std::string& parent) {
    SimStatement s = db_.Prepare(
        "SELECT COALESCE(MAX(ien), 0) + 1 FROM rec_entry WHERE file = ?1 AND parent = ?2");
    s.Bind(1, file).Bind(2, parent);
    s.Step();
    return s.ColumnInt(0);
}

// A plain INSERT, so an entry that already exists violates the primary key instead of being
// replaced. The new entry starts unlocked and without values.
void RecordStore::AddEntry(const std::string& file, const EntryName& entry) {
    db_.Prepare("INSERT INTO rec_entry (file, parent, ien) VALUES (?1, ?2, ?3)")
        .Bind(1, file)
        .Bind(2, entry.Parent)
        .Bind(3, entry.IEN)
        .Run();
}

// Empty both for an unlocked entry and for one that does not exist; EntryExists tells them apart.
std::string RecordStore::LockedBy(const std::string& file, const EntryName& entry) {
    SimStatement s =
        db_.Prepare("SELECT locked_by FROM rec_entry WHERE file = ?1 AND parent = ?2 AND ien = ?3");
    s.Bind(1, file).Bind(2, entry.Parent).Bind(3, entry.IEN);
    return s.Step() ? s.ColumnText(0) : std::string();
}

// Overwrites the holder without looking at who it was, so a caller must compare LockedBy first,
// under the same Lock(). An empty name releases the entry, and a missing entry is left uncreated.
void RecordStore::SetLockedBy(const std::string& file, const EntryName& entry,
                              const std::string& who) {
    db_.Prepare("UPDATE rec_entry SET locked_by = ?4 WHERE file = ?1 AND parent = ?2 AND ien = ?3")
        .Bind(1, file)
        .Bind(2, entry.Parent)
        .Bind(3, entry.IEN)
        .Bind(4, who)
        .Run();
}

std::string RecordStore::Value(const std::string& file, const EntryName& entry,
                               const std::string& field) {
    SimStatement s = db_.Prepare(
        "SELECT value FROM rec_value WHERE file = ?1 AND parent = ?2 AND ien = ?3 AND field = ?4");
    s.Bind(1, file).Bind(2, entry.Parent).Bind(3, entry.IEN).Bind(4, field);
    return s.Step() ? s.ColumnText(0) : std::string();
}

// Fields without a value are absent from the map. Its keys sort as text, so "10" comes before "2",
// unlike the order Fields gives.
std::map<std::string, std::string> RecordStore::Values(const std::string& file,
                                                       const EntryName& entry) {
    SimStatement s = db_.Prepare(
        "SELECT field, value FROM rec_value WHERE file = ?1 AND parent = ?2 AND ien = ?3");
    s.Bind(1, file).Bind(2, entry.Parent).Bind(3, entry.IEN);
    std::map<std::string, std::string> values;
    while (s.Step()) {
        values[s.ColumnText(0)] = s.ColumnText(1);
    }
    return values;
}

void RecordStore::SetValue(const std::string& file, const EntryName& entry,
                           const std::string& field, const std::string& internal) {
    // No empty row is ever written, so a field without a value also drops out of the listings on
    // that field.
    if (internal.empty()) {
        db_.Prepare(
               "DELETE FROM rec_value WHERE file = ?1 AND parent = ?2 AND ien = ?3 AND field = ?4")
            .Bind(1, file)
            .Bind(2, entry.Parent)
            .Bind(3, entry.IEN)
            .Bind(4, field)
            .Run();
        return;
    }
    db_.Prepare("INSERT OR REPLACE INTO rec_value VALUES (?1, ?2, ?3, ?4, ?5)")
        .Bind(1, file)
        .Bind(2, entry.Parent)
        .Bind(3, entry.IEN)
        .Bind(4, field)
        .Bind(5, internal)
        .Run();
}

// Lists by entry number when IndexField is empty, otherwise by the stored values of that field.
// The second form joins rec_entry, so values without an entry row are not listed, nor are entries
// that lack the field.
std::vector<IndexRow> RecordStore::List(const ListingQuery& q) {
    // The statement's text is put together from the server's own fragments; every value from a
    // request is bound.
    std::string sql;
    const std::string cmp = q.Backwards ? "<" : ">";
    const std::string order = q.Backwards ? " DESC" : "";
    if (q.IndexField.empty()) {
        // The constant second column gives both forms the same shape for the loop that reads the
        // rows. Part has no effect in this form.
        sql = "SELECT ien, '' FROM rec_entry WHERE file = ?1 AND parent = ?2";
        if (q.FromValue || q.FromIEN) {
            sql += " AND ien " + cmp + " ?5";
        }
        if (q.OnlyIEN) {
            sql += " AND ien = ?6";
        }
        sql += " ORDER BY ien" + order;
    } else {
        sql =
            "SELECT v.ien, v.value FROM rec_value v JOIN rec_entry e ON e.file = v.file AND"
            " e.parent = v.parent AND e.ien = v.ien WHERE v.file = ?1 AND v.parent = ?2 AND"
            " v.field = ?3";
        if (!q.Part.empty()) {
            sql += " AND v.value LIKE ?4 ESCAPE '\\'";
        }
        if (q.FromValue) {
            // Comparing value and number as a pair lets a listing resume inside a run of equal
            // values: after (SMITH, 4) comes (SMITH, 9), neither skipped nor repeated. It works
            // only while ORDER BY uses the same two columns in the same direction.
            sql += " AND (v.value, v.ien) " + cmp + " (?7, ?5)";
        }
        if (q.OnlyIEN) {
            sql += " AND v.ien = ?6";
        }
        sql += " ORDER BY v.value" + order + ", v.ien" + order;
    }
    if (q.Limit > 0) {
        sql += " LIMIT ?8";
    }
    SimStatement s = db_.Prepare(sql);
    // The parameters have fixed numbers, whichever clauses were added, so a clause and its Bind
    // further down must be changed together.
    s.Bind(1, q.File).Bind(2, q.Parent);
    if (!q.IndexField.empty()) {
        s.Bind(3, q.IndexField);
        if (!q.Part.empty()) {
            s.Bind(4, PrefixPattern(q.Part));
        }
        if (q.FromValue) {
            s.Bind(7, *q.FromValue);
        }
    }
    if (q.FromValue || q.FromIEN) {
        s.Bind(5, q.FromIEN);
    }
    if (q.OnlyIEN) {
        s.Bind(6, q.OnlyIEN);
    }
    if (q.Limit > 0) {
        s.Bind(8, std::int64_t{q.Limit});
    }
    std::vector<IndexRow> rows;
    while (s.Step()) {
        rows.push_back({s.ColumnInt(0), s.ColumnText(1)});
    }
    return rows;
}

// Matches stored internal values, ignoring the case of ASCII letters in both modes. A small limit
// lets a caller tell one match from several without reading them all, as ToInternal does with 2.
std::vector<IndexRow> RecordStore::Find(const std::string& file, const std::string& parent,
                                        const std::string& indexField, const std::string& value,
                                        bool exact, std::int64_t onlyIEN, int limit) {
    std::string sql =
        "SELECT v.ien, v.value FROM rec_value v JOIN rec_entry e ON e.file = v.file AND"
        " e.parent = v.parent AND e.ien = v.ien WHERE v.file = ?1 AND v.parent = ?2 AND"
        " v.field = ?3";
    sql += exact ? " AND v.value = ?4 COLLATE NOCASE" : " AND v.value LIKE ?4 ESCAPE '\\'";
    if (onlyIEN) {
        sql += " AND v.ien = ?5";
    }
    sql += " ORDER BY v.value, v.ien";
    if (limit > 0) {
        sql += " LIMIT ?6";
    }
    SimStatement s = db_.Prepare(sql);
    s.Bind(1, file)
        .Bind(2, parent)
        .Bind(3, indexField)
        .Bind(4, exact ? value : PrefixPattern(value));
    if (onlyIEN) {
        s.Bind(5, onlyIEN);
    }
    if (limit > 0) {
        s.Bind(6, std::int64_t{limit});
    }
    std::vector<IndexRow> rows;
    while (s.Step()) {
        rows.push_back({s.ColumnInt(0), s.ColumnText(1)});
    }
    return rows;
}

// For a subfile this counts the entries under all parents together.
std::int64_t RecordStore::EntryCount(const std::string& file) {
    SimStatement s = db_.Prepare("SELECT COUNT(*) FROM rec_entry WHERE file = ?1");
    s.Bind(1, file);
    s.Step();
    return s.ColumnInt(0);
}

// Empties the tables but keeps them, so the store can be filled again at once. These are separate
// statements; hold Lock() so that no other holder sees a half-cleared store.
void RecordStore::Clear() {
    for (const char* table : {"DELETE FROM dd_file", "DELETE FROM dd_field", "DELETE FROM dd_index",
                              "DELETE FROM rec_entry", "DELETE FROM rec_value"}) {
        db_.Execute(table);
    }
}

std::string RecordStore::External(const DDField& field, const std::string& internal) {
    if (internal.empty()) {
        return "";
    }
    switch (field.Type) {
        case 'D':
            return ExternalDate(internal);
        case 'S':
            // Codes must match exactly here, including letter case, since stored values come as
            // the dictionary spells them.
            for (const auto& [code, name] : SetCodes(field.Codes)) {
                if (code == internal) {
                    return name;
                }
            }
            return "";
        case 'P': {
            // The added comma makes an IENS of a bare entry number: "12" becomes "12,". The
            // display text is the target's stored .01 value, empty if there is no such entry.
            const std::optional<EntryName> target = ParseIENS(internal + ",");
            if (!target) {
                return "";
            }
            return Value(field.PointerFile, *target, ".01");
        }
        default:
            return internal;
    }
}

// Stricter than ToInternal, as it accepts only the stored form: with "A:ACTIVE", "A" passes but
// "ACTIVE" and "a" do not. Empty is valid even for a required field, so callers must check
// Required themselves.
bool RecordStore::InternalValid(const DDField& field, const std::string& internal) {
    if (internal.empty()) {
        return true;
    }
    std::string again;
    switch (field.Type) {
        case 'S':
            for (const auto& [code, name] : SetCodes(field.Codes)) {
                if (code == internal) {
                    return true;
                }
            }
            return false;
        case 'P': {
            const std::optional<EntryName> target = ParseIENS(internal + ",");
            // ParseIENS would also read "3,12" plus the comma as an entry of a subfile; requiring
            // an empty Parent limits pointers to top-level entries.
            return target && target->Parent.empty() && EntryExists(field.PointerFile, *target);
        }
        case 'D':
            return !ExternalDate(internal).empty();
        default:
            // The value must come back unchanged: for a number "05" converts to "5", which
            // differs, so it is refused as not being in stored form.
            return ToInternal(field, internal, again) && again == internal;
    }
}

bool RecordStore::ToInternal(const DDField& field, const std::string& typedText,
                             std::string& internal) {
    const std::string text = Trim(typedText);
    internal.clear();
    switch (field.Type) {
        case 'N': {
            double value = 0;
            if (!ReadNumber(text, field.Decimals, value) || value < field.Minimum ||
                value > field.Maximum) {
                return false;
            }
            internal = Canonic(value, field.Decimals);
            return true;
        }
        case 'D': {
            const std::optional<std::string> date = InternalDate(text);
            if (!date) {
                return false;
            }
            internal = *date;
            return true;
        }
        case 'S': {
            // A code, or a name or the beginning of one name (letter case ignored).
            std::string match;
            int matches = 0;
            for (const auto& [code, name] : SetCodes(field.Codes)) {
                if (UpperCase(code) == UpperCase(text) || UpperCase(name) == UpperCase(text)) {
                    internal = code;
                    return true;
                }
                if (!text.empty() && UpperCase(name).rfind(UpperCase(text), 0) == 0) {
                    match = code;
                    ++matches;
                }
            }
            if (matches == 1) {
                internal = match;
                return true;
            }
            return false;
        }
        case 'P': {
            // "`12" names an entry by number; otherwise the name, or the beginning of one name.
            if (text.size() > 1 && text[0] == '`' && AllDigits(text.substr(1)) &&
                text.size() < 16) {
                const EntryName target{std::stoll(text.substr(1)), ""};
                if (!EntryExists(field.PointerFile, target)) {
                    return false;
                }
                internal = std::to_string(target.IEN);
                return true;
            }
            if (text.empty()) {
                return false;
            }
            std::vector<IndexRow> rows = Find(field.PointerFile, "", ".01", text, true, 0, 2);
            if (rows.size() != 1) {
                rows = Find(field.PointerFile, "", ".01", text, false, 0, 2);
            }
            if (rows.size() != 1) {
                return false;
            }
            internal = std::to_string(rows[0].IEN);
            return true;
        }
        default: {
            const int length = static_cast<int>(text.size());
            if (length < field.MinLength || (field.MaxLength > 0 && length > field.MaxLength) ||
                text.find('^') != std::string::npos) {
                return false;
            }
            internal = text;
            return true;
        }
    }
}

}  // namespace kestrine::sim
