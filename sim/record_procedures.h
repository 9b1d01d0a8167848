#pragma once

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
//   "WZD FILER"            literal ADD or EDIT, the values "file^field^IENS^internal" under
//                          1, 2, ..., and literal flags (K: refuse a record locked by someone
//                          else); all or nothing, new entries' numbers reported as placeholder^IEN
//   "WZD GET DD HELP"      a field's help ("?" short, "??" also the long text)
void RegisterRecordProcedures(SimServer& server);

// Error numbers the procedures answer with.
inline constexpr const char* kErrNoFile = "401";
inline constexpr const char* kErrNoField = "501";
inline constexpr const char* kErrNoEntry = "601";
inline constexpr const char* kErrInvalidValue = "701";
inline constexpr const char* kErrRequiredDeleted = "712";
inline constexpr const char* kErrRequiredMissing = "311";
inline constexpr const char* kErrLocked = "110";
inline constexpr const char* kErrNoIndex = "202";
inline constexpr const char* kErrBadParameter = "301";
inline constexpr const char* kErrNotSupported = "8095";

}  // namespace kestrine::sim
