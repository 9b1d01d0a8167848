#include "orders/workbook_writer.h"

#if KESTRINE_WORKBOOK
#include <xlsxwriter.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#if KESTRINE_WORKBOOK
#include <unistd.h>
#endif

#include "broker/codepage.h"
#include "grid/cell_text_reader.h"
#include "grid/grid_model.h"
#include "orders/display_logic.h"
#include "platform/replace_file.h"

namespace kestrine {
namespace {

// Excel's limits: a sheet's rows, and the characters of a cell.
constexpr int kMaxSheetRows = 1048576;
constexpr std::size_t kMaxCellChars = 32767;
// A column is never drawn wider than this many characters for its content.
constexpr std::size_t kMaxColumnChars = 60;
// Excel's built-in number format "m/d/yyyy", which it shows in the reader's short date format.
constexpr uint8_t kShortDateFormat = 14;

template <std::size_t N>
std::vector<TCellKind> KindsOf(const std::array<TDisplayColumn, N>& columns) {
    std::vector<TCellKind> kinds;
    for (const TDisplayColumn& column : columns) {
        const bool number =
            column.Sort == ssNumeric && std::string_view(column.Heading) != kIenHeading;
        kinds.push_back(number                      ? TCellKind::Number
                        : column.Sort == ssDateTime ? TCellKind::Date
                                                    : TCellKind::Text);
    }
    return kinds;
}

#if KESTRINE_WORKBOOK
// The characters of a UTF-8 text (its lead bytes).
std::size_t CharCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// The text as a workbook holds it: valid UTF-8 (a stray byte becomes U+FFFD, which the file's
// XML would otherwise reject), at most Excel's characters per cell.
std::string CellText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size() && chars < kMaxCellChars; ++chars) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// A plain number as the server writes one: an optional minus, digits, an optional point with
// digits. A whole number with a leading zero ("007") is a code, kept as text.
bool ReadNumber(std::string_view text, double& value, int& decimals) {
    const std::string_view unsigned_ = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
    const std::size_t point = unsigned_.find('.');
    const std::string_view whole = unsigned_.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : unsigned_.substr(point + 1);
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    if (whole.empty() || !digits(whole) || !digits(fraction) ||
        (point != std::string_view::npos && fraction.empty()) ||
        (whole.size() > 1 && whole.front() == '0' && point == std::string_view::npos)) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    decimals = static_cast<int>(fraction.size());
    return error == std::errc() && end == text.data() + text.size();
}

struct TWorkbookClose {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

// A scratch file beside the target for the library to write the workbook to; removed with the
// object.
class TScratchFile {
  public:
    explicit TScratchFile(const std::filesystem::path& target) {
        std::string pattern =
            (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            throw EFileWriteError(target.string(), errno);
        }
        ::close(fd);
        FPath = pattern;
    }
    ~TScratchFile() { ::unlink(FPath.c_str()); }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};

// A failure the library reported while the sheet was written.
struct ELibraryError {
    lxw_error Error;
};

class TSheetWriter {
  public:
    TSheetWriter(lxw_workbook* workbook, std::span<const TCellKind> kinds,
                 const TDateLocale& locale)
        : FSheet(workbook_add_worksheet(workbook, nullptr)), FKinds(kinds), FLocale(locale) {
        FBold = workbook_add_format(workbook);
        format_set_bold(FBold);
        FDate = workbook_add_format(workbook);
        format_set_num_format_index(FDate, kShortDateFormat);
        FTwoDecimals = workbook_add_format(workbook);
        format_set_num_format(FTwoDecimals, "0.00");
    }

    // The widths first: the sheet is written row after row and its columns go out before the
    // first row.
    void SetWidths(const TGridModel& model) {
        for (int c = 0; c < model.ColCount(); ++c) {
            std::size_t widest = 0;
            for (int r = 0; r < model.RowCount(); ++r) {
                widest = std::max(widest, CharCount(model.CellView(c, r)));
                if (widest >= kMaxColumnChars) {
                    break;
                }
            }
            if (Kind(c) == TCellKind::Date) {
                widest = std::max<std::size_t>(widest, 10);  // a four-digit year
            }
            const double width = static_cast<double>(std::min(widest, kMaxColumnChars) + 2);
            Check(worksheet_set_column(FSheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       width, nullptr));
        }
    }

    void WriteRows(const TGridModel& model) {
        for (int r = 0; r < model.RowCount(); ++r) {
            for (int c = 0; c < model.ColCount(); ++c) {
                WriteCell(static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                          r == 0 ? TCellKind::Text : Kind(c), model.CellView(c, r),
                          r == 0 ? FBold : nullptr);
            }
        }
        const auto lastCol = static_cast<lxw_col_t>(std::max(model.ColCount() - 1, 0));
        worksheet_freeze_panes(FSheet, 1, 0);
        Check(worksheet_autofilter(
            FSheet, 0, 0, static_cast<lxw_row_t>(std::max(model.RowCount() - 1, 0)), lastCol));
    }

  private:
    TCellKind Kind(int col) const {
        return col < static_cast<int>(FKinds.size()) ? FKinds[static_cast<std::size_t>(col)]
                                                     : TCellKind::Text;
    }

    void WriteCell(lxw_row_t row, lxw_col_t col, TCellKind kind, std::string_view text,
                   lxw_format* format) {
        if (text.empty()) {
            return;
        }
        if (kind == TCellKind::Number) {
            double value = 0;
            int decimals = 0;
            if (ReadNumber(text, value, decimals)) {
                Check(worksheet_write_number(FSheet, row, col, value,
                                             decimals == 2 ? FTwoDecimals : nullptr));
                return;
            }
        } else if (kind == TCellKind::Date) {
            // The window writes two-digit years: read them as the grid's sort does, so an
            // order of 2020 is not taken for one of 1920.
            const TDateSerial date = TextToDate(text, FLocale, RecentCenturyBase());
            if (date != kZeroDate) {
                const TCalendarDay day = DecodeDate(date);
                lxw_datetime datetime = {day.Year, day.Month, day.Day, 0, 0, 0.0};
                Check(worksheet_write_datetime(FSheet, row, col, &datetime, FDate));
                return;
            }
        }
        const std::string cell = CellText(text);
        Check(worksheet_write_string(FSheet, row, col, cell.c_str(), format));
    }

    static void Check(lxw_error error) {
        if (error != LXW_NO_ERROR) {
            throw ELibraryError{error};
        }
    }

    lxw_worksheet* FSheet;
    std::span<const TCellKind> FKinds;
    const TDateLocale& FLocale;
    lxw_format* FBold = nullptr;
    lxw_format* FDate = nullptr;
    lxw_format* FTwoDecimals = nullptr;
};

// The library's errors as the system's causes.
int CauseOf(lxw_error error) {
    switch (error) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return ENOMEM;
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            return EFBIG;
        default:
            return errno != 0 ? errno : EIO;
    }
}

#endif

}  // namespace

std::vector<TCellKind> OrderCellKinds() {
    return KindsOf(OrderColumns());
}

std::vector<TCellKind> ItemCellKinds() {
    return KindsOf(ItemColumns());
}

std::string ExportFileOf(const std::string& csvFile, TExportKind kind) {
    const std::string_view csv = ".csv";
    if (kind == TExportKind::Csv || csvFile.size() < csv.size() ||
        csvFile.compare(csvFile.size() - csv.size(), csv.size(), csv) != 0) {
        return csvFile;
    }
    return csvFile.substr(0, csvFile.size() - csv.size()) + ".xlsx";
}

void WriteWorkbookFile(const TGridModel& model, std::span<const TCellKind> kinds,
                       const TDateLocale& locale, const std::string& fileName) {
#if !KESTRINE_WORKBOOK
    // This build has no workbook library.
    static_cast<void>(model), static_cast<void>(kinds), static_cast<void>(locale);
    throw EFileWriteError(fileName, ENOSYS);
#else
    if (model.RowCount() > kMaxSheetRows) {
        throw EFileWriteError(fileName, EFBIG);
    }
    // Opened first: a target that cannot be written fails before any work.
    TReplacedFile target(fileName);
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    TScratchFile scratch(fileName);
    // The library's own temporary files stay in the folder the user chose for the data.
    std::string tmpdir = folder.empty() ? std::string(".") : folder.string();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    errno = 0;
    lxw_workbook* workbook = workbook_new_opt(scratch.Path().c_str(), &options);
    if (workbook == nullptr) {
        throw EFileWriteError(fileName, errno != 0 ? errno : ENOMEM);
    }
    std::unique_ptr<lxw_workbook, TWorkbookClose> open(workbook);
    try {
        TSheetWriter sheet(workbook, kinds, locale);
        sheet.SetWidths(model);
        sheet.WriteRows(model);
    } catch (const ELibraryError& e) {
        throw EFileWriteError(fileName, CauseOf(e.Error));
    }
    errno = 0;
    const lxw_error closed = workbook_close(open.release());
    if (closed != LXW_NO_ERROR) {
        throw EFileWriteError(fileName, CauseOf(closed));
    }
    std::ifstream in(scratch.Path(), std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        target.Write(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw EFileWriteError(fileName, EIO);
    }
    target.Commit();
#endif
}

}  // namespace kestrine
