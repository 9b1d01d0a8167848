/*
 * Writes rows as tab-separated text, CSV or JSON lines, to a stream or to a file that takes the
 * new text only at Commit. Write sends a whole grid block to the stream at once, while WriteRow
 * gathers rows in FRows until there are 256 KiB of them or EndBlock or Commit sends them. WriteRow
 * copies cells that need no change straight into that space and leaves other rows to
 * WriteChangedRow. Begin has to run before the first row, through Write or WriteHeadings, as it
 * writes the byte-order mark and fixes the JSON keys.
 */
#include "cli/row_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "broker/codepage.h"
#include "grid/csv_writer.h"
#include "grid/grid_model.h"
#include "grid/short_copy.h"
#include "platform/replace_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrine::cli {
namespace {

// Whether AppendJsonString writes the text as it is between its quotes: no quote, backslash,
// control character or byte above 127; sixteen bytes at a time.
bool JsonPlain(std::string_view text) {
    const auto escaped = [](unsigned char c) {
        return c == '"' || c == '\\' || c < 0x20 || c >= 0x7F;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    if (text.size() >= 16) {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i del = _mm_set1_epi8(0x7F);
        __m128i found = _mm_setzero_si128();
        const auto scan = [&](const char* at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            // Signed, the bytes above 127 are below the blank too.
            found = _mm_or_si128(
                found,
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del))));
        };
        for (; i + 16 <= text.size(); i += 16) {
            scan(text.data() + i);
        }
        // For 20 bytes the loop loads bytes 0 to 15 and this step bytes 4 to 19, so nothing past
        // the text is read. That needs at least 16 bytes; shorter texts go through the loop below.
        if (i < text.size()) {
            scan(text.data() + text.size() - 16);  // the last sixteen, some seen already
        }
        return _mm_movemask_epi8(found) == 0;
    }
#endif
    for (; i < text.size(); ++i) {
        if (escaped(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// The pointers may belong to different buffers, which plain <= does not order reliably but
// std::less_equal does. A view with no data is never within, so a missing piece is handled as an
// empty cell from elsewhere.
bool Within(std::string_view part, std::string_view whole) {
    const std::less_equal<const char*> atMost;
    return part.data() != nullptr && atMost(whole.data(), part.data()) &&
           atMost(part.data() + part.size(), whole.data() + whole.size());
}

// Gathered rows go out once they come to this much, so a block is never held twice.
constexpr std::size_t kGatheredBytes = std::size_t{1} << 18;

}  // namespace

void WriteRows(const TGridModel& model, std::ostream& out) {
    std::string text;
    for (int r = 0; r < model.RowCount(); ++r) {
        // The row's text holds every cell: a row without a tab needs no cell looked through.
        const bool tabs = model.Row(r).AllText().find('\t') != std::string_view::npos;
        for (int c = 0; c < model.ColCount(); ++c) {
            if (c > 0) {
                text += '\t';
            }
            const std::string_view cell = model.CellView(c, r);
            // Marks where the cell starts, so that only its own tabs become blanks and the
            // separators before it stay.
            const std::size_t at = text.size();
            text.append(cell);
            if (tabs) {
                std::replace(text.begin() + static_cast<long>(at), text.end(), '\t', ' ');
            }
        }
        text += '\n';
        // Written in pieces of about 64 KiB, so a large grid is never held twice.
        if (text.size() >= (std::size_t{1} << 16) || r + 1 == model.RowCount()) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
}

// The match is exact, so "CSV" gives nothing. No text yields CsvRaw; a caller has to choose that
// format itself.
std::optional<TRowFormat> ParseRowFormat(const std::string& text) {
    if (text == "tsv") {
        return TRowFormat::Tsv;
    }
    if (text == "csv") {
        return TRowFormat::Csv;
    }
    if (text == "json") {
        return TRowFormat::Json;
    }
    return std::nullopt;
}

void AppendJsonString(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t size = Utf8SequenceLength(text, i);
            if (size == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, size));
                i += size;
            }
            continue;
        }
        ++i;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::vector<std::string> JsonKeys(const std::vector<std::string>& headings) {
    std::vector<std::string> keys;
    for (std::size_t c = 0; c < headings.size(); ++c) {
        const std::string& heading = headings[c];
        // Compares only with the headings before this one, so the first of several equal ones
        // keeps its name: "A", "", "A" give "A", "column 1", "A (column 2)".
        const bool repeated = std::find(headings.begin(), headings.begin() + static_cast<long>(c),
                                        heading) != headings.begin() + static_cast<long>(c);
        const std::string column = "column " + std::to_string(c);
        keys.push_back(heading.empty() ? column
                       : repeated      ? heading + " (" + column + ")"
                                       : heading);
    }
    return keys;
}

// A stream buffer over a file replaced whole: its failures are thrown through the stream.
class TRowOutput::TFileBuffer : public std::streambuf {
  public:
    explicit TFileBuffer(const std::string& fileName) : FFile(fileName), FBuffer(1 << 16) {
        setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
    }
    void Commit() {
        Drain();
        FFile.Commit();
    }

  protected:
    // Runs when the buffer is full: empties it, then stores the byte that did not fit. The
    // end-of-file value carries no byte and only empties it.
    int_type overflow(int_type c) override {
        Drain();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        // A write larger than the space left goes straight to the file; draining first keeps the
        // bytes in order.
        if (size > epptr() - pptr()) {
            Drain();
            FFile.Write(data, static_cast<std::size_t>(size));
            return size;
        }
        return std::streambuf::xsputn(data, size);
    }
    // A flush hands the bytes to FFile but does not replace the target, which is left to Commit.
    int sync() override {
        Drain();
        return 0;
    }

  private:
    void Drain() {
        FFile.Write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
    }

    TReplacedFile FFile;
    std::vector<char> FBuffer;
};

TRowOutput::TRowOutput(TRowFormat format, bool byteOrderMark, std::ostream& out,
                       const std::string& fileName)
    : FFormat(format), FByteOrderMark(byteOrderMark), FOut(&out) {
    if (!fileName.empty()) {
        FFile = std::make_unique<TFileBuffer>(fileName);
        FFileStream = std::make_unique<std::ostream>(FFile.get());
        // The file's own failure (naming it and its cause) comes through as it was thrown.
        FFileStream->exceptions(std::ios_base::badbit);
        FOut = FFileStream.get();
    }
}

// Defined here, where TFileBuffer is complete, because unique_ptr needs the full type to delete
// it.
TRowOutput::~TRowOutput() = default;

// Goes straight to the stream and does not send rows still gathered by WriteRow, so EndBlock has
// to come before a switch to this. Once the output has started, a block's row 0 is written as
// data.
void TRowOutput::Write(const TGridModel& block) {
    int firstRow = 0;
    if (!FStarted) {
        std::vector<std::string> headings;
        for (int c = 0; c < block.ColCount(); ++c) {
            headings.emplace_back(block.CellView(c, 0));
        }
        Begin(headings);
        // JSON carries the headings as keys, so row 0 is skipped there; the other formats write it
        // like any row.
        firstRow = FFormat == TRowFormat::Json ? 1 : 0;
    }
    // Cleared so that Check does not report a cause left by an earlier, unrelated call.
    errno = 0;
    switch (FFormat) {
        case TRowFormat::Tsv:
            WriteRows(block, *FOut);
            break;
        case TRowFormat::Csv:
        case TRowFormat::CsvRaw:
            WriteCSV(
                block, *FOut,
                FFormat == TRowFormat::Csv ? TCsvCells::FormulasGuarded : TCsvCells::AsTheyAre);
            break;
        case TRowFormat::Json:
            WriteJson(block, firstRow);
            break;
    }
    FOut->flush();
    Check();
}

// Meant to run once: a second run would append the keys again, and JSON rows written before the
// first would come out without columns.
void TRowOutput::Begin(const std::vector<std::string>& headings) {
    FStarted = true;
    if (FByteOrderMark) {
        FOut->write(kUtf8ByteOrderMark.data(), kUtf8ByteOrderMark.size());
    }
    if (FFormat == TRowFormat::Json) {
        for (const std::string& name : JsonKeys(headings)) {
            std::string key;
            AppendJsonString(name, key);
            // A heading Date is kept as "Date": with its quotes and colon, adding 7 to FKeyBytes.
            FKeys.push_back(key + ":");
            FKeyBytes += FKeys.back().size();
        }
    }
}

void TRowOutput::WriteHeadings(const std::vector<std::string>& headings) {
    Begin(headings);
    if (FFormat != TRowFormat::Json) {
        const std::vector<std::string_view> cells(headings.begin(), headings.end());
        WriteRow(cells, {});
    }
}

// For CSV this covers quoting only. The formula guard is a separate question, which WriteRow asks
// cell by cell even when the cells are known to be plain.
bool TRowOutput::Plain(std::string_view text) const {
    switch (FFormat) {
        case TRowFormat::Tsv:
            return text.find('\t') == std::string_view::npos;
        case TRowFormat::Csv:
        case TRowFormat::CsvRaw:
            return !CsvQuoted(text);
        case TRowFormat::Json:
            break;
    }
    return JsonPlain(text);
}

// Makes room without claiming it; the caller moves FUsed once a row is complete. Growing may move
// the rows, so pointers into them must be taken again, but resize keeps all the old bytes, a
// half-written row after FUsed included.
char* TRowOutput::Room(std::size_t bytes) {
    if (FUsed + bytes > FRows.size()) {
        FRows.resize(std::max({2 * FRows.size(), FUsed + bytes, kGatheredBytes}));
    }
    return FRows.data() + FUsed;
}

void TRowOutput::WriteRow(std::span<const std::string_view> cells, std::string_view text,
                          std::optional<bool> cellsPlain) {
    const bool json = FFormat == TRowFormat::Json;
    const std::size_t cols = json ? std::min(cells.size(), FKeys.size()) : cells.size();
    cells = cells.first(cols);
    if (cellsPlain && !*cellsPlain) {
        WriteChangedRow(cells);
        return;
    }
    const bool allPlain = cellsPlain.has_value();
    const bool textPlain = allPlain || Plain(text);
    // Every cell as it is, each behind its separator (its key and quote for JSON), written in
    // one pass while each is looked at: a cell the format changes drops what was written and
    // the row is written cell by cell. A cell with a word of its line after it moves as one
    // word whatever its length. Room for the row's text is asked for once; a cell that would
    // go past it (one from elsewhere, the date) asks for more.
    constexpr std::size_t kWord = 32;
    const std::less_equal<const char*> atMost;
    const char* const textEnd = text.data() + text.size();
    const std::size_t perCell = json ? 3 : 1;
    // The most a row needs besides its cells' text: a separator per cell (for JSON a comma and two
    // quotes), the keys, three bytes to open and end the row, and slack for a 32-byte copy to
    // overrun. Ten tab-separated columns give 10 + 0 + 3 + 32 = 45.
    const std::size_t frame = cols * perCell + (json ? FKeyBytes : 0) + 3 + kWord;
    std::size_t at = static_cast<std::size_t>(Room(text.size() + frame) - FRows.data());
    // Kept apart from the members, so a byte stored does not make them be read again.
    char* rows = FRows.data();
    std::size_t room = FRows.size();
    const char separator = FFormat == TRowFormat::Tsv ? '\t' : ',';
    const bool guarded = FFormat == TRowFormat::Csv;
    if (json) {
        FRows[at++] = '{';
    }
    for (std::size_t c = 0; c < cols; ++c) {
        const std::string_view cell = cells[c];
        const bool inText = Within(cell, text);
        // A cell inside the text shares the text's answer; one from elsewhere, such as the date,
        // is looked at alone. FUsed has not moved yet, so what was written of this row is simply
        // overwritten by WriteChangedRow.
        if ((!allPlain && !(inText ? textPlain : Plain(cell))) || (guarded && CsvGuarded(cell))) {
            WriteChangedRow(cells);
            return;
        }
        if (at + cell.size() + frame > room) {
            // Room counts from FUsed, so the part of this row already written is added: FUsed 100,
            // at 150, a cell of 20 and a frame of 45 ask for 115, which reaches 215.
            Room(at - FUsed + cell.size() + frame);  // at stays where it is in the rows
            rows = FRows.data();
            room = FRows.size();
        }
        char* p = rows + at;
        if (c > 0) {
            *p++ = separator;
        }
        if (json) {
            const std::string& key = FKeys[c];
            std::memcpy(p, key.data(), key.size());
            p += key.size();
            *p++ = '"';
        }
        // The 32-byte copy may read past the cell, so all 32 bytes must lie in the text. A 5-byte
        // cell still moves p by 5 only, and what follows overwrites the surplus. Near the text's
        // end, or for a cell from elsewhere, the exact size is copied.
        if (inText && atMost(cell.data() + kWord, textEnd)) {
            std::memcpy(p, cell.data(), kWord);
            if (cell.size() > kWord) {
                std::memcpy(p, cell.data(), cell.size());
            }
        } else {
            CopyShort(p, cell.data(), cell.size());
        }
        p += cell.size();
        if (json) {
            *p++ = '"';
        }
        at = static_cast<std::size_t>(p - rows);
    }
    char* p = rows + at;
    if (json) {
        *p++ = '}';
    } else if (FFormat != TRowFormat::Tsv) {
        *p++ = '\r';
    }
    *p++ = '\n';
    FUsed = static_cast<std::size_t>(p - rows);
    if (FUsed >= kGatheredBytes) {
        WriteGathered();
    }
}

// Builds the row in FLine, then appends it to the gathered rows, so it keeps its place among the
// plain ones. For JSON there must be no more cells than keys, which WriteRow has seen to.
void TRowOutput::WriteChangedRow(std::span<const std::string_view> cells) {
    FLine.clear();
    if (FFormat == TRowFormat::Json) {
        FLine += '{';
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) {
            FLine += FFormat == TRowFormat::Tsv ? '\t' : ',';
        }
        switch (FFormat) {
            case TRowFormat::Tsv: {
                const std::size_t at = FLine.size();
                FLine.append(cells[c]);
                std::replace(FLine.begin() + static_cast<long>(at), FLine.end(), '\t', ' ');
                break;
            }
            case TRowFormat::Csv:
            case TRowFormat::CsvRaw:
                AppendCsvCell(
                    cells[c],
                    FFormat == TRowFormat::Csv ? TCsvCells::FormulasGuarded : TCsvCells::AsTheyAre,
                    FLine);
                break;
            case TRowFormat::Json:
                FLine += FKeys[c];
                AppendJsonString(cells[c], FLine);
                break;
        }
    }
    FLine += FFormat == TRowFormat::Json ? "}\n" : FFormat == TRowFormat::Tsv ? "\n" : "\r\n";
    std::memcpy(Room(FLine.size()), FLine.data(), FLine.size());
    FUsed += FLine.size();
    if (FUsed >= kGatheredBytes) {
        WriteGathered();
    }
}

void TRowOutput::WriteGathered() {
    errno = 0;
    FOut->write(FRows.data(), static_cast<std::streamsize>(FUsed));
    // Emptied before the check, so rows whose write failed are not sent again by a later call.
    FUsed = 0;
    Check();
}

void TRowOutput::EndBlock() {
    WriteGathered();
    FOut->flush();
    Check();
}

void TRowOutput::Commit() {
    WriteGathered();
    errno = 0;
    FOut->flush();
    // A failed flush throws here, before the file's Commit can replace the target with incomplete
    // text.
    Check();
    if (FFile) {
        FFile->Commit();
    }
}

void TRowOutput::WriteJson(const TGridModel& block, int firstRow) {
    for (int r = firstRow; r < block.RowCount(); ++r) {
        FLine.clear();
        FLine += '{';
        // The headings given to Begin fix the columns: a wider block loses its extra cells, and a
        // narrower one leaves the last keys out.
        for (int c = 0; c < block.ColCount() && c < static_cast<int>(FKeys.size()); ++c) {
            if (c > 0) {
                FLine += ',';
            }
            FLine += FKeys[static_cast<std::size_t>(c)];
            AppendJsonString(block.CellView(c, r), FLine);
        }
        FLine += "}\n";
        FOut->write(FLine.data(), static_cast<std::streamsize>(FLine.size()));
    }
}

// A stream on a file leaves the system's cause in errno; one in memory leaves none.
void TRowOutput::Check() {
    if (!*FOut) {
        // EIO serves when errno tells nothing, so the exception carries a cause either way. This
        // relies on errno having been cleared before the writes.
        const int error = errno != 0 ? errno : EIO;
        throw std::ios_base::failure("write failed",
                                     std::error_code(error, std::generic_category()));
    }
}

}  // namespace kestrine::cli
