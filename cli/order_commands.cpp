/*
 * Runs the order and item queries of the command line, from parsed arguments to written rows and
 * an exit status. RunOrders and RunItems turn the options into requests, open a session, prepare
 * the query on its broker and make the call. Order rows that need neither sorting nor a workbook
 * pass through TStreamedOrders while the reply arrives; other replies are gathered, put into a
 * grid by ResultGrid and handed to Output, which sorts before it writes. Both ways commit a row
 * output only after its last row, and turn a stream failure into a message and kExitFailed.
 */
#include "cli/order_commands.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>

#include "broker/carrowin.h"
#include "cli/options.h"
#include "cli/order_rows.h"
#include "cli/program.h"
#include "cli/row_output.h"
#include "cli/session.h"
#include "grid/csv_writer.h"
#include "grid/grid_model.h"
#include "grid/sorting.h"
#include "orders/display_logic.h"
#include "orders/workbook_writer.h"
#include "platform/replace_file.h"

namespace kestrine::cli {
namespace {

// The window's message as the terminal interface shows message boxes.
void ShowMessage(std::ostream& err, const TDisplayMessage& message) {
    err << "kestrine-cli: " << message.Caption << ": " << message.Text << "\n";
}

// Strips spaces only, so tabs stay. A text that is empty or all spaces is answered early, since
// substr would throw for a start of npos. For "  Date " the first kept position is 2 and the last
// is 5, which gives a length of 5 - 2 + 1 = 4.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Case and outer spaces do not count. Two blank texts are not the same heading, so a blank sort
// name cannot pick a column whose heading is blank.
bool SameHeading(const std::string& a, const std::string& b) {
    const std::string x = LowerAToZ(Trimmed(a));
    const std::string y = LowerAToZ(Trimmed(b));
    return !x.empty() && x == y;
}

// A grid of the result lines under the headings, one row per line.
template <typename Cells>
TGridModel ResultGrid(const std::vector<std::string>& headings,
                      const std::vector<std::string>& lines, Cells cellsOf) {
    // Row 0 takes the headings, so the grid has one row more than there are lines and line i lands
    // in row i + 1. An empty reply still gives a grid with its heading row.
    TGridModel model(static_cast<int>(headings.size()), static_cast<int>(lines.size()) + 1);
    model.SetFixedCols(0);
    model.SetRowCells(0, headings);
    // One vector serves all lines and may still hold the previous line's cells when cellsOf is
    // called, so cellsOf has to replace the content and not add to it.
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        cellsOf(lines[i], cells);
        model.SetRowCells(static_cast<int>(i) + 1, cells);
    }
    return model;
}

// The column and direction --sort asks for; no column (-1) without it.
struct TSortRequest {
    // A negative column means no sorting: Output then leaves the rows in the order of the reply,
    // and RunOrders may stream them.
    int Column = -1;
    bool Descending = false;
    TSortStyle Style = ssNormal;
};

// True without --sort too, with the request left at its defaults. False means that the reason has
// already been written to err, so the caller only has to return kExitUsage.
template <std::size_t N>
bool SortRequestOf(const TParsedArguments& parsed, const std::vector<std::string>& headings,
                   const std::array<TDisplayColumn, N>& columns, const std::string& command,
                   TSortRequest& request, std::ostream& err) {
    if (!parsed.Has("--sort")) {
        return true;
    }
    std::string error;
    if (!ParseSortSpec(parsed.Value("--sort"), headings, request.Column, request.Descending,
                       error)) {
        err << "kestrine-cli: " << error << " (see kestrine-cli " << command << " --help)\n";
        return false;
    }
    // ParseSortSpec checks the column against headings alone, so columns must have an entry for
    // every heading, in the same order.
    request.Style = columns[static_cast<std::size_t>(request.Column)].Sort;
    return true;
}

// Where and how the rows go, as the options ask.
struct TOutputRequest {
    TRowFormat Format = TRowFormat::Tsv;
    std::string FileName;  // "" for standard output
    bool ByteOrderMark = false;
    bool Quiet = false;
    bool Workbook = false;  // an Excel workbook to FileName, in place of Format
};

// --format, --csv, --csv-raw and --xlsx choose one output between them; --bom needs a CSV.
bool OutputRequestOf(const TParsedArguments& parsed, const std::string& command,
                     TOutputRequest& request, std::ostream& err) {
    std::string problem;
    // Each option counts as 0 or 1, so --csv with --xlsx makes 2 and is refused. The branches
    // below can therefore rely on at most one of the four being there.
    const int chosen =
        static_cast<int>(parsed.Has("--format")) + static_cast<int>(parsed.Has("--csv")) +
        static_cast<int>(parsed.Has("--csv-raw")) + static_cast<int>(parsed.Has("--xlsx"));
    if (chosen > 1) {
        problem = "--format, --csv, --csv-raw and --xlsx cannot be given together";
    } else if (parsed.Has("--format")) {
        if (const std::optional<TRowFormat> format = ParseRowFormat(parsed.Value("--format"))) {
            request.Format = *format;
        } else {
            problem = "--format wants tsv, csv or json, not '" + parsed.Value("--format") + "'";
        }
    } else if (parsed.Has("--csv") || parsed.Has("--csv-raw")) {
        const bool raw = parsed.Has("--csv-raw");
        request.Format = raw ? TRowFormat::CsvRaw : TRowFormat::Csv;
        const std::string target = parsed.Value(raw ? "--csv-raw" : "--csv");
        // From here on an empty FileName stands for standard output. A value that was empty from
        // the start is refused just below, or it would pass for "-" and send the rows to standard
        // output.
        request.FileName = target == "-" ? "" : target;
        if (target.empty()) {
            problem = std::string(raw ? "--csv-raw" : "--csv") + " needs a value (FILE|-)";
        }
    } else if (parsed.Has("--xlsx")) {
        request.Workbook = true;
        request.FileName = parsed.Value("--xlsx");
        if (!KESTRINE_WORKBOOK) {
            problem = "--xlsx is not available in this build (it has no workbook library)";
        } else if (request.FileName.empty() || request.FileName == "-") {
            problem = "--xlsx needs a file (a workbook is no text for standard output)";
        }
    }
    request.ByteOrderMark = parsed.Switches.count("--bom") != 0;
    request.Quiet = parsed.Switches.count("--quiet") != 0;
    // Looked at only when nothing else was wrong, so the first problem is the one reported. Format
    // is still Tsv when no output option was given, so --bom alone is refused while --bom with
    // --format csv passes.
    if (problem.empty() && request.ByteOrderMark &&
        (request.Workbook ||
         (request.Format != TRowFormat::Csv && request.Format != TRowFormat::CsvRaw))) {
        problem = "--bom is for CSV output (--csv, --csv-raw or --format csv)";
    }
    if (!problem.empty()) {
        err << "kestrine-cli: " << problem << " (see kestrine-cli " << command << " --help)\n";
        return false;
    }
    return true;
}

void ReportWriteFailure(const TOutputRequest& request, const std::ios_base::failure& e,
                        std::ostream& err) {
    // An EFileWriteError is reported by its own text. For any other stream failure the message is
    // put together here from the target in the request and the text of the error code.
    if (dynamic_cast<const EFileWriteError*>(&e) != nullptr) {
        err << "kestrine-cli: " << e.what() << "\n";
        return;
    }
    const std::string name =
        request.FileName.empty() ? "standard output" : "'" + request.FileName + "'";
    err << "kestrine-cli: cannot write " << name << ": " << e.code().message() << "\n";
}

// Sorted as asked, then written where asked. Returns the exit status.
int Output(TGridModel& model, const TOutputRequest& request, const TSortRequest& sort,
           const std::vector<TCellKind>& kinds, const TDateLocale& dates, std::ostream& out,
           std::ostream& err) {
    // Sorting changes the model itself, so it has to come before either way of writing.
    if (sort.Column >= 0) {
        SortRows(model, sort.Column, sort.Style, sort.Descending, dates);
    }
    try {
        if (request.Workbook) {
            WriteWorkbookFile(model, kinds, dates, request.FileName);
            return kExitOk;
        }
        // Commit is reached only when Write has returned; a failure in between leaves the output
        // uncommitted and goes to the handler below.
        TRowOutput output(request.Format, request.ByteOrderMark, out, request.FileName);
        output.Write(model);
        output.Commit();
    } catch (const std::ios_base::failure& e) {
        ReportWriteFailure(request, e, err);
        return kExitFailed;
    }
    return kExitOk;
}

// Writes the rows of an order reply while it arrives: each read's lines are written as they are
// handed over and go out in a block when enough have gathered or when the server pauses, so a
// reader sees the first rows after the first block of the reply and a slow reply is never held
// back.
class TStreamedOrders : public TCallWatch, public TLineBlockSink {
  public:
    // The headings and the output are kept by reference, so both must outlive this object.
    TStreamedOrders(const std::vector<std::string>& headings, const TDateLocale& locale,
                    TRowOutput& output)
        : FHeadings(headings), FCells(locale), FOutput(output) {}

    std::size_t Rows() const { return FRows; }

    // The cells go straight from the lines' pieces to the output, as a grid of them would show.
    // A failure to write waits for Progress or Finish: thrown here it would leave the call in
    // the middle of a read.
    void Lines(std::string_view text) override {
        // After a failure all further text is dropped until the exception has been rethrown, so
        // nothing is written behind a gap and the first failure is the one kept.
        if (FFailure || text.empty()) {
            return;
        }
        try {
            WriteHeadings();
            const std::size_t rows = WriteOrderText(text, FCells, FOutput);
            // Has to be read before FRows grows. If the first text brings 10 rows, they go out at
            // once; 600 more then wait, and another 500 bring FUnsent to 1100, past kBlockRows, so
            // those go out together.
            const bool first = FRows == 0;
            FRows += rows;
            FUnsent += rows;
            if (first || FUnsent >= kBlockRows) {
                EndBlock();
            }
        } catch (...) {
            FFailure = std::current_exception();
        }
    }

    void Progress(const TCallProgress& progress) override {
        RethrowFailure();
        // The server counts as pausing when the byte count has not moved since the last call:
        // after 4096, 8192 and 8192 the third call sends what is waiting. The test of FUnsent
        // keeps a long pause from ending one empty block after another.
        const bool paused = progress.Bytes == FBytesSeen;
        FBytesSeen = progress.Bytes;
        if (paused && FUnsent > 0) {
            EndBlock();
        }
    }

    // The rows not yet sent once the reply is whole, and the heading row of a reply without any.
    void Finish() {
        // The last chance to report a failure from a Lines call that no Progress call followed;
        // without it a cut-off output would be committed as whole.
        RethrowFailure();
        WriteHeadings();
        EndBlock();
    }

  private:
    // A threshold and not a fixed size: it is compared after a whole text has been written, so a
    // block can hold more rows than this.
    static constexpr std::size_t kBlockRows = 1024;

    // Called for every text and again by Finish; the flag lets the headings through once, ahead of
    // the first row.
    void WriteHeadings() {
        if (!FHeadingsWritten) {
            FOutput.WriteHeadings(FHeadings);
            FHeadingsWritten = true;
        }
    }
    void EndBlock() {
        FOutput.EndBlock();
        FUnsent = 0;
    }
    // The exception is taken out of FFailure as it is thrown, so it is reported once and a later
    // call finds nothing to throw.
    void RethrowFailure() {
        if (FFailure) {
            std::rethrow_exception(std::exchange(FFailure, nullptr));
        }
    }

    const std::vector<std::string>& FHeadings;
    TOrderLineCells FCells;
    TRowOutput& FOutput;
    std::exception_ptr FFailure;
    // The byte count at the last Progress call, kept only to notice a pause.
    std::size_t FBytesSeen = 0;
    std::size_t FRows = 0;
    std::size_t FUnsent = 0;  // rows written since the last block went out
    bool FHeadingsWritten = false;
};

// The order query's rows written as they arrive; the record count after them.
int StreamOrders(TCliSession& session, const std::vector<std::string>& headings,
                 const TOutputRequest& request, const TDateLocale& locale, std::ostream& out,
                 std::ostream& err) {
    try {
        // The output is declared before the rows object that refers to it, so it is destroyed
        // after it.
        TRowOutput output(request.Format, request.ByteOrderMark, out, request.FileName);
        TStreamedOrders rows(headings, locale, output);
        // The same object is both the watch and the sink of the call. When the call fails, neither
        // Finish nor Commit runs and no count is shown, though blocks sent earlier may already be
        // with the reader.
        if (!session.StreamCall(rows, rows)) {
            return kExitFailed;
        }
        rows.Finish();
        output.Commit();
        if (!request.Quiet) {
            // The count goes to err so that out carries nothing but rows, and it comes after
            // Commit so that it is shown only for a complete output.
            err << "Total Records Found : " << rows.Rows() << "\n";
        }
    } catch (const std::ios_base::failure& e) {
        ReportWriteFailure(request, e, err);
        return kExitFailed;
    }
    return kExitOk;
}

// A refused context ends the command here, whereas RunOrders and RunItems go on to their query.
// The choices are written as plain lines, one for each result, without a grid or a row format.
int CustomList(TCliSession& session, std::ostream& out) {
    if (!session.CreateContext(kContextName)) {
        return kExitFailed;
    }
    PrepareCustomListQuery(session.Broker());
    if (!session.Call()) {
        return kExitFailed;
    }
    for (const std::string& line : session.Broker().Results()) {
        out << CustomChoiceText(line) << "\n";
    }
    out.flush();
    return kExitOk;
}

}  // namespace

// Answers kZeroDate for any text not shaped like YYYY-MM-DD, so the caller needs no separate error
// flag. Only the shape is checked here; the month and day go to EncodeDate as they are.
TDateSerial ParseIsoDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return kZeroDate;
    }
    // The eight positions are those beside the two dashes. Checking them first matters because
    // stoi throws on text without a number and would accept a sign or a leading space.
    // "2024-03-05" passes on as 2024, 3 and 5.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return kZeroDate;
        }
    }
    return EncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                      std::stoi(text.substr(8, 2)));
}

// Takes off a direction first, then tries the rest as a column number and last as a heading. The
// column means something only when the answer is true, since a number out of range is stored
// before it is refused.
bool ParseSortSpec(const std::string& spec, const std::vector<std::string>& headings, int& column,
                   bool& descending, std::string& error) {
    std::string name = spec;
    descending = false;
    // Only the last colon can begin a direction, and only when asc or desc follows it.
    // "Status:DESC" becomes "Status", descending, while a heading such as "Start: Stop" keeps its
    // colon and is looked up whole.
    const std::size_t colon = spec.rfind(':');
    if (colon != std::string::npos) {
        const std::string direction = LowerAToZ(spec.substr(colon + 1));
        if (direction == "desc" || direction == "asc") {
            descending = direction == "desc";
            name = spec.substr(0, colon);
        }
    }
    // At most three digits are read as a number, which keeps stoi from overflowing. With 12
    // headings "3" is column 3, counted from 0; "12" is out of range and goes on to the search
    // below, where a heading reading "12" could still match.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() < 4) {
        column = std::stoi(name);
        if (column < static_cast<int>(headings.size())) {
            return true;
        }
    }
    // The first match wins, so of two columns with the same heading the later one can be chosen
    // only by its number.
    for (std::size_t c = 0; c < headings.size(); ++c) {
        if (SameHeading(headings[c], name)) {
            column = static_cast<int>(c);
            return true;
        }
    }
    error = "--sort: no column '" + name + "'; give a heading or a number from 0 to " +
            std::to_string(headings.size() - 1);
    return false;
}

void SortRows(TGridModel& model, int column, TSortStyle style, bool descending,
              const TDateForm& dates) {
    const int keys[] = {column};
    // Held here for the whole sort, because the pass options carry only a bare pointer to the
    // reader.
    const std::shared_ptr<const TCellTextReader> reader = CellTextReader(dates);
    SortModelRows(model, 1, keys, [&](int, const TSortKeys&) {
        TSortPassOptions pass;
        pass.Style = style;
        pass.Direction = descending ? sdDescending : sdAscending;
        pass.CaseSensitive = false;
        pass.Reader = reader.get();
        pass.UnreadFirst = true;
        return pass;
    });
}

// Apart from --custom-list, every option is checked before the session is opened, so bad usage
// returns kExitUsage without a sign-on. From Open onwards a failure gives kExitFailed.
int RunOrders(const TParsedArguments& parsed, std::ostream& out, std::ostream& err,
              TTerminal& terminal, const TDateLocale& locale) {
    TConnectionOptions connection;
    std::string error;
    if (!ConnectionFromArguments(parsed, connection, error)) {
        err << "kestrine-cli: " << error << " (see kestrine-cli orders --help)\n";
        return kExitUsage;
    }
    // A query of its own: it branches off before the dates, the sorting and the output options are
    // looked at.
    if (parsed.Switches.count("--custom-list")) {
        TCliSession session(connection, err, terminal);
        return session.Open() ? CustomList(session, out) : kExitFailed;
    }

    // The display's checks, in its order and with its texts.
    std::string begInternal;
    std::string endInternal;
    // Each end of the range is kept in two forms: the text for DateOrderProblem and the query, the
    // serial for OverLimit. An end that was not given stays "" and kZeroDate.
    TDateSerial beg = kZeroDate;
    TDateSerial end = kZeroDate;
    for (const char* option : {"--from", "--to"}) {
        if (!parsed.Has(option)) {
            continue;
        }
        // Here kZeroDate can only mean an unreadable day, because an option that was not given has
        // been skipped above.
        const TDateSerial day = ParseIsoDate(parsed.Value(option));
        if (day == kZeroDate) {
            err << "kestrine-cli: " << option << " wants a day as YYYY-MM-DD, not '"
                << parsed.Value(option) << "' (see kestrine-cli orders --help)\n";
            return kExitUsage;
        }
        (std::string(option) == "--from" ? beg : end) = day;
        (std::string(option) == "--from" ? begInternal : endInternal) = InternalDateText(day);
    }
    if (const TDisplayMessage* problem = DateOrderProblem(begInternal, endInternal)) {
        ShowMessage(err, *problem);
        return kExitUsage;
    }
    if (OverLimit(beg, end)) {
        ShowMessage(err, kMsgOverLimit);
        return kExitUsage;
    }
    std::array<std::string, 3> customHeadings;
    std::array<std::string, 3> customValues;
    const auto customs = parsed.Values.find("--custom");
    if (customs != parsed.Values.end()) {
        // The arrays have three places and the index is not checked here, so the option table must
        // not let --custom be given more than three times. Places not filled stay empty.
        for (std::size_t i = 0; i < customs->second.size(); ++i) {
            const TCustomChoice choice = SplitCustomChoice(customs->second[i]);
            customHeadings[i] = choice.Heading;
            customValues[i] = choice.Value;
        }
    }
    // The headings depend on the custom choices, so they are built after those and before --sort,
    // which may name one of them.
    const std::vector<std::string> headings = OrderHeadings(customHeadings);
    TSortRequest sort;
    if (!SortRequestOf(parsed, headings, OrderColumns(), "orders", sort, err)) {
        return kExitUsage;
    }
    TOutputRequest output;
    if (!OutputRequestOf(parsed, "orders", output, err)) {
        return kExitUsage;
    }

    TCliSession session(connection, err, terminal);
    if (!session.Open()) {
        return kExitFailed;
    }
    // The display creates its context before every order query and does not look at the
    // answer; a refusal shows in the query's own failure.
    session.CreateContext(kContextName);
    for (int i = 0; i < 3; ++i) {
        // The choices are numbered from 1 in the warning, as a user counts them. It does not stop
        // the query, which is sent either way.
        session.WarnUnsendable("custom choice " + std::to_string(i + 1), customValues[i]);
    }
    PrepareOrderQuery(session.Broker(), begInternal, endInternal, customValues);
    if (connection.TimeLimitGiven) {
        session.Broker().SetRPCTimeLimit(connection.TimeLimit);
    }
    // A workbook is written whole, once its column widths are known.
    if (sort.Column < 0 && !output.Workbook) {
        // Streamed rows leave before the last one has arrived, so they can only keep the server's
        // order; a sort has to wait for the whole reply.
        return StreamOrders(session, headings, output, locale, out, err);
    }
    if (!session.Call()) {
        return kExitFailed;
    }
    const std::vector<std::string>& lines = session.Broker().Results();
    // Declared outside the lambda so that one cache lasts through all the lines of the reply.
    TDateCache dates;
    TGridModel model = ResultGrid(headings, lines, [&](const std::string& line, auto& cells) {
        OrderCells(line, locale, cells, &dates);
    });
    // Here the count comes before the rows are written, as the whole reply is already there; when
    // streaming it can only follow them.
    if (!output.Quiet) {
        err << "Total Records Found : " << lines.size() << "\n";
    }
    return Output(model, output, sort, OrderCellKinds(), locale, out, err);
}

int RunItems(const TParsedArguments& parsed, std::ostream& out, std::ostream& err,
             TTerminal& terminal) {
    TConnectionOptions connection;
    std::string error;
    if (!ConnectionFromArguments(parsed, connection, error)) {
        err << "kestrine-cli: " << error << " (see kestrine-cli items --help)\n";
        return kExitUsage;
    }
    // Relies on the argument check having asked for an operand; at() throws if there is none.
    const std::string ien = parsed.Operands.at(0);
    const std::vector<std::string> headings = ItemHeadings();
    TSortRequest sort;
    if (!SortRequestOf(parsed, headings, ItemColumns(), "items", sort, err)) {
        return kExitUsage;
    }
    TOutputRequest output;
    if (!OutputRequestOf(parsed, "items", output, err)) {
        return kExitUsage;
    }
    TCliSession session(connection, err, terminal);
    if (!session.Open()) {
        return kExitFailed;
    }
    // As in the display, the item query relies on the context the order query created: on a
    // fresh connection it is created here.
    session.CreateContext(kContextName);
    session.WarnUnsendable("the order number", ien);
    PrepareItemQuery(session.Broker(), ien);
    if (!session.Call()) {
        return kExitFailed;
    }
    const std::vector<std::string>& lines = session.Broker().Results();
    // Either answer is the server's message, not a row: a script is told by the status.
    switch (ClassifyItemAnswer(lines)) {
        case TItemAnswer::NoData:
            ShowMessage(err, kMsgNoDataFound);
            return kExitNoData;
        case TItemAnswer::MoreThan80:
            ShowMessage(err, kMsgMoreThan80);
            return kExitMoreThan80;
        default:
            break;
    }
    // Item rows always go through a grid, even without --sort, because ClassifyItemAnswer needs
    // the whole reply before any line may be taken for a row.
    TGridModel model = ResultGrid(
        headings, lines, [](const std::string& line, auto& cells) { ItemCells(line, cells); });
    // The item grid shows no dates.
    return Output(model, output, sort, ItemCellKinds(), TDateLocale{}, out, err);
}

}  // namespace kestrine::cli
