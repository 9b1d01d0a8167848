#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::sim {

class SimDatabase;

// A file of the data dictionary. A subfile names its parent file and the field that holds it.
struct DDFile {
    std::string File;
    std::string Name;
    std::string ParentFile;
    std::string ParentField;
    // Fields whose external values make the entry's write-identifier line, "1,2".
    std::string WriteIdFields;
};

// A field of a file. Types: F free text (length limits), N number (range, decimals), D date
// (internal CYYMMDD), S set of codes ("A:ACTIVE;I:INACTIVE"), P pointer (to PointerFile by
// entry number), W word-processing text (lines).
struct DDField {
    std::string File;
    std::string Field;
    std::string Name;
    char Type = 'F';
    int MinLength = 0;
    int MaxLength = 0;
    double Minimum = 0;
    double Maximum = 0;
    int Decimals = 0;
    std::string Codes;
    std::string PointerFile;
    bool Required = false;
    std::string Help;      // one line: "?"
    std::string LongHelp;  // lines separated by "\n": "??"
};

// An entry's place: the entry number and the IENS of its parent entry ("" at the top).
struct EntryName {
    std::int64_t IEN = 0;
    std::string Parent;
    std::string IENS() const { return std::to_string(IEN) + "," + Parent; }
};
// Reads "12," or "3,12,"; nothing for a placeholder or text that is no IENS.
std::optional<EntryName> ParseIENS(const std::string& iens);

// One entry as an index lists it.
struct IndexRow {
    std::int64_t IEN = 0;
    std::string Value;  // internal value of the indexed field (empty when listed by number)
};

// What a listing asks for; every text reaches SQL only as a bound value.
struct ListingQuery {
    std::string File;
    std::string Parent;
    std::string IndexField;  // empty: by entry number
    std::string Part;        // index values beginning with this (letter case ignored)
    std::optional<std::string> FromValue;
    std::int64_t FromIEN = 0;
    bool Backwards = false;
    std::int64_t OnlyIEN = 0;  // a screen naming one entry; 0: none
    int Limit = 0;             // 0: no limit
};

// The simulator's record store: a small data dictionary (files, fields, indexes, help) and
// the entries' values, in the data file. Internal values are stored; external values are made
// from them. Callers hold Lock() around anything that must be seen whole.
class RecordStore {
  public:
    explicit RecordStore(SimDatabase& db);

    std::unique_lock<std::recursive_mutex> Lock() {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }
    SimDatabase& Database() { return db_; }

    // Dictionary.
    void PutFile(const DDFile& file);
    void PutField(const DDField& field);
    void PutIndex(const std::string& file, const std::string& name, const std::string& field);
    std::optional<DDFile> File(const std::string& file);
    std::optional<DDField> Field(const std::string& file, const std::string& field);
    std::vector<DDField> Fields(const std::string& file);
    // The field an index is built on; nothing for an unknown index.
    std::optional<std::string> IndexField(const std::string& file, const std::string& index);
    std::vector<std::string> IndexNames(const std::string& file);

    // Entries.
    bool EntryExists(const std::string& file, const EntryName& entry);
    std::int64_t NextIEN(const std::string& file, const std::string& parent);
    void AddEntry(const std::string& file, const EntryName& entry);
    std::string LockedBy(const std::string& file, const EntryName& entry);
    void SetLockedBy(const std::string& file, const EntryName& entry, const std::string& who);
    // Internal value; empty when the field has none.
    std::string Value(const std::string& file, const EntryName& entry, const std::string& field);
    std::map<std::string, std::string> Values(const std::string& file, const EntryName& entry);
    // An empty value removes the field's value.
    void SetValue(const std::string& file, const EntryName& entry, const std::string& field,
                  const std::string& internal);
    std::vector<IndexRow> List(const ListingQuery& query);
    // Entries whose index value equals value, or begins with it (letter case ignored).
    std::vector<IndexRow> Find(const std::string& file, const std::string& parent,
                               const std::string& indexField, const std::string& value, bool exact,
                               std::int64_t onlyIEN, int limit);
    std::int64_t EntryCount(const std::string& file);
    // Removes every dictionary row and entry.
    void Clear();

    // Values: the external form of an internal value.
    std::string External(const DDField& field, const std::string& internal);
    // Reads what a user typed; false with the reason when it is not valid for the field.
    bool ToInternal(const DDField& field, const std::string& typed, std::string& internal);
    // Is a stored (internal) value valid for the field?
    bool InternalValid(const DDField& field, const std::string& internal);

  private:
    SimDatabase& db_;
    std::recursive_mutex mutex_;
};

// A date as the server writes it, "APR 05, 2021", from CYYMMDD; empty when it is no date.
std::string ExternalDate(const std::string& internal);
// "4/5/2021", "2021-04-05", "APR 5, 2021", "5 APR 2021" or CYYMMDD itself; nothing otherwise.
std::optional<std::string> InternalDate(const std::string& typed);

}  // namespace kestrine::sim
