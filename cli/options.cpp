#include "cli/options.h"

#include <algorithm>

namespace kestrine::cli {
namespace {

// Options that would put a code on the command line, where other users and the shell history
// could read it.
bool NamesACode(const std::string& name) {
    // Matches parts of a name, so "--verify" and "--my-passwd" both count. ParseArguments asks
    // only about names the command does not know, so a listed option containing one of these words
    // would still work.
    for (const char* word : {"access", "verify", "code", "password", "passwd"}) {
        if (name.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Compares whole names, so abbreviations such as "--time" are not found. The pointer leads into
// the command's own Options and lasts only as long as they do unchanged.
const TOptionSpec* FindOption(const TCommandSpec& command, const std::string& name) {
    for (const TOptionSpec& option : command.Options) {
        if (option.Name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Both limits are inclusive. `items 12 13` gives two operands where the most is 1, which reads
// "too many operands; 'items' takes IEN".
std::string OperandsProblem(const TCommandSpec& command, std::size_t given) {
    if (given < command.LeastOperands) {
        return command.Operands.empty() ? "" : "missing " + command.Operands;
    }
    if (given > command.MostOperands) {
        return command.MostOperands == 0
                   ? "'" + command.Name + "' takes no operands"
                   : "too many operands; '" + command.Name + "' takes " + command.Operands;
    }
    return "";
}

// How the order queries write their grid, and what they say about the file.
void AddOutputOptions(TCommandSpec& command) {
    command.Options.push_back(
        {"--format", "tsv|csv|json",
         "how the rows are written to standard output: tsv (the default) a tab\n"
         "between cells, the heading row first; csv as --csv -; json one object\n"
         "per line and row, keyed by the headings (for jq); an empty heading is\n"
         "keyed \"column N\", a repeated one \"HEADING (column N)\", N from 0"});
    command.Options.push_back(
        {"--csv", "FILE|-",
         "write the grid as CSV to FILE, or to standard output for -, for a\n"
         "spreadsheet: a cell that starts with = + - @ TAB or CR and is no plain\n"
         "number (such as -12.50) is written after an apostrophe, to show as text"});
    command.Options.push_back({"--csv-raw", "FILE|-", "the same CSV with every cell as it is"});
    command.Options.push_back(
        {"--xlsx", "FILE",
         "write the grid to FILE as an Excel workbook: costs and counts as numbers,\n"
         "dates as dates, every other cell as text (never a formula); the heading\n"
         "row bold and frozen, with an auto-filter"});
    command.Options.push_back({"--bom", "",
                               "begin the CSV with a UTF-8 byte-order mark, for spreadsheets that\n"
                               "otherwise read it in the system's code page"});
    command.Options.push_back({"--quiet", "", "no record count and no hints on standard error"});
    command.OptionsAfterOperands = true;
    command.Notes +=
        std::string(command.Notes.empty() ? "" : "\n\n") +
        "A CSV or workbook FILE is written whole or not at all: one that exists keeps its old text "
        "and\n"
        "mode when the new text cannot be written (a full disk, say). A FILE that is a\n"
        "symbolic link is written to the file the link points to; the link stays.\n"
        "\n"
        "Options may also follow the operands; \"--\" ends the options.";
}

std::vector<TCommandSpec> MakeCommands() {
    std::vector<TCommandSpec> commands;

    TCommandSpec call;
    call.Name = "call";
    call.Operands = "PROCEDURE [LITERAL ...]";
    call.Summary =
        "Connect to the server, sign on, run PROCEDURE with the literal parameters, print each\n"
        "result line and disconnect.";
    call.Options = ConnectionOptions();
    call.Options.push_back(
        {"--context", "NAME", "the application context to create before the call"});
    call.LeastOperands = 1;
    call.MostOperands = static_cast<std::size_t>(-1);
    commands.push_back(call);

    TCommandSpec orders;
    orders.Name = "orders";
    orders.Summary =
        "Fetch the purchase orders dated in a range of at most 100 days, as the detail display\n"
        "shows them (21 columns, the heading row first).";
    orders.Options = ConnectionOptions();
    orders.Options.push_back({"--from", "YYYY-MM-DD", "the beginning date"});
    orders.Options.push_back({"--to", "YYYY-MM-DD", "the ending date (the same day or later)"});
    orders.Options.push_back(
        {"--custom", "CHOICE",
         "a custom data choice as --custom-list shows it, \"HEADING - VALUE\";\n"
         "up to three, for columns 17 to 19",
         3});
    orders.Options.push_back({"--custom-list", "", "print the custom data choices and stop"});
    orders.Options.push_back(
        {"--sort", "COLUMN[:desc]", "sort by a column, given by its heading or its number from 0"});
    orders.Notes =
        "Without --sort the rows are written as they arrive. The record count and the\n"
        "server's messages go to standard error.\n"
        "\n"
        "Dates are written in the short date format of the locale (LC_TIME), as the window\n"
        "writes them. A custom column's heading is the choice's text before \"- \", so it\n"
        "keeps the blank before the hyphen, as the window's heading does: the choice\n"
        "\"REQUESTOR - REQ\" heads its column \"REQUESTOR \". --sort finds a heading whatever\n"
        "blanks surround it and whatever its letter case.";
    AddOutputOptions(orders);
    commands.push_back(orders);

    TCommandSpec items;
    items.Name = "items";
    items.Operands = "IEN";
    items.Summary =
        "Fetch the line items of one purchase order, given by its entry number (the \"IEN 442\"\n"
        "column of `orders`), as the item grid shows them (13 columns).";
    items.Options = ConnectionOptions();
    items.Options.push_back(
        {"--sort", "COLUMN[:desc]", "sort by a column, given by its heading or its number from 0"});
    items.LeastOperands = 1;
    items.MostOperands = 1;
    AddOutputOptions(items);
    items.Notes +=
        "\n\n"
        "An order without items, or with more than 80, writes nothing: the server's\n"
        "message goes to standard error and the exit status tells which (3 and 4).";
    commands.push_back(items);

    return commands;
}

}  // namespace

std::string SharedNotes(const std::string& commandName) {
    const std::string statuses =
        commandName == "items"
            ? ",\n3 the order has no items (\"No Data Found\"), 4 it has more than 80."
        : commandName.empty() ? ",\n3 `items` found no data, 4 `items` found more than 80 lines."
                              : ".";
    return "The access and verify codes are taken from the environment variables\n"
           "KESTRINE_ACCESS_CODE and KESTRINE_VERIFY_CODE, or else asked on the terminal\n"
           "without echo. They are never taken from the command line. So is plink's\n"
           "password: from KESTRINE_SSH_PASSWORD, else typed without echo.\n"
           "\n"
           "The server is --server, else KESTRINE_SERVER (HOST:PORT), else the single or\n"
           "first entry of the server list.\n"
           "\n"
           "Exit status: 0 done, 1 the connection, the sign-on or the call failed, 2 bad usage" +
           statuses;
}

// Gives the last value of a repeatable option. An option not given and one given an empty value
// both yield "", so a caller that must tell them apart asks Has first.
std::string TParsedArguments::Value(const std::string& name) const {
    const auto it = Values.find(name);
    return it == Values.end() || it->second.empty() ? std::string() : it->second.back();
}

bool TParsedArguments::Has(const std::string& name) const {
    return Values.count(name) != 0 || Switches.count(name) != 0;
}

std::vector<TOptionSpec> ConnectionOptions() {
    return {
        {"--server", "HOST:PORT",
         "the server (an IPv6 address as [ADDRESS]:PORT); without it KESTRINE_SERVER,\n"
         "else the single or first entry of the server list"},
        {"--timeout", "SECONDS", "how long each call may wait for the server (least 30)"},
        {"--division", "ID",
         "the division to work in, for a user with several; without it they are\n"
         "listed on the terminal to choose from"},
        {"--ssh", "", "through a secure tunnel of OpenSSH's ssh to the server"},
        {"--plink", "", "through a secure tunnel of PuTTY's plink (batch mode)"},
        {"--ssh-port", "PORT", "the tunnel's local port (default: the server's port)"},
        {"--ssh-user", "NAME", "the SSH user name; without it, asked on the terminal"},
        {"--ssh-hide", "", "the SSH client gets no terminal to ask anything on"},
        {"--token-sign-on", "",
         "sign on with a token from the token service, which knows the user by the\n"
         "client certificate of the settings; no codes are asked for"},
    };
}

// The table is built on the first call and not changed afterwards, so references and pointers into
// it, such as those FindCommand returns, stay good while the program runs.
const std::vector<TCommandSpec>& Commands() {
    static const std::vector<TCommandSpec> commands = MakeCommands();
    return commands;
}

// Null for an unknown name; only a caller passing a name that is surely in the table may skip the
// check, as ParseCallArguments does with "call".
const TCommandSpec* FindCommand(const std::string& name) {
    for (const TCommandSpec& command : Commands()) {
        if (command.Name == name) {
            return &command;
        }
    }
    return nullptr;
}

bool ParseArguments(const TCommandSpec& command, const std::vector<std::string>& args,
                    TParsedArguments& parsed, std::string& error) {
    parsed = TParsedArguments{};
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            if (!command.OptionsAfterOperands) {
                break;
            }
            parsed.Operands.push_back(a);
            continue;
        }
        if (a == "--help" || a == "-h") {
            parsed.Help = true;
            return true;
        }
        const std::size_t eq = a.find('=');
        const std::string name = a.rfind("--", 0) == 0 ? a.substr(0, eq) : a;
        const TOptionSpec* option = FindOption(command, name);
        if (option == nullptr) {
            if (name.find("ssh") != std::string::npos &&
                (name.find("pw") != std::string::npos || NamesACode(name))) {
                error = "the SSH password is never taken from the command line (" + name +
                        "): set KESTRINE_SSH_PASSWORD, or type it when asked";
            } else if (NamesACode(name)) {
                // Only the name: the value may be a code.
                error = "codes are never taken from the command line (" + name +
                        "): set KESTRINE_ACCESS_CODE and KESTRINE_VERIFY_CODE, or type them "
                        "when asked";
            } else {
                error = "unknown option '" + name + "'";
            }
            return false;
        }
        parsed.Given.push_back(name);
        std::string value;
        if (option->ValueName.empty()) {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            parsed.Switches.insert(name);
            continue;
        }
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = name + " needs a value (" + option->ValueName + ")";
            return false;
        }
        std::vector<std::string>& values = parsed.Values[name];
        if (static_cast<int>(values.size()) >= option->MostTimes) {
            error = option->MostTimes == 1 ? name + " is given more than once"
                                           : name + " may be given at most " +
                                                 std::to_string(option->MostTimes) + " times";
            return false;
        }
        values.push_back(value);
    }
    parsed.Operands.insert(parsed.Operands.end(), args.begin() + static_cast<long>(i), args.end());
    error = OperandsProblem(command, parsed.Operands.size());
    return error.empty();
}

std::string CommandHelp(const TCommandSpec& command) {
    std::vector<std::string> words;
    for (const TOptionSpec& option : command.Options) {
        words.push_back("[" + option.Name +
                        (option.ValueName.empty() ? "" : " " + option.ValueName) + "]" +
                        (option.MostTimes > 1 ? "..." : ""));
    }
    if (!command.Operands.empty()) {
        words.push_back(command.Operands);
    }
    // The synopsis wrapped before 100 columns, continuation lines under the first option.
    const std::string head = "usage: kestrine-cli " + command.Name;
    std::string text;
    std::string line = head;
    for (const std::string& word : words) {
        if (line.size() + 1 + word.size() > 99 && line.size() > head.size()) {
            text += line + "\n";
            line = std::string(head.size(), ' ');
        }
        line += " " + word;
    }
    text += line + "\n\n" + command.Summary + "\n\n";
    std::size_t width = 0;
    for (const TOptionSpec& option : command.Options) {
        width = std::max(width, option.Name.size() + 1 + option.ValueName.size());
    }
    for (const TOptionSpec& option : command.Options) {
        std::string head = option.Name + (option.ValueName.empty() ? "" : " " + option.ValueName);
        head.resize(width + 2, ' ');
        std::string help = option.Help;
        std::size_t at = 0;
        while ((at = help.find('\n', at)) != std::string::npos) {
            help.insert(at + 1, std::string(width + 4, ' '));
            at += 1;
        }
        text += "  " + head + help + "\n";
    }
    text += "  --help" + std::string(width - 4, ' ') + "this text\n";
    if (!command.Notes.empty()) {
        text += "\n" + command.Notes + "\n";
    }
    text += "\n" + SharedNotes(command.Name) + "\n";
    return text;
}

}  // namespace kestrine::cli
