#pragma once

#include "orders/workbook_writer.h"

namespace kestrine {

// The detail display's own settings of the current user, kept in the settings store beside the
// user's other settings.
inline constexpr const char* kDisplaySettingsKey = "Software\\Orvane\\Kestrine\\Display";
inline constexpr const char* kExportKindValue = "ExportKind";           // "csv" or "xlsx"
inline constexpr const char* kByteOrderMarkValue = "CsvByteOrderMark";  // "0" turns it off

// The kind the export's folder dialog offers first: the last one chosen, CSV at first.
TExportKind StoredExportKind();
void StoreExportKind(TExportKind kind);
// Whether the window's CSV begins with a UTF-8 byte-order mark: yes unless the setting is "0".
bool CsvByteOrderMark();

}  // namespace kestrine
