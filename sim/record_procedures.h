#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_request.h"

namespace kestrine::sim {

class SimServer;

// The data-access procedures over the record store of the data file, for a signed-on
// connection. Each takes a list parameter with quoted subscripts ("FILE", "FIELDS", ...) and
// answers with the sections the access components read; problems go in the error section
// (number^text lines^file^IENS^field^parameter lines, then the parameter and text lines):
//   "WZD LISTER"           entries in index order, a part at a time (MAX; FROM and FROM,IEN
//                          continue; PART; XREF; SCREEN "I Y=n"; flags I B P Q; options WID IX)
//   "WZD FINDER"           entries whose index value begins with (or equals) VALUE
//   "WZD GETS ENTRY DATA"  the fields of one entry, external and internal, with their help
//   "WZD VALIDATOR"        a typed value's internal and external form, or "^" and the error
//   "WZD FILER"            literal ADD (new entries only) or EDIT (existing entries only), the
//                          values "file^field^IENS^internal" under 1, 2, ..., and literal flags
//                          (K: the entries filed stay this connection's until it files without
//                          K, disconnects or SimRecordLocks::HoldMs pass; an entry another
//                          connection holds is refused); all or nothing, new entries' numbers
//                          reported as placeholder^IEN
//   "WZD GET DD HELP"      a field's help ("?" short, "??" also the long text)
void RegisterRecordProcedures(SimServer& server);

// The list parameter of a data-access request as the procedures read it: (subscript, value)
// in wire order, a value sent as chr(1), the wire's empty value, read as "".
class RecordList {
  public:
    // The value under the quoted subscript "WORD"; the first one when it comes twice.
    std::optional<std::string> Find(const std::string& word) const;
    std::string Get(const std::string& word) const { return Find(word).value_or(""); }
    const std::vector<std::pair<std::string, std::string>>& All() const { return values_; }

  private:
    friend RecordList ReadRecordList(const SimRequest& request, std::size_t index);
    std::vector<std::pair<std::string, std::string>> values_;
};

// The list of parameter index; empty when the request has no such parameter.
RecordList ReadRecordList(const SimRequest& request, std::size_t index);

// The placeholder ("+n") whose entry number the filer subscript "IENs","n" asks for; nothing
// for any other subscript.
std::optional<std::string> AskedEntryPlaceholder(const std::string& subscript);

// A value for the filer, file^field^IENS^internal: the internal value keeps any further "^".
struct FilerValueText {
    std::string File;
    std::string Field;
    std::string IENS;
    std::string Internal;
};
// Nothing for a value of fewer than four pieces.
std::optional<FilerValueText> SplitFilerValue(const std::string& value);

// Error numbers the procedures answer with.
inline constexpr const char* kErrNoFile = "401";
inline constexpr const char* kErrNoField = "501";
inline constexpr const char* kErrNoEntry = "601";
inline constexpr const char* kErrInvalidValue = "701";
inline constexpr const char* kErrRequiredDeleted = "712";
inline constexpr const char* kErrRequiredMissing = "311";
inline constexpr const char* kErrLocked = "110";
inline constexpr const char* kErrEntryExists = "740";
inline constexpr const char* kErrNoIndex = "202";
inline constexpr const char* kErrBadParameter = "301";
inline constexpr const char* kErrNotSupported = "8095";

}  // namespace kestrine::sim
