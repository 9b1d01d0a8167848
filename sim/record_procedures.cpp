/*
 * Answers the six record procedures: list, find, read, validate, file and field help. Each is
 * registered through Served, which gets the shared record store, takes its lock, runs the
 * procedure's body and turns the returned lines into a reply. A body gives up by throwing a
 * Refusal, which Served answers with an error section; problems with single values are collected
 * instead, so that one answer can report several. The filer also uses a TRecordLocks shared by all
 * connections, which keeps one connection from editing entries that another holds.
 */
#include "sim/record_procedures.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "sim/record_locks.h"
#include "sim/record_store.h"
#include "sim/sim_database.h"
#include "sim/sim_server.h"

namespace kestrine::sim {
namespace {

using Lines = std::vector<std::string>;

// The record store is made on first use, in the data file the server opened.
class LazyRecordStore {
  public:
    // Only the reference is kept here; the server's database is first asked for in Get.
    explicit LazyRecordStore(SimServer& server) : server_(server) {}
    // When two connection threads ask first at the same moment, std::call_once lets one make the
    // store while the other waits. If the making throws, the flag stays unset and the next request
    // tries again.
    RecordStore& Get() {
        std::call_once(once_,
                       [this] { store_ = std::make_unique<RecordStore>(server_.Database()); });
        return *store_;
    }

  private:
    // A reference, so the server must outlive the procedures that share this object.
    SimServer& server_;
    std::once_flag once_;
    std::unique_ptr<RecordStore> store_;
};

// One error of the error section.
struct Problem {
    // One of the kErr numbers, as text, since it is written straight into the header line.
    std::string Number;
    std::string File;
    std::string IENS;
    // Left empty when the problem concerns the whole entry or file, as with a locked entry.
    std::string Field;
    // Each element of Params and Text becomes one line and is counted in the header, so an element
    // with a line break in it would put a reader's count out of step.
    Lines Params;
    Lines Text;
};

// Writes nothing when there are no problems, so callers may call it without a test.
void AppendErrors(Lines& out, const std::vector<Problem>& problems) {
    if (problems.empty()) {
        return;
    }
    out.push_back("[BEGIN_qoERRORS]");
    for (const Problem& p : problems) {
        // The second piece counts the text lines and the last one the parameters, yet the
        // parameters are written first. A locked entry has one of each: number^1^file^IENS^^1,
        // then the holder, then the text.
        out.push_back(p.Number + "^" + std::to_string(p.Text.size()) + "^" + p.File + "^" + p.IENS +
                      "^" + p.Field + "^" + std::to_string(p.Params.size()));
        out.insert(out.end(), p.Params.begin(), p.Params.end());
        out.insert(out.end(), p.Text.begin(), p.Text.end());
    }
    out.push_back("[END_qoERRORS]");
}

// Every line ends in CR LF, the last one included; no lines give an empty reply.
SimReply Answer(const Lines& lines) {
    SimReply reply;
    for (const std::string& line : lines) {
        reply.Data += line + "\r\n";
    }
    return reply;
}

// A problem that ends the procedure: its answer is the error section alone (after lead).
struct Refusal {
    // The type does not derive from std::exception, so a handler for that would not take it;
    // Served catches it by its own type.
    Problem What;
};

// Being [[noreturn]], it lets a caller use a value after the failed case without an else. The
// parameters of the problem stay empty.
[[noreturn]] void Refuse(std::string number, std::string text, std::string file = "",
                         std::string iens = "", std::string field = "") {
    throw Refusal{{std::move(number),
                   std::move(file),
                   std::move(iens),
                   std::move(field),
                   {},
                   {std::move(text)}}};
}

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one element, which FieldValue relies on.
Lines Split(const std::string& text, char separator) {
    Lines parts;
    std::size_t start = 0;
    // The test is <= so that a separator at the end yields a last empty part: for "a;" the second
    // round starts at 2, the size of the text, and the third start, 3, ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string Join(const Lines& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i ? separator : "") + parts[i];
    }
    return text;
}

// Returns the file's definition or throws, so callers use the result without testing it.
// RequireField works the same way.
DDFile RequireFile(RecordStore& store, const std::string& file) {
    std::optional<DDFile> dd = store.File(file);
    if (!dd) {
        Refuse(kErrNoFile, "File #" + file + " does not exist.", file);
    }
    return *dd;
}

DDField RequireField(RecordStore& store, const std::string& file, const std::string& field) {
    std::optional<DDField> dd = store.Field(file, field);
    if (!dd) {
        // The file and the field also go into the error header, so a client need not read them out
        // of the text.
        Refuse(kErrNoField, "File #" + file + " does not contain a field " + field + ".", file, "",
               field);
    }
    return *dd;
}

// The fields a request names: ".01;1;" or "*" for every field of the file.
std::vector<DDField> RequestedFields(RecordStore& store, const std::string& file,
                                     const std::string& list) {
    std::vector<DDField> fields;
    if (list == "*" || list == "**") {
        for (const DDField& f : store.Fields(file)) {
            // "*" leaves out the fields of type 'M', while a field asked for by its number is
            // returned whatever its type.
            if (f.Type != 'M') {
                fields.push_back(f);
            }
        }
        return fields;
    }
    for (const std::string& number : Split(list, ';')) {
        // The semicolon at the end of ".01;1;" gives an empty part, which is skipped, so two
        // fields result. One unknown number refuses the whole request, and an empty list asks for
        // no fields.
        if (!number.empty()) {
            fields.push_back(RequireField(store, file, number));
        }
    }
    return fields;
}

// The parent of a file's entries: "" for a file, an existing entry of the parent file for a
// subfile.
std::string RequireParent(RecordStore& store, const DDFile& file, const std::string& iens) {
    // Whatever IENS was sent is ignored for a file that has no parent.
    if (file.ParentFile.empty()) {
        return "";
    }
    const std::optional<EntryName> parent = ParseIENS(iens);
    if (!parent || !store.EntryExists(file.ParentFile, *parent)) {
        Refuse(kErrNoEntry, "The entry '" + iens + "' of the parent file does not exist.",
               file.File, iens);
    }
    // Written anew from the parsed entry, so the parent has the form that EntryName gives it and
    // not the client's spelling.
    return parent->IENS();
}

// Returns the one entry number a listing or search is limited to, or 0 for no limit.
std::int64_t ScreenEntry(const std::string& screen) {
    if (screen.empty()) {
        return 0;
    }
    // Only a screen that names one entry: the server runs no code it is sent.
    const std::string prefix = "I Y=";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // "I Y=42" leaves "42"; a text with another start leaves nothing, which the next test refuses.
    const std::string number = screen.rfind(prefix, 0) == 0 ? screen.substr(prefix.size()) : "";
    // Fifteen digits at most keep std::stoll from overflowing.
    if (number.empty() || number.size() > 15 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        Refuse(kErrNotSupported, "The screen '" + screen + "' is not supported by this server.");
    }
    return std::stoll(number);
}

// Returns 0 for no limit. A "0" from the client is refused, because it would otherwise turn into
// that.
int MaxEntries(const std::string& max) {
    if (max.empty() || max == "*") {
        return 0;
    }
    // The size is tested before std::stoi runs, and || stops at the first failure, so the
    // conversion sees six digits at most.
    if (max.size() > 6 || max.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(max) == 0) {
        Refuse(kErrBadParameter, "The number of entries '" + max + "' is not valid.");
    }
    return std::stoi(max);
}

// Gives a field as a single line, since each line of a listing stands for one value.
std::string FieldValue(RecordStore& store, const DDField& field, const EntryName& entry,
                       bool internal) {
    const std::string value = store.Value(field.File, entry, field.Field);
    if (field.Type == 'W') {
        // The value of a 'W' field is several lines joined by line breaks, of which just the first
        // fits here. Split gives at least one part, so front() is valid for an empty value too.
        return Split(value, '\n').front();
    }
    return internal ? value : store.External(field, value);
}

// The write-identifier lines of an entry: the file's own, then the requested identifier field.
Lines WriteIds(RecordStore& store, const DDFile& file, const EntryName& entry,
               const std::optional<DDField>& identifier) {
    // The file's own identifier fields share one line, such as "A, B", with empty values left out.
    // The requested identifier follows on a line of its own, with its name, even when its value is
    // empty.
    Lines lines;
    Lines parts;
    for (const std::string& number : Split(file.WriteIdFields, ',')) {
        if (std::optional<DDField> f = store.Field(file.File, number)) {
            const std::string value = FieldValue(store, *f, entry, false);
            if (!value.empty()) {
                parts.push_back(value);
            }
        }
    }
    if (!parts.empty()) {
        lines.push_back(Join(parts, ", "));
    }
    if (identifier) {
        lines.push_back(identifier->Name + ": " + FieldValue(store, *identifier, entry, false));
    }
    return lines;
}

// Nothing asked for gives std::nullopt, and WriteIds then adds no line for it.
std::optional<DDField> Identifier(RecordStore& store, const DDFile& file, const std::string& id) {
    if (id.empty()) {
        return std::nullopt;
    }
    std::optional<DDField> field = store.Field(file.File, id);
    if (!field) {
        // An unknown identifier is answered as not supported rather than as a missing field, since
        // a client may send something other than a field number here.
        Refuse(kErrNotSupported,
               "The identifier '" + id + "' is not supported by this server: give a field number.",
               file.File);
    }
    return field;
}

// What the lister and the finder write alike for their entries.
void AppendEntries(Lines& out, RecordStore& store, const DDFile& file, const std::string& parent,
                   const std::vector<IndexRow>& rows, const std::vector<DDField>& fields,
                   bool internal, bool packed, bool indexValues, bool writeIds,
                   const std::optional<DDField>& identifier) {
    // The packed form has one line for each entry: its number, the fields in the order asked, then
    // any write identifiers, all separated by "^". It returns before the blocks below, so
    // indexValues has no effect on it.
    if (packed) {
        out.push_back("[BEGIN_qoDATA]");
        for (const IndexRow& row : rows) {
            const EntryName entry{row.IEN, parent};
            std::string line = std::to_string(row.IEN);
            for (const DDField& f : fields) {
                line += "^" + FieldValue(store, f, entry, internal);
            }
            if (writeIds) {
                for (const std::string& wid : WriteIds(store, file, entry, identifier)) {
                    line += "^" + wid;
                }
            }
            out.push_back(line);
        }
        out.push_back("[END_qoDATA]");
        return;
    }
    // The unpacked form has separate blocks that all follow the order of rows, so a reader matches
    // them by position.
    out.push_back("BEGIN_IENs");
    for (const IndexRow& row : rows) {
        out.push_back(std::to_string(row.IEN));
    }
    out.push_back("END_IENs");
    if (!fields.empty()) {
        Lines numbers;
        for (const DDField& f : fields) {
            numbers.push_back(f.Field);
        }
        out.push_back("BEGIN_IDVALUES");
        // The header gives the field numbers and their count, as in ".01;1^2". The values of one
        // entry come together before those of the next: with three entries and two fields, the
        // third line belongs to the second entry's first field.
        out.push_back(Join(numbers, ";") + "^" + std::to_string(fields.size()));
        for (const IndexRow& row : rows) {
            for (const DDField& f : fields) {
                out.push_back(FieldValue(store, f, {row.IEN, parent}, internal));
            }
        }
        out.push_back("END_IDVALUES");
    }
    if (indexValues) {
        out.push_back("BEGIN_IXVALUES");
        out.push_back("1");
        // An empty index value still gets its line, or the lines after it would be matched with
        // the wrong entries.
        for (const IndexRow& row : rows) {
            out.push_back(row.Value);
        }
        out.push_back("END_IXVALUES");
    }
    if (writeIds) {
        out.push_back("BEGIN_WIDVALUES");
        for (const IndexRow& row : rows) {
            const Lines wids = WriteIds(store, file, {row.IEN, parent}, identifier);
            // Entries without identifiers are left out here, so position says nothing; each group
            // names its entry and its number of lines.
            if (!wids.empty()) {
                out.push_back("WID^" + std::to_string(row.IEN) + "^" + std::to_string(wids.size()));
                out.insert(out.end(), wids.begin(), wids.end());
            }
        }
        out.push_back("END_WIDVALUES");
    }
}

// The index a request names: "" lists by entry number.
std::string IndexFieldOf(RecordStore& store, const DDFile& file, const std::string& xref) {
    // Both "#" and a file without a "B" index, when no index is named, lead to an empty result,
    // but a named index that does not exist is refused.
    if (xref == "#") {
        return "";
    }
    if (xref.empty()) {
        return store.IndexField(file.File, "B").value_or("");
    }
    std::optional<std::string> field = store.IndexField(file.File, xref);
    if (!field) {
        Refuse(kErrNoIndex, "The index '" + xref + "' does not exist.", file.File);
    }
    return *field;
}

// Fills a ListingQuery from the request, lets the store choose the rows, and writes them with
// AppendEntries. Each parameter is checked before the store lists anything.
Lines Lister(RecordStore& store, const RecordList& s) {
    const DDFile file = RequireFile(store, s.Get("FILE"));
    const std::vector<DDField> fields = RequestedFields(store, file.File, s.Get("FIELDS"));
    const std::string flags = s.Get("FLAGS");
    const std::string options = s.Get("OPTIONS");
    const std::optional<DDField> identifier = Identifier(store, file, s.Get("ID"));
    ListingQuery query;
    query.File = file.File;
    query.Parent = RequireParent(store, file, s.Get("IENS"));
    query.IndexField = IndexFieldOf(store, file, s.Get("XREF"));
    query.Part = s.Get("PART");
    query.Backwards = flags.find('B') != std::string::npos;
    query.OnlyIEN = ScreenEntry(s.Get("SCREEN"));
    // Find, unlike an empty default, keeps a start that was not sent apart from one sent empty.
    query.FromValue = s.Find("FROM");
    // Find puts a quote on either side of the word, so this odd text matches the two-level
    // subscript "FROM","IEN".
    if (std::optional<std::string> fromIen = s.Find("FROM\",\"IEN")) {
        if (fromIen->find_first_not_of("0123456789") != std::string::npos || fromIen->size() > 15) {
            Refuse(kErrBadParameter, "The starting entry number '" + *fromIen + "' is not valid.");
        }
        query.FromIEN = fromIen->empty() ? 0 : std::stoll(*fromIen);
    }
    // A listing by entry number has no index value to start from, so FROM is read as a number when
    // no starting entry was set: "25" gives 25. An empty text, one with other characters or one of
    // 16 digits or more gives 0.
    if (query.IndexField.empty() && query.FromValue && !query.FromIEN) {
        query.FromIEN = query.FromValue->find_first_not_of("0123456789") == std::string::npos &&
                                !query.FromValue->empty() && query.FromValue->size() < 16
                            ? std::stoll(*query.FromValue)
                            : 0;
    }
    const int max = MaxEntries(s.Get("MAX"));
    // One row more than asked for shows whether the list goes on. With MAX 44 the store is asked
    // for 45 rows: 45 found means the last is cut and MORE is written, 44 means the list is
    // complete.
    query.Limit = max > 0 ? max + 1 : 0;
    std::vector<IndexRow> rows = store.List(query);
    Lines out;
    if (max > 0 && static_cast<int>(rows.size()) > max) {
        rows.resize(static_cast<std::size_t>(max));
        const IndexRow& last = rows.back();
        out.push_back("[Misc]");
        // Gives the last row kept as an index value and an entry number, the same pair that FROM
        // and its IEN take. In a listing by entry number, the number stands in both places.
        out.push_back("MORE^" + (query.IndexField.empty() ? std::to_string(last.IEN) : last.Value) +
                      "^" + std::to_string(last.IEN));
    }
    // A flag counts wherever its letter stands, so "IP" and "PI" ask for the same thing.
    const bool internal = flags.find('I') != std::string::npos;
    AppendEntries(out, store, file, query.Parent, rows, fields, internal,
                  flags.find('P') != std::string::npos, options.find("IX") != std::string::npos,
                  options.find("WID") != std::string::npos, identifier);
    return out;
}

// Looks a value up in one index, or in each index of the file when the flags hold M and no index
// is named, and merges what is found.
Lines Finder(RecordStore& store, const RecordList& s) {
    const DDFile file = RequireFile(store, s.Get("FILE"));
    const std::vector<DDField> fields = RequestedFields(store, file.File, s.Get("FIELDS"));
    const std::string value = s.Get("VALUE");
    // The refusal also protects the number test below: an empty text has no character that is not
    // a digit, and std::stoll would throw on it.
    if (value.empty()) {
        Refuse(kErrBadParameter, "The value to look up is missing.", file.File);
    }
    const std::string flags = s.Get("FLAGS");
    const std::optional<DDField> identifier = Identifier(store, file, s.Get("ID"));
    const std::string parent = RequireParent(store, file, s.Get("IENS"));
    const std::int64_t only = ScreenEntry(s.Get("SCREEN"));
    const int max = MaxEntries(s.Get("MAX"));
    const int limit = max > 0 ? max + 1 : 0;
    Lines indexFields;
    if (flags.find('M') != std::string::npos && s.Get("XREF").empty()) {
        for (const std::string& name : store.IndexNames(file.File)) {
            // The dereference relies on IndexNames returning only names that IndexField knows.
            indexFields.push_back(*store.IndexField(file.File, name));
        }
    } else {
        const std::string field = IndexFieldOf(store, file, s.Get("XREF"));
        // An empty field means order by entry number, which leaves nothing to search in.
        if (field.empty()) {
            Refuse(kErrNoIndex, "Entries are looked up by an index.", file.File);
        }
        indexFields.push_back(field);
    }
    std::vector<IndexRow> rows;
    // An entry found more than once, by its number or in several indexes, is listed once, at the
    // place where it was first found.
    std::set<std::int64_t> seen;
    auto take = [&](const std::vector<IndexRow>& found) {
        for (const IndexRow& row : found) {
            if (seen.insert(row.IEN).second) {
                rows.push_back(row);
            }
        }
    };
    // With A, a value of up to 15 digits is first tried as an entry number, so that entry leads
    // the answer. The indexes are still searched afterwards.
    if (flags.find('A') != std::string::npos &&
        value.find_first_not_of("0123456789") == std::string::npos && value.size() < 16) {
        const EntryName entry{std::stoll(value), parent};
        // This path does not go through the store's Find, so the screen has to be applied here.
        if (store.EntryExists(file.File, entry) && (!only || only == entry.IEN)) {
            take({{entry.IEN, ""}});
        }
    }
    // X allows exact matches only. O tries them first and falls back to the wider search
    // separately for each index that gave none. With both flags X wins, since the second search is
    // skipped.
    const bool exactOnly = flags.find('X') != std::string::npos;
    const bool exactFirst = flags.find('O') != std::string::npos;
    for (const std::string& field : indexFields) {
        // The limit holds for each index by itself, so the merged rows can exceed it; they are cut
        // below.
        std::vector<IndexRow> found =
            store.Find(file.File, parent, field, value, exactOnly || exactFirst, only, limit);
        if (found.empty() && exactFirst && !exactOnly) {
            found = store.Find(file.File, parent, field, value, false, only, limit);
        }
        take(found);
    }
    Lines out;
    if (max > 0 && static_cast<int>(rows.size()) > max) {
        rows.resize(static_cast<std::size_t>(max));
        out.push_back("[Misc]");
        // The finder takes no starting point, so MORE carries none, unlike the lister's.
        out.push_back("MORE");
    }
    // The three false arguments mean external values, the unpacked form and no block of index
    // values.
    AppendEntries(out, store, file, parent, rows, fields, false, false, false,
                  s.Get("OPTIONS").find("WID") != std::string::npos, identifier);
    return out;
}

// An existing entry of the file, named by its IENS.
EntryName RequireEntry(RecordStore& store, const DDFile& file, const std::string& iens) {
    const std::optional<EntryName> entry = ParseIENS(iens);
    if (!entry || !store.EntryExists(file.File, *entry)) {
        Refuse(kErrNoEntry, "The entry '" + iens + "' does not exist.", file.File, iens);
    }
    return *entry;
}

// Writes a header line for each field and then its value. A 'W' header ends with the number of
// lines that follow; other fields have two lines, the external form first and the internal one
// second.
Lines Gets(RecordStore& store, const RecordList& s) {
    const DDFile file = RequireFile(store, s.Get("FILE"));
    const std::vector<DDField> fields = RequestedFields(store, file.File, s.Get("FIELDS"));
    const EntryName entry = RequireEntry(store, file, s.Get("IENS"));
    // The headers carry the entry as EntryName writes it, which may differ from the text the
    // client sent.
    const std::string iens = entry.IENS();
    Lines out{"[BEGIN_qoDATA]"};
    for (const DDField& f : fields) {
        const std::string value = store.Value(file.File, entry, f.Field);
        const std::string header = file.File + "^" + iens + "^" + f.Field;
        if (f.Type == 'W') {
            // Split would turn an empty text into one empty line and a count of 1, so an empty
            // value is handled first.
            const Lines text = value.empty() ? Lines{} : Split(value, '\n');
            out.push_back(header + "^W^" + std::to_string(text.size()));
            out.insert(out.end(), text.begin(), text.end());
        } else {
            // Both forms always: a header without them would leave its value unread.
            out.push_back(header + "^B");
            out.push_back(store.External(f, value));
            out.push_back(value);
        }
    }
    out.push_back("[END_qoDATA]");
    // The help section follows the data on request and holds only the fields that have a help
    // text.
    if (s.Get("OPTIONS").find('?') != std::string::npos) {
        out.push_back("[BEGIN_qoHELP]");
        for (const DDField& f : fields) {
            if (!f.Help.empty()) {
                out.push_back(file.File + "^" + f.Field + "^?^1");
                out.push_back(f.Help);
            }
        }
        out.push_back("[END_qoHELP]");
    }
    return out;
}

// Tells whether an IENS names an entry still to be made, such as "+1," or "?+1,5,". Only the part
// before the first comma is examined.
bool IsPlaceholder(const std::string& iens) {
    const std::string first = iens.substr(0, iens.find(','));
    // Searching backwards from position 1 gives 0 only when "+" is the first character and not the
    // second. "+1" has a prefix of one, "?+1" of two; "++1" gives 0 and is no placeholder.
    const std::size_t digits = first.rfind('+', 1) == 0 ? 1 : (first.rfind("?+", 0) == 0 ? 2 : 0);
    return digits > 0 && first.size() > digits &&
           first.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The parent part of an IENS whose first entry is a placeholder.
std::string PlaceholderParent(const std::string& iens) {
    const std::size_t comma = iens.find(',');
    // "+1,5," gives the parent "5,", and "+1," gives an empty parent, as for an entry of a file
    // that is no subfile.
    return comma == std::string::npos ? "" : iens.substr(comma + 1);
}

Problem InvalidValue(const DDFile& file, const DDField& field, const std::string& iens,
                     const std::string& value) {
    Problem p{kErrInvalidValue,
              file.File,
              iens,
              field.Field,
              {value},
              {"The value '" + value + "' for field " + field.Name + " in file " + file.Name +
               " is not valid."}};
    // The help makes a second text line, which the header counts because AppendErrors takes the
    // size of Text.
    if (!field.Help.empty()) {
        p.Text.push_back(field.Help);
    }
    return p;
}

Problem RequiredDeleted(const DDFile& file, const DDField& field, const std::string& iens) {
    return {kErrRequiredDeleted,
            file.File,
            iens,
            field.Field,
            {},
            {"A value for field " + field.Name + " is required; it cannot be deleted."}};
}

// A good value is answered with "[Data]", its internal form and its external form; a bad one with
// "[Data]", "^" and the error section.
Lines Validator(RecordStore& store, const RecordList& s) {
    const DDFile file = RequireFile(store, s.Get("FILE"));
    const DDField field = RequireField(store, file.File, s.Get("FIELD"));
    const std::string iens = s.Get("IENS");
    // A placeholder names an entry that does not exist yet, so only its parent can be checked.
    if (IsPlaceholder(iens)) {
        RequireParent(store, file, PlaceholderParent(iens));
    } else {
        RequireEntry(store, file, iens);
    }
    const std::string value = s.Get("VALUE");
    std::vector<Problem> problems;
    Lines out{"[Data]"};
    // An empty value and "@" both ask to delete the value. Where that is allowed, two empty lines
    // stand in place of the internal and external forms.
    if (value.empty() || value == "@") {
        if (field.Required) {
            problems.push_back(RequiredDeleted(file, field, iens));
        } else {
            out.insert(out.end(), {"", ""});
        }
    } else if (field.Type == 'W' || field.Type == 'M') {
        problems.push_back({kErrNotSupported,
                            file.File,
                            iens,
                            field.Field,
                            {},
                            {"Field " + field.Name + " is not validated one value at a time."}});
    } else {
        std::string internal;
        if (store.ToInternal(field, value, internal)) {
            out.push_back(internal);
            // The external form is made from the internal one, not copied from the request, so the
            // client sees the value as the store will show it.
            out.push_back(store.External(field, internal));
        } else {
            problems.push_back(InvalidValue(file, field, iens, value));
        }
    }
    // The "^" takes the place of the values before the error section. Served is given the same two
    // lines for a refusal, so both kinds of failure look alike to a reader.
    if (!problems.empty()) {
        out.push_back("^");
    }
    AppendErrors(out, problems);
    return out;
}

// One value of a filing.
struct FilingValue {
    DDFile File;
    DDField Field;
    // For a new entry this stays as sent, since its text is what ties the values of one
    // placeholder together; for an existing entry it is rewritten in the store's form.
    std::string IENS;
    std::string Internal;
};

// Who files: the connection, the name its holds are shown under, and the holds of every
// connection.
struct TFiler {
    // Shared, because the handler left on the connection in FileValues keeps its own copy.
    std::shared_ptr<TRecordLocks> Locks;
    SimConnection& Connection;
    std::string Holder;
};

// Works in two stages. The first checks all values and collects problems without writing anything;
// the second makes the new entries and stores the values in one transaction, so a filing is
// written whole or not at all.
Lines FileValues(RecordStore& store, const TFiler& filer, const SimRequest& request) {
    const std::string mode = request.Params.empty() ? std::string() : request.Params[0].Value;
    if (mode != "ADD" && mode != "EDIT") {
        Refuse(kErrBadParameter, "The filing mode '" + mode + "' is neither ADD nor EDIT.");
    }
    const RecordList values = ReadRecordList(request, 1);
    const std::string flags = request.Params.size() > 2 ? request.Params[2].Value : "";
    const bool lock = flags.find('K') != std::string::npos;
    const int connection = filer.Connection.Id();
    // A filing without the lock flag lets go of what this connection's earlier ones held.
    if (!lock) {
        // This comes before the values are read, so the earlier holds end even if this filing is
        // then refused.
        filer.Locks->Release(connection);
    }
    std::vector<FilingValue> filing;
    std::map<std::string, std::int64_t> wanted;  // placeholder number -> entry number asked for
    std::vector<Problem> problems;
    for (const auto& [subscript, value] : values.All()) {
        // The list mixes two kinds of entries: the numbers asked for new entries, under "IENs",
        // and the values to file, under plain numbers. Other subscripts are skipped.
        if (const std::optional<std::string> placeholder = AskedEntryPlaceholder(subscript)) {
            if (value.empty() || value.size() > 15 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                Refuse(kErrBadParameter,
                       "The entry number '" + value + "' asked for is not valid.");
            }
            wanted[*placeholder] = std::stoll(value);
            continue;
        }
        if (subscript.empty() || subscript.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::optional<FilerValueText> text = SplitFilerValue(value);
        if (!text) {
            Refuse(kErrBadParameter, "The value '" + value + "' is not file^field^IENS^value.");
        }
        // Braces evaluate their parts from left to right, so an unknown file is refused before the
        // field is looked up in it.
        FilingValue v{RequireFile(store, text->File), RequireField(store, text->File, text->Field),
                      std::move(text->IENS), std::move(text->Internal)};
        if (v.Field.Type == 'W' || v.Field.Type == 'M') {
            // Collected rather than thrown, so the remaining values are still checked and reported
            // in the same answer.
            problems.push_back({kErrNotSupported,
                                v.File.File,
                                v.IENS,
                                v.Field.Field,
                                {},
                                {"Field " + v.Field.Name + " cannot be filed this way."}});
            continue;
        }
        if (IsPlaceholder(v.IENS)) {
            // An edit has no use for a placeholder, and an add needs the parent to exist before an
            // entry can be made under it.
            if (mode == "EDIT") {
                Refuse(kErrNoEntry,
                       "The entry '" + v.IENS + "' does not exist: an edit files existing entries.",
                       v.File.File, v.IENS);
            }
            RequireParent(store, v.File, PlaceholderParent(v.IENS));
        } else {
            const std::optional<EntryName> named = ParseIENS(v.IENS);
            if (mode == "ADD" && named && store.EntryExists(v.File.File, *named)) {
                Refuse(kErrEntryExists,
                       "The entry '" + v.IENS + "' already exists: an add files new entries.",
                       v.File.File, v.IENS);
            }
            // An add does not get past this line: an existing entry was refused just above, and a
            // missing one is refused here. What follows therefore concerns edits only.
            const EntryName entry = RequireEntry(store, v.File, v.IENS);
            // Holds are looked up by this text, so two spellings of one entry must become the
            // same.
            v.IENS = entry.IENS();
            // Two sources can lock an entry: the store's own record of locks comes first, then the
            // holds of other connections' filings. This connection's own holds do not stop it.
            std::string lockedBy = store.LockedBy(v.File.File, entry);
            if (lockedBy.empty()) {
                lockedBy = filer.Locks->HeldByOther(v.File.File, v.IENS, connection).value_or("");
            }
            if (!lockedBy.empty()) {
                problems.push_back({kErrLocked,
                                    v.File.File,
                                    v.IENS,
                                    "",
                                    {lockedBy},
                                    {"The entry '" + v.IENS + "' is locked by " + lockedBy +
                                     "; try again later."}});
                continue;
            }
        }
        // An empty internal value deletes the field, which a required field does not allow. For
        // other fields InternalValid decides.
        if (v.Internal.empty() && v.Field.Required) {
            problems.push_back(RequiredDeleted(v.File, v.Field, v.IENS));
        } else if (!store.InternalValid(v.Field, v.Internal)) {
            problems.push_back(InvalidValue(v.File, v.Field, v.IENS, v.Internal));
        } else {
            filing.push_back(std::move(v));
        }
    }
    // A new entry needs every required field of its file.
    std::vector<std::string> placeholders;
    for (const FilingValue& v : filing) {
        // Each placeholder is kept once, in the order it first appears, which is also the order in
        // which the entries are made and answered.
        if (IsPlaceholder(v.IENS) &&
            std::find(placeholders.begin(), placeholders.end(), v.IENS) == placeholders.end()) {
            placeholders.push_back(v.IENS);
        }
    }
    for (const std::string& iens : placeholders) {
        // The placeholders were taken from filing, so the search finds one and first can be
        // dereferenced.
        const auto first = std::find_if(filing.begin(), filing.end(),
                                        [&](const FilingValue& v) { return v.IENS == iens; });
        for (const DDField& f : store.Fields(first->File.File)) {
            // A value that is empty does not count as given.
            const bool given = std::any_of(filing.begin(), filing.end(), [&](const FilingValue& v) {
                return v.IENS == iens && v.Field.Field == f.Field && !v.Internal.empty();
            });
            if (f.Required && !given) {
                problems.push_back(
                    {kErrRequiredMissing,
                     first->File.File,
                     iens,
                     f.Field,
                     {},
                     {"The new entry '" + iens + "' lacks a value for field " + f.Name + "."}});
            }
        }
    }
    Lines out{"[Data]"};
    // Returns before the transaction opens, so one bad value keeps the good ones from being
    // written as well.
    if (!problems.empty()) {
        AppendErrors(out, problems);
        return out;
    }
    SimDatabase& db = store.Database();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so no other database connection can write
    // between the checks below and the inserts. It stands outside the try block because a BEGIN
    // that fails leaves nothing to roll back.
    db.Execute("BEGIN IMMEDIATE");
    try {
        std::map<std::string, EntryName> made;
        for (const std::string& iens : placeholders) {
            const auto first = std::find_if(filing.begin(), filing.end(),
                                            [&](const FilingValue& v) { return v.IENS == iens; });
            const std::string name = iens.substr(0, iens.find(','));
            // The numbers asked for are stored under "+1", so the "?" of "?+1" is dropped for the
            // lookup, while the answer keeps the name as the client sent it.
            const std::string key = name[0] == '?' ? name.substr(1) : name;
            EntryName entry{0, PlaceholderParent(iens)};
            const auto asked = wanted.find(key);
            // The number the client asked for wins; otherwise the store gives the next one under
            // this parent.
            entry.IEN = asked != wanted.end() ? asked->second
                                              : store.NextIEN(first->File.File, entry.Parent);
            if (store.EntryExists(first->File.File, entry)) {
                // Thrown inside the try block, so entries already made by this filing are rolled
                // back too.
                throw Refusal{
                    {kErrEntryExists,
                     first->File.File,
                     iens,
                     "",
                     {},
                     {"The entry number " + std::to_string(entry.IEN) + " is already taken."}}};
            }
            store.AddEntry(first->File.File, entry);
            made[iens] = entry;
            // Tells the client which number its placeholder became: "+1^25" for entry 25.
            out.push_back(name + "^" + std::to_string(entry.IEN));
        }
        for (const FilingValue& v : filing) {
            const auto placed = made.find(v.IENS);
            // An IENS not in made belongs to an existing entry and was parsed in the first stage,
            // so it parses again here.
            const EntryName entry = placed != made.end() ? placed->second : *ParseIENS(v.IENS);
            store.SetValue(v.File.File, entry, v.Field.Field, v.Internal);
            if (lock) {
                // The hold belongs to the entry, so several fields of one entry only renew it. New
                // entries are held as well.
                filer.Locks->Hold(connection, filer.Holder, v.File.File, entry.IENS());
            }
        }
        db.Execute("COMMIT");
    } catch (...) {
        // The exception goes on after the rollback: a Refusal to Served, anything else out of the
        // procedure.
        db.Execute("ROLLBACK");
        throw;
    }
    // Watch is true just once while a connection is watched, so many filings with K leave a single
    // close handler. Without the flag it is not called at all.
    if (lock && filer.Locks->Watch(connection)) {
        // The handler holds the shared pointer, so the locks still exist when the connection
        // closes.
        filer.Connection.AtClose([locks = filer.Locks, connection] { locks->Forget(connection); });
    }
    return out;
}

Lines DDHelp(RecordStore& store, const RecordList& s) {
    const DDFile file = RequireFile(store, s.Get("FILE"));
    const DDField field = RequireField(store, file.File, s.Get("FIELD"));
    const std::string flags = s.Get("FLAGS").empty() ? "?" : s.Get("FLAGS");
    Lines out{"[BEGIN_qoHELP]"};
    if (!field.Help.empty()) {
        out.push_back(file.File + "^" + field.Field + "^?^1");
        out.push_back(field.Help);
    }
    if (flags.find("??") != std::string::npos && !field.LongHelp.empty()) {
        const Lines text = Split(field.LongHelp, '\n');
        // The long help is one text with line breaks, so its header carries the number of lines
        // that follow.
        out.push_back(file.File + "^" + field.Field + "^??^" + std::to_string(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    out.push_back("[END_qoHELP]");
    return out;
}

// Runs a procedure under the store's lock; a refusal is answered in the error section after the
// lines a reader expects first.
SimServer::Procedure Served(
    std::shared_ptr<LazyRecordStore> lazy, Lines lead,
    std::function<Lines(RecordStore&, SimConnection&, const SimRequest&)> body) {
    return [lazy, lead, body](SimConnection& connection, const SimRequest& request) {
        RecordStore& store = lazy->Get();
        // Held until the reply is built, so the checks and writes of one filing cannot mix with
        // another record procedure.
        const auto lock = store.Lock();
        try {
            return Answer(body(store, connection, request));
        } catch (const Refusal& refusal) {
            // The lines the body had gathered are lost with the exception, and lead stands in for
            // them. Only a Refusal is caught here; another exception passes on to the caller.
            Lines out = lead;
            AppendErrors(out, {refusal.What});
            return Answer(out);
        }
    };
}

}  // namespace

std::optional<std::string> RecordList::Find(const std::string& word) const {
    // Named subscripts arrive in quotes, so FILE is looked for as "FILE" with its quotes. The
    // first match wins, and a word that was not sent gives nothing.
    const std::string quoted = "\"" + word + "\"";
    for (const auto& [subscript, value] : values_) {
        if (subscript == quoted) {
            return value;
        }
    }
    return std::nullopt;
}

RecordList ReadRecordList(const SimRequest& request, std::size_t index) {
    RecordList list;
    // A parameter that was not sent gives an empty list rather than an error; the procedures then
    // refuse what they miss.
    if (index < request.Params.size()) {
        for (const auto& [subscript, value] : request.Params[index].Mult) {
            // A value of the single character \x01 stands for an empty text and is turned into one
            // here, so the procedures need not know of it.
            list.values_.emplace_back(subscript, value == "\x01" ? "" : value);
        }
    }
    return list;
}

std::optional<std::string> AskedEntryPlaceholder(const std::string& subscript) {
    const std::string head = "\"IENs\",\"";
    // The subscript "IENs","1" gives "+1". The size test requires at least one character between
    // the last two quotes, which also keeps the substr below in range.
    if (subscript.size() <= head.size() + 1 || subscript.rfind(head, 0) != 0 ||
        subscript.back() != '"') {
        return std::nullopt;
    }
    const std::string n = subscript.substr(head.size(), subscript.size() - head.size() - 1);
    // A quote inside would mean a further subscript level, which is not a placeholder number.
    if (n.find('"') != std::string::npos) {
        return std::nullopt;
    }
    return "+" + n;
}

// Cuts at the first three carets only, so the value itself may hold more: "9^.01^5,^A^B" gives the
// internal value "A^B". Fewer than three carets give nothing.
std::optional<FilerValueText> SplitFilerValue(const std::string& value) {
    FilerValueText text;
    std::string* const parts[] = {&text.File, &text.Field, &text.IENS};
    std::size_t start = 0;
    for (std::string* part : parts) {
        const std::size_t caret = value.find('^', start);
        if (caret == std::string::npos) {
            return std::nullopt;
        }
        *part = value.substr(start, caret - start);
        start = caret + 1;
    }
    text.Internal = value.substr(start);
    return text;
}

// The procedures share one lazy store and one set of locks through shared pointers, which live as
// long as a registered procedure uses them.
void RegisterRecordProcedures(SimServer& server) {
    auto lazy = std::make_shared<LazyRecordStore>(server);
    // Adapts a body that needs only its list, which is the first parameter. The filer is
    // registered without it, because its first parameter is the mode and it needs the connection.
    auto withList = [](Lines (*body)(RecordStore&, const RecordList&)) {
        return [body](RecordStore& store, SimConnection&, const SimRequest& request) {
            return body(store, ReadRecordList(request, 0));
        };
    };
    auto locks = std::make_shared<TRecordLocks>(server.Options().RecordLocks);
    auto filer = [locks, &server](RecordStore& store, SimConnection& connection,
                                  const SimRequest& request) {
        // The user is looked up at each filing, so a hold shows the name as it is then; a
        // connection without a known user is shown by number, as in "connection 7".
        const std::optional<SimUser> user = server.Users().User(connection.SignOn().DUZ);
        const std::string holder =
            user ? user->Name : "connection " + std::to_string(connection.Id());
        return FileValues(store, TFiler{locks, connection, holder}, request);
    };
    // An empty lead makes a refused listing or search answer with the error section alone.
    server.RegisterProcedure("WZD LISTER", Served(lazy, {}, withList(Lister)), SimAccess::SignedOn);
    server.RegisterProcedure("WZD FINDER", Served(lazy, {}, withList(Finder)), SimAccess::SignedOn);
    // A refusal is preceded by an empty data section, so a reader that expects one still finds it.
    server.RegisterProcedure("WZD GETS ENTRY DATA",
                             Served(lazy, {"[BEGIN_qoDATA]", "[END_qoDATA]"}, withList(Gets)),
                             SimAccess::SignedOn);
    server.RegisterProcedure("WZD VALIDATOR", Served(lazy, {"[Data]", "^"}, withList(Validator)),
                             SimAccess::SignedOn);
    server.RegisterProcedure("WZD FILER", Served(lazy, {"[Data]"}, filer), SimAccess::SignedOn);
    server.RegisterProcedure("WZD GET DD HELP",
                             Served(lazy, {"[BEGIN_qoHELP]", "[END_qoHELP]"}, withList(DDHelp)),
                             SimAccess::SignedOn);
}

}  // namespace kestrine::sim
