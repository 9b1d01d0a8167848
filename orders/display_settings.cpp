/*
 * Reads and writes the current user's export choices, the file kind and the CSV byte-order mark.
 * Nothing is cached, so each call goes to the settings store.
 */
#include "orders/display_settings.h"

#include "platform/registry_store.h"

namespace kestrine {
namespace {

constexpr const char* kCsvText = "csv";
constexpr const char* kWorkbookText = "xlsx";

}  // namespace

TExportKind StoredExportKind() {
    const auto stored =
        registry_store::ReadValue(RegistryRoot::CurrentUser, kDisplaySettingsKey, kExportKindValue);
    // A missing value or any text other than "xlsx" reads as CSV.
    return stored && *stored == kWorkbookText ? TExportKind::Workbook : TExportKind::Csv;
}

void StoreExportKind(TExportKind kind) {
    registry_store::WriteValue(RegistryRoot::CurrentUser, kDisplaySettingsKey, kExportKindValue,
                               kind == TExportKind::Workbook ? kWorkbookText : kCsvText);
}

bool CsvByteOrderMark() {
    const auto stored = registry_store::ReadValue(RegistryRoot::CurrentUser, kDisplaySettingsKey,
                                                  kByteOrderMarkValue);
    // Only an exact "0" turns the mark off.
    return !stored || *stored != "0";
}

}  // namespace kestrine
