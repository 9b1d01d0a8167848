/*
 * Keeps the display's layout as separate text values under kLayoutKey in the current user's
 * settings store. SaveLayout stores the version and column set beside the layout, and LoadLayout
 * compares both before it reads anything else, then checks each part by itself, so a bad value
 * costs only its own part. Lists of numbers pass through Numbers on the way out and ReadNumbers on
 * the way in. Saving, loading and forgetting share the value names, so a new value must be added
 * to all three.
 */
#include "orders/display_layout.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "orders/display_logic.h"
#include "platform/registry_store.h"

namespace kestrine {
namespace {

// Beyond this, a saved size or place is garbage rather than a screen.
constexpr int kMaxCoordinate = 100000;
constexpr int kMaxColumnWidth = 5000;

// Renaming one of these orphans what is already saved under the old name, which ForgetLayout would
// then no longer delete.
constexpr const char* kVersionValue = "Version";
constexpr const char* kColumnSetValue = "ColumnSet";
constexpr const char* kGeometryValue = "Geometry";
constexpr const char* kOrderColumnsValue = "OrderColumns";
constexpr const char* kOrderWidthsValue = "OrderWidths";
constexpr const char* kItemColumnsValue = "ItemColumns";
constexpr const char* kItemWidthsValue = "ItemWidths";
constexpr const char* kSortValue = "Sort";
constexpr const char* kExportFolderValue = "ExportFolder";
// Custom1 belongs to CustomChoices[0] and so on; this array's size drives the loops over
// CustomChoices, so the two must stay equally long.
constexpr std::array<const char*, 3> kCustomValues = {"Custom1", "Custom2", "Custom3"};

std::optional<std::string> Read(const char* name) {
    return registry_store::ReadValue(RegistryRoot::CurrentUser, kLayoutKey, name);
}

// Comma-separated whole numbers, each in [least, most]; nothing when any does not read.
std::optional<std::vector<int>> ReadNumbers(const std::optional<std::string>& text, int least,
                                            int most) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::vector<int> numbers;
    std::string_view rest = *text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        int value = 0;
        // from_chars takes no leading blank or plus sign and stops at the first character that
        // does not fit, so the end check is what turns away "12x". An empty field, as in "3,,5" or
        // after a last comma, also voids the whole list.
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
            value < least || value > most) {
            return std::nullopt;
        }
        numbers.push_back(value);
        if (comma == std::string_view::npos) {
            return numbers;
        }
        rest.remove_prefix(comma + 1);
    }
}

// The inverse of ReadNumbers, except that an empty list gives an empty text, which reads back as
// nothing.
std::string Numbers(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        text += (i ? "," : "") + std::to_string(numbers[i]);
    }
    return text;
}

// A grid's order must arrange exactly its columns, and give each a width.
std::optional<TGridLayout> ReadGrid(const char* orderValue, const char* widthsValue, int columns) {
    const auto order = ReadNumbers(Read(orderValue), 0, columns - 1);
    const auto widths = ReadNumbers(Read(widthsValue), 0, kMaxColumnWidth);
    if (!order || !widths || static_cast<int>(order->size()) != columns ||
        static_cast<int>(widths->size()) != columns) {
        return std::nullopt;
    }
    // Once sorted, a full arrangement must read 0, 1, 2 and so on. For three columns "2,0,1"
    // passes, while "0,0,2" has a 0 at place 1 and is refused, so no column is lost or shown
    // twice.
    std::vector<int> sorted = *order;
    std::sort(sorted.begin(), sorted.end());
    for (int c = 0; c < columns; ++c) {
        if (sorted[static_cast<std::size_t>(c)] != c) {
            return std::nullopt;
        }
    }
    return TGridLayout{*order, *widths};
}

void Write(const char* name, const std::string& data) {
    registry_store::WriteValue(RegistryRoot::CurrentUser, kLayoutKey, name, data);
}

// A grid without a layout has both its values deleted, so that an arrangement saved earlier does
// not come back at the next load.
void WriteGrid(const char* orderValue, const char* widthsValue,
               const std::optional<TGridLayout>& grid) {
    if (grid) {
        Write(orderValue, Numbers(grid->Order));
        Write(widthsValue, Numbers(grid->Widths));
    } else {
        registry_store::DeleteValue(RegistryRoot::CurrentUser, kLayoutKey, orderValue);
        registry_store::DeleteValue(RegistryRoot::CurrentUser, kLayoutKey, widthsValue);
    }
}

}  // namespace

// Each heading follows a bar and a slash divides the grids, as in "2|A|B/1|C". Adding, renaming or
// moving a column changes the text, which matters because orders and widths are saved by column
// index.
std::string LayoutColumnSet() {
    std::string set = std::to_string(kOrderColumns);
    for (const TDisplayColumn& column : OrderColumns()) {
        set += std::string("|") + column.Heading;
    }
    set += "/" + std::to_string(kItemColumns);
    for (const TDisplayColumn& column : ItemColumns()) {
        set += std::string("|") + column.Heading;
    }
    return set;
}

TDisplayLayout LoadLayout() {
    TDisplayLayout layout;
    // An optional without a value compares unequal to any text, so a missing version or column set
    // ends here as well.
    if (Read(kVersionValue) != std::to_string(kLayoutVersion) ||
        Read(kColumnSetValue) != LayoutColumnSet()) {
        return layout;
    }
    // Left and top may be negative, but width and height must be above zero; otherwise HasGeometry
    // stays false and the four numbers stay 0.
    if (const auto geometry = ReadNumbers(Read(kGeometryValue), -kMaxCoordinate, kMaxCoordinate);
        geometry && geometry->size() == 4 && (*geometry)[2] > 0 && (*geometry)[3] > 0) {
        layout.HasGeometry = true;
        layout.Left = (*geometry)[0];
        layout.Top = (*geometry)[1];
        layout.Width = (*geometry)[2];
        layout.Height = (*geometry)[3];
    }
    layout.Orders = ReadGrid(kOrderColumnsValue, kOrderWidthsValue, kOrderColumns);
    layout.Items = ReadGrid(kItemColumnsValue, kItemWidthsValue, kItemColumns);
    // ReadNumbers holds both numbers to one range, so the direction is limited to 0 or 1
    // separately; a refused value leaves SortColumn at -1.
    if (const auto sort = ReadNumbers(Read(kSortValue), 0, kOrderColumns - 1);
        sort && sort->size() == 2 && (*sort)[1] <= 1) {
        layout.SortColumn = (*sort)[0];
        layout.SortDescending = (*sort)[1] == 1;
    }
    layout.ExportFolder = Read(kExportFolderValue).value_or("");
    for (std::size_t i = 0; i < kCustomValues.size(); ++i) {
        layout.CustomChoices[i] = Read(kCustomValues[i]).value_or("");
    }
    return layout;
}

void SaveLayout(const TDisplayLayout& layout) {
    Write(kVersionValue, std::to_string(kLayoutVersion));
    Write(kColumnSetValue, LayoutColumnSet());
    if (layout.HasGeometry) {
        Write(kGeometryValue, Numbers({layout.Left, layout.Top, layout.Width, layout.Height}));
    }
    WriteGrid(kOrderColumnsValue, kOrderWidthsValue, layout.Orders);
    WriteGrid(kItemColumnsValue, kItemWidthsValue, layout.Items);
    // With no sort the old value is removed, as LoadLayout would otherwise restore it.
    if (layout.SortColumn >= 0) {
        Write(kSortValue, Numbers({layout.SortColumn, layout.SortDescending ? 1 : 0}));
    } else {
        registry_store::DeleteValue(RegistryRoot::CurrentUser, kLayoutKey, kSortValue);
    }
    Write(kExportFolderValue, layout.ExportFolder);
    for (std::size_t i = 0; i < kCustomValues.size(); ++i) {
        Write(kCustomValues[i], layout.CustomChoices[i]);
    }
}

// Deletes value by value rather than the key, so anything else stored under the key stays.
void ForgetLayout() {
    for (const char* name :
         {kVersionValue, kColumnSetValue, kGeometryValue, kOrderColumnsValue, kOrderWidthsValue,
          kItemColumnsValue, kItemWidthsValue, kSortValue, kExportFolderValue}) {
        registry_store::DeleteValue(RegistryRoot::CurrentUser, kLayoutKey, name);
    }
    for (const char* name : kCustomValues) {
        registry_store::DeleteValue(RegistryRoot::CurrentUser, kLayoutKey, name);
    }
}

}  // namespace kestrine
