#include "cli/order_commands.h"

#include <algorithm>
#include <ostream>

#include "broker/carrowin.h"
#include "cli/options.h"
#include "cli/program.h"
#include "cli/session.h"
#include "grid/csv_writer.h"
#include "grid/grid_model.h"
#include "grid/sorting.h"
#include "orders/display_logic.h"

namespace kestrine::cli {
namespace {

// The window's message as the terminal interface shows message boxes.
void ShowMessage(std::ostream& err, const TDisplayMessage& message) {
    err << "kestrine-cli: " << message.Caption << ": " << message.Text << "\n";
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool SameHeading(const std::string& a, const std::string& b) {
    const std::string x = LowerAToZ(Trimmed(a));
    const std::string y = LowerAToZ(Trimmed(b));
    return !x.empty() && x == y;
}

// A grid of the result lines under the headings, one row per line.
template <typename Cells>
TGridModel ResultGrid(const std::vector<std::string>& headings,
                      const std::vector<std::string>& lines, Cells cellsOf) {
    TGridModel model(static_cast<int>(headings.size()), static_cast<int>(lines.size()) + 1);
    model.SetFixedCols(0);
    model.SetRowCells(0, headings);
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        cellsOf(lines[i], cells);
        model.SetRowCells(static_cast<int>(i) + 1, cells);
    }
    return model;
}

// The column and direction --sort asks for; no column (-1) without it.
struct TSortRequest {
    int Column = -1;
    bool Descending = false;
    TSortStyle Style = ssNormal;
};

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
    request.Style = columns[static_cast<std::size_t>(request.Column)].Sort;
    return true;
}

// --csv and --csv-raw name one target between them.
bool CsvRequestValid(const TParsedArguments& parsed, const std::string& command,
                     std::ostream& err) {
    if (parsed.Has("--csv") && parsed.Has("--csv-raw")) {
        err << "kestrine-cli: --csv and --csv-raw cannot be given together (see kestrine-cli "
            << command << " --help)\n";
        return false;
    }
    return true;
}

// Sorted as asked, then written where asked. Returns the exit status.
int Output(TGridModel& model, const TParsedArguments& parsed, const TSortRequest& sort,
           const TDateForm& dates, std::ostream& out, std::ostream& err) {
    if (sort.Column >= 0) {
        SortRows(model, sort.Column, sort.Style, sort.Descending, dates);
    }
    const bool raw = parsed.Has("--csv-raw");
    if (!raw && !parsed.Has("--csv")) {
        WriteRows(model, out);
        out.flush();
        return kExitOk;
    }
    // --csv is meant for a spreadsheet, where a server's text must not run as a formula.
    const TCsvCells cells = raw ? TCsvCells::AsTheyAre : TCsvCells::FormulasGuarded;
    const std::string target = parsed.Value(raw ? "--csv-raw" : "--csv");
    try {
        if (target == "-") {
            WriteCSV(model, out, cells);
        } else {
            WriteCSVFile(model, target, cells);
        }
    } catch (const std::ios_base::failure& e) {
        const std::string name = target == "-" ? "standard output" : "'" + target + "'";
        err << "kestrine-cli: cannot write " << name << ": " << e.code().message() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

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

TDateSerial ParseIsoDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return kZeroDate;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return kZeroDate;
        }
    }
    return EncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                      std::stoi(text.substr(8, 2)));
}

bool ParseSortSpec(const std::string& spec, const std::vector<std::string>& headings, int& column,
                   bool& descending, std::string& error) {
    std::string name = spec;
    descending = false;
    const std::size_t colon = spec.rfind(':');
    if (colon != std::string::npos) {
        const std::string direction = LowerAToZ(spec.substr(colon + 1));
        if (direction == "desc" || direction == "asc") {
            descending = direction == "desc";
            name = spec.substr(0, colon);
        }
    }
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() < 4) {
        column = std::stoi(name);
        if (column < static_cast<int>(headings.size())) {
            return true;
        }
    }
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

void WriteRows(const TGridModel& model, std::ostream& out) {
    std::string line;
    for (int r = 0; r < model.RowCount(); ++r) {
        line.clear();
        for (int c = 0; c < model.ColCount(); ++c) {
            if (c > 0) {
                line += '\t';
            }
            std::string_view cell = model.CellView(c, r);
            for (char ch : cell) {
                line += ch == '\t' ? ' ' : ch;
            }
        }
        line += '\n';
        out << line;
    }
}

int RunOrders(const TParsedArguments& parsed, std::ostream& out, std::ostream& err,
              TTerminal& terminal, const TDateLocale& locale) {
    TConnectionOptions connection;
    std::string error;
    if (!ConnectionFromArguments(parsed, connection, error)) {
        err << "kestrine-cli: " << error << " (see kestrine-cli orders --help)\n";
        return kExitUsage;
    }
    if (parsed.Switches.count("--custom-list")) {
        TCliSession session(connection, err, terminal);
        return session.Open() ? CustomList(session, out) : kExitFailed;
    }

    // The display's checks, in its order and with its texts.
    std::string begInternal;
    std::string endInternal;
    TDateSerial beg = kZeroDate;
    TDateSerial end = kZeroDate;
    for (const char* option : {"--from", "--to"}) {
        if (!parsed.Has(option)) {
            continue;
        }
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
        for (std::size_t i = 0; i < customs->second.size(); ++i) {
            const TCustomChoice choice = SplitCustomChoice(customs->second[i]);
            customHeadings[i] = choice.Heading;
            customValues[i] = choice.Value;
        }
    }
    const std::vector<std::string> headings = OrderHeadings(customHeadings);
    TSortRequest sort;
    if (!SortRequestOf(parsed, headings, OrderColumns(), "orders", sort, err)) {
        return kExitUsage;
    }
    if (!CsvRequestValid(parsed, "orders", err)) {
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
        session.WarnUnsendable("custom choice " + std::to_string(i + 1), customValues[i]);
    }
    PrepareOrderQuery(session.Broker(), begInternal, endInternal, customValues);
    if (connection.TimeLimitGiven) {
        session.Broker().SetRPCTimeLimit(connection.TimeLimit);
    }
    if (!session.Call()) {
        return kExitFailed;
    }
    const std::vector<std::string>& lines = session.Broker().Results();
    TGridModel model = ResultGrid(headings, lines, [&](const std::string& line, auto& cells) {
        OrderCells(line, locale, cells);
    });
    err << "Total Records Found : " << lines.size() << "\n";
    return Output(model, parsed, sort, locale, out, err);
}

int RunItems(const TParsedArguments& parsed, std::ostream& out, std::ostream& err,
             TTerminal& terminal) {
    TConnectionOptions connection;
    std::string error;
    if (!ConnectionFromArguments(parsed, connection, error)) {
        err << "kestrine-cli: " << error << " (see kestrine-cli items --help)\n";
        return kExitUsage;
    }
    const std::string ien = parsed.Operands.at(0);
    const std::vector<std::string> headings = ItemHeadings();
    TSortRequest sort;
    if (!SortRequestOf(parsed, headings, ItemColumns(), "items", sort, err)) {
        return kExitUsage;
    }
    if (!CsvRequestValid(parsed, "items", err)) {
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
    switch (ClassifyItemAnswer(lines)) {
        case TItemAnswer::NoData:
            ShowMessage(err, kMsgNoDataFound);
            break;
        case TItemAnswer::MoreThan80:
            ShowMessage(err, kMsgMoreThan80);
            return kExitOk;
        default:
            break;
    }
    TGridModel model = ResultGrid(
        headings, lines, [](const std::string& line, auto& cells) { ItemCells(line, cells); });
    // The item grid shows no dates.
    return Output(model, parsed, sort, TDateForm{}, out, err);
}

}  // namespace kestrine::cli
