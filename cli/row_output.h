#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {
class TGridModel;
class TReplacedFile;
}  // namespace kestrine

namespace kestrine::cli {

// How the order queries write their rows.
enum class TRowFormat {
    Tsv,     // a tab between cells (a tab inside a cell becomes a blank), the heading row first
    Csv,     // RFC 4180, formulas guarded for a spreadsheet
    CsvRaw,  // RFC 4180, every cell as it is
    Json,    // one object per line and row, keyed by the headings
};

// "tsv", "csv" or "json"; nothing for any other text.
std::optional<TRowFormat> ParseRowFormat(const std::string& text);

// The text as a JSON string, quotes included: ", \ and the control characters escaped, and each
// byte that is not part of a valid UTF-8 sequence written as U+FFFD, so the line is valid JSON
// whatever the server sent.
void AppendJsonString(std::string_view text, std::string& out);

// The grid's rows, a tab between cells (a tab inside a cell becomes a blank).
void WriteRows(const TGridModel& model, std::ostream& out);

// The keys of a JSON row: the headings, made unique: an empty heading (a custom column not
// asked for) becomes "column N" and a heading that repeats an earlier one "HEADING (column N)",
// N being the column's number from 0.
std::vector<std::string> JsonKeys(const std::vector<std::string>& headings);

// Writes the grid's rows, block after block, to a stream or to a file replaced whole. The first
// block begins with the heading row. A CSV may begin with a UTF-8 byte-order mark.
class TRowOutput {
  public:
    // To out (standard output, say); fileName not empty: to that file, replaced only by Commit.
    TRowOutput(TRowFormat format, bool byteOrderMark, std::ostream& out,
               const std::string& fileName = "");
    ~TRowOutput();
    TRowOutput(const TRowOutput&) = delete;
    TRowOutput& operator=(const TRowOutput&) = delete;

    // Writes every row of the block and flushes it, so a reader sees the rows as they come.
    // Throws std::ios_base::failure when the output fails.
    void Write(const TGridModel& block);
    // The same for rows that come without a grid: the heading row first, then the rows, each
    // written as Write writes a block's row; a block ends with EndBlock, which flushes. A cell
    // that lies within `text` (its row's line, say) is taken as plain when the text is, so a
    // row is looked through once; cellsPlain, when given, says whether every cell is plain,
    // found by the caller (see PlainUnless), and none is looked through. Throw as Write does.
    void WriteHeadings(const std::vector<std::string>& headings);
    void WriteRow(std::span<const std::string_view> cells, std::string_view text,
                  std::optional<bool> cellsPlain = std::nullopt);
    // The one byte that keeps a text from being written as it is, for a format that has one
    // (the tab, for tab-separated rows); else 0.
    char PlainUnless() const { return FFormat == TRowFormat::Tsv ? '\t' : '\0'; }
    void EndBlock();
    // Ends the output: the file takes the new text. Throws as Write does.
    void Commit();

  private:
    class TFileBuffer;

    // The byte-order mark and, for JSON, the keys.
    void Begin(const std::vector<std::string>& headings);
    void WriteJson(const TGridModel& block, int firstRow);
    // Whether the format writes the text as it is.
    bool Plain(std::string_view text) const;
    // Room for `bytes` more at the end of the rows gathered.
    char* Room(std::size_t bytes);
    // A row with a cell the format changes, cell by cell.
    void WriteChangedRow(std::span<const std::string_view> cells);
    void WriteGathered();
    void Check();

    TRowFormat FFormat;
    bool FByteOrderMark;
    std::unique_ptr<TFileBuffer> FFile;
    std::unique_ptr<std::ostream> FFileStream;
    std::ostream* FOut;
    bool FStarted = false;
    std::vector<std::string> FKeys;  // the headings as JSON strings, with their colon
    std::size_t FKeyBytes = 0;       // their bytes together
    std::string FLine;
    std::vector<char> FRows;  // rows gathered by WriteRow, bytes [0, FUsed)
    std::size_t FUsed = 0;
};

}  // namespace kestrine::cli
