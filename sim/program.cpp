/*
 * Turns a command line into one run of the simulator and an exit code. RunProgram parses the
 * arguments into a SimProgramConfig, answers help and version first, then either writes the demo
 * data or serves until a stop signal. One table of options drives both the parser and the help, so
 * an option added there is accepted and described together. A bad command line ends with
 * kExitUsage; a standard exception while writing or serving is printed on the error stream and
 * ends with kExitFailed.
 */
#include "sim/program.h"

#include <malloc.h>
#include <pthread.h>

#include <csignal>
#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "sim/demo_data.h"
#include "sim/sim_database.h"
#include "sim/sim_server.h"
#include "sim/token_service.h"

namespace kestrine::sim {
namespace {

// A whole number from min to max, written in decimal digits only.
long long Number(const std::string& value, long long max, const std::string& what,
                 long long min = 0) {
    // The order of the tests matters. At most 18 digits fit a long long, so std::stoll cannot
    // overflow once the size is checked, and the digit test keeps out signs, spaces and trailing
    // text that std::stoll would take. With a max of 65535, "70000" passes the first three tests
    // and fails the fourth.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoll(value) > max ||
        std::stoll(value) < min) {
        // RunProgram catches this exception type and prints its text as a usage error, so the text
        // names the option, the value and the range.
        throw std::invalid_argument(what + " '" + value + "' is not a number from " +
                                    std::to_string(min) + " to " + std::to_string(max));
    }
    return std::stoll(value);
}

// Seconds in, milliseconds out. The limit of one day keeps the product at 86,400,000 or less,
// which fits an int. Zero passes, as the options that use this take it as no limit.
int Milliseconds(const std::string& value, const std::string& flag) {
    return static_cast<int>(Number(value, 24 * 3600, flag)) * 1000;
}

}  // namespace

// UsageText prints this text as it stands, without filling the lines again, so its breaks and
// columns must be right here. The extern declaration in the header gives the constant external
// linkage, which a const at namespace scope lacks by default.
const char* const kScenarioHelp =
    "A scenario file holds one fault per line (blank lines and lines starting with #\n"
    "are skipped):  PROCEDURE^KIND^COUNT^DELAY-MS^TEXT\n"
    "  PROCEDURE  a remote procedure, TCPConnect (the connect command) or #BYE#\n"
    "             (the disconnect command)\n"
    "  KIND       U411      application segment U411, no data\n"
    "             MERROR    an M error with TEXT\n"
    "             SECURITY  TEXT in the security segment, no data\n"
    "             CLOSE     half the reply, then the connection is closed\n"
    "             NEVER     no reply; the connection stays open\n"
    "             DELAY     the reply after DELAY-MS milliseconds\n"
    "             ANSWER    TEXT as the data in place of the reply\n"
    "             NONE      removes the procedure's fault\n"
    "             REFUSE    (PROCEDURE left empty) refuses connections for DELAY-MS\n"
    "                       milliseconds; 0 refuses until the server stops\n"
    "  COUNT      how many requests the fault applies to (default 1); -1: every\n"
    "             request for as long as the server runs; 0: none (the fault is\n"
    "             removed)\n"
    "  TEXT       the rest of the line, \"^\" included\n"
    "Example:  ZNV IM HERE^DELAY^3^2000\n"
    "A scenario needs no --admin; with --admin a client may set the same faults\n"
    "while the server runs (\"ZZSIM FAULT\" with the five parts as literals).\n";

// The table is built on the first call and lives until the program ends, so ParseArguments may
// keep a pointer into it. The Apply functions capture nothing and write only to the configuration
// they are given. For an option without a value they are called with an empty text.
const std::vector<SimProgramOption>& ProgramOptions() {
    static const std::vector<SimProgramOption> options = {
        {"--bind", "ADDR", "address to listen on (default 127.0.0.1; ::1 for IPv6)",
         [](SimProgramConfig& c, const std::string& v) { c.Server.BindAddress = v; }},
        {"--port", "N",
         "TCP port to listen on (default 9200; 0 takes any free port, printed at start)",
         [](SimProgramConfig& c, const std::string& v) {
             // The message uses the word given here, as in "port '70000' is not a number from 0 to
             // 65535".
             c.Server.Port = static_cast<int>(Number(v, 65535, "port"));
         }},
        {"--data", "FILE",
         "SQLite data file, created when missing (default: an empty in-memory database)",
         [](SimProgramConfig& c, const std::string& v) { c.Server.DataFile = v; }},
        {"--init-demo", nullptr,
         "write the demo data (users, divisions, contexts, purchase orders) into --data FILE\n"
         "and exit; it puts back the demo users and orders as they were first made",
         [](SimProgramConfig& c, const std::string&) { c.InitDemo = true; }},
        {"--orders", "N",
         "with --init-demo: also N orders of a busy station dated 1 January to 11 April 2021\n"
         "(default 0; at most 10000000)",
         [](SimProgramConfig& c, const std::string& v) {
             // The limit also keeps the cast to int within range.
             c.Server.DemoOrders.BusyOrders = static_cast<int>(Number(v, 10'000'000, "--orders"));
         }},
        {"--seed", "N", "with --init-demo: what the demo orders are made from (default 442)",
         [](SimProgramConfig& c, const std::string& v) {
             // Number never returns a negative value, so widening to the unsigned seed changes
             // nothing.
             c.Server.DemoOrders.Seed =
                 static_cast<std::uint64_t>(Number(v, 999'999'999'999LL, "--seed"));
         }},
        {"--sts-port", "N",
         "also serve the token service over TLS on port N (0: any free port), with the\n"
         "certificates --init-demo wrote into FILE.certs beside --data FILE",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.TokenServicePort = static_cast<int>(Number(v, 65535, "--sts-port"));
         }},
        {"--scenario", "FILE", "faults to apply from the start (format below)",
         [](SimProgramConfig& c, const std::string& v) { c.Scenario = v; }},
        {"--admin", nullptr,
         "also answer the ZZSIM procedures (echo, bulk, faults, values) that tests and the\n"
         "demo use: any caller may change the server's behaviour with them",
         [](SimProgramConfig& c, const std::string&) { c.Server.AdminProcedures = true; }},
        {"--request-timeout", "SECONDS",
         "a request begun but not finished within this is dropped with its connection\n"
         "(default 60; 0: no limit)",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.RequestTimeoutMs = Milliseconds(v, "--request-timeout");
         }},
        {"--idle-timeout", "SECONDS",
         "a connection that sends nothing, or reads nothing of a reply, for this long is\n"
         "closed (default 900; 0: no limit)",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.IdleTimeoutMs = Milliseconds(v, "--idle-timeout");
         }},
        {"--first-request-timeout", "SECONDS",
         "a connection that has not completed its first request (a client's connect\n"
         "command) this long after it was accepted is closed, so silent sockets cannot hold\n"
         "the places under --max-connections (default 10; 0: no limit)",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.FirstRequestTimeoutMs = Milliseconds(v, "--first-request-timeout");
         }},
        {"--max-connections", "N",
         "connections served at once (default 512); one more is closed at once and logged",
         [](SimProgramConfig& c, const std::string& v) {
             // The minimum of 1 refuses zero, which has no meaning as "no limit" here, unlike in
             // the option for one address.
             c.Server.MaxConnections =
                 static_cast<std::size_t>(Number(v, 100'000, "--max-connections", 1));
         }},
        {"--max-connections-per-address", "N",
         "connections served at once from one address (default 64; 0: no limit); one more\n"
         "is closed at once, and the first such refusal of an address is logged",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.MaxConnectionsPerAddress =
                 static_cast<std::size_t>(Number(v, 100'000, "--max-connections-per-address"));
         }},
        {"--signon-timeout", "SECONDS",
         "a connection that has given no right codes this long after it was accepted is\n"
         "closed (default 60; 0: no limit)",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.SignOnTimeoutMs = Milliseconds(v, "--signon-timeout");
         }},
        {"--lockout-failures", "N",
         "invalid validations of one user's access code, over every connection, within\n"
         "--lockout-seconds that lock the user out: for --lockout-seconds each validation\n"
         "of that user is answered as invalid, right codes included, and the lock-out is\n"
         "logged (default 5; 0: no lock-out); --init-demo ends the demo users' lock-outs",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.Lockout.MaxFailures = static_cast<int>(Number(v, 1000, "--lockout-failures"));
         }},
        {"--lockout-seconds", "SECONDS",
         "the window the failures are counted in and the length of a lock-out (default 600)",
         [](SimProgramConfig& c, const std::string& v) {
             // One value sets both the counting window and the length of the lock-out, so the
             // command line cannot set them apart. 600 becomes 600,000 ms for each.
             const int ms = static_cast<int>(Number(v, 24 * 3600, "--lockout-seconds", 1)) * 1000;
             c.Server.Lockout.WindowMs = ms;
             c.Server.Lockout.LockMs = ms;
         }},
        {"--record-lock-seconds", "SECONDS",
         "how long a filing with the lock flag K holds the entries it filed for its\n"
         "connection, unless that connection files without K or disconnects first (default\n"
         "300). The filer refuses in its error section an edit of an entry another\n"
         "connection holds (110), an add that names an existing entry (740) and an edit of\n"
         "an entry that does not exist (601)",
         [](SimProgramConfig& c, const std::string& v) {
             // Zero is refused, so Milliseconds is not used: TRecordLocks adds this time to the
             // moment of filing, and a hold of zero length would already be over when it is first
             // looked up.
             c.Server.RecordLocks.HoldMs =
                 static_cast<int>(Number(v, 24 * 3600, "--record-lock-seconds", 1)) * 1000;
         }},
        {"--request-memory", "MIB",
         "memory that reading one request may take, in MiB (default 256); a request that\n"
         "needs more is refused and its connection closed",
         [](SimProgramConfig& c, const std::string& v) {
             // The cast comes before the shift, so the shift from MiB to bytes is done in
             // std::size_t: 256 becomes 268,435,456. The largest value gives 2 to the power of 40,
             // which needs a 64-bit std::size_t.
             c.Server.RequestMemoryBytes =
                 static_cast<std::size_t>(Number(v, 1'048'576, "--request-memory", 1)) << 20;
         }},
        {"--total-request-memory", "MIB",
         "memory that all requests being read at once may take together, in MiB (default\n"
         "512); the request that would need more is refused and its connection closed",
         [](SimProgramConfig& c, const std::string& v) {
             c.Server.TotalRequestMemoryBytes =
                 static_cast<std::size_t>(Number(v, 1'048'576, "--total-request-memory", 1)) << 20;
         }},
        {"--verbose", nullptr,
         "print the procedure of each request on standard error (never a parameter)",
         [](SimProgramConfig& c, const std::string&) { c.Server.Verbose = true; }},
        {"--help", nullptr, "show this help and exit",
         [](SimProgramConfig& c, const std::string&) { c.Help = true; }},
        {"--version", nullptr, "show the version and exit",
         [](SimProgramConfig& c, const std::string&) { c.Version = true; }},
    };
    return options;
}

// Each option's name and value stand in a left column, and its help is filled word by word into
// the lines beside and below it.
std::string UsageText() {
    std::string text =
        "usage: orvane-sim [OPTION...]\n"
        "       orvane-sim --init-demo --data FILE\n"
        "The simulated Orvane server: serves the broker's requests on TCP until SIGINT\n"
        "or SIGTERM, answering from an SQLite data file. Once it listens it prints one\n"
        "line, \"orvane-sim listening on ADDR:PORT\". A data file without users is\n"
        "reported at start; --init-demo writes the demo users (listed in the README).\n"
        "\nOptions:\n";
    // Help words start after column 24 and a line ends at 79 characters at most, unless a single
    // word is too long; words are never split.
    constexpr std::size_t kIndent = 24;
    constexpr std::size_t kWidth = 79;
    for (const SimProgramOption& option : ProgramOptions()) {
        std::string line = std::string("  ") + option.Name;
        if (option.Value) {
            line += std::string(" ") + option.Value;
        }
        // A left part that reaches the help's column gets a line of its own. "
        // --first-request-timeout SECONDS" has 33 characters and stands alone, while "  --port N"
        // has 10 and shares its line with the help.
        if (line.size() >= kIndent) {
            text += line + "\n";
            line.clear();
        }
        // The help's words, filled into lines after the option's column.
        std::string word;
        // The loop writes a word when it meets the separator after it, so the added space is what
        // brings out the last word.
        const std::string help = std::string(option.Help) + " ";
        for (char c : help) {
            // A line break in the table counts as a space, so the breaks there do not show in the
            // output.
            if (c != ' ' && c != '\n') {
                word += c;
                continue;
            }
            // Two separators in a row leave no word between them, and would otherwise add a second
            // space.
            if (word.empty()) {
                continue;
            }
            // A line is ended only when it already holds a help word, so an overlong word does not
            // leave a blank line before it. A line of 70 characters takes a word of 8, which makes
            // 79 with the space, but not one of 9.
            if (line.size() > kIndent && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line.clear();
            }
            // A line below the column is either new or holds just the option's name, so it is
            // padded; any other line needs one space between words.
            if (line.size() < kIndent) {
                line.resize(kIndent, ' ');
            } else {
                line += ' ';
            }
            line += word;
            word.clear();
        }
        text += line + "\n";
    }
    text += "\n";
    text += kScenarioHelp;
    return text;
}

// Options apply from left to right over the defaults, so a later use of the same option replaces
// the earlier value. The whole list is parsed before anything is acted on: a bad argument is an
// error even next to --help. Rules between options, such as --init-demo needing --data, are left
// to RunProgram.
SimProgramConfig ParseArguments(const std::vector<std::string>& args) {
    SimProgramConfig config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        if (flag == "-h") {
            flag = "--help";
        }
        const SimProgramOption* found = nullptr;
        for (const SimProgramOption& option : ProgramOptions()) {
            if (flag == option.Name) {
                found = &option;
            }
        }
        // Names are compared whole, so "--port=9300" is unknown; the value has to be the next
        // argument.
        if (!found) {
            throw std::invalid_argument("unknown option '" + flag + "'");
        }
        std::string value;
        if (found->Value) {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument("option '" + flag + "' needs a value");
            }
            // Moving i past the value keeps the loop from reading it as an option.
            value = args[++i];
        }
        found->Apply(config, value);
    }
    return config;
}

namespace {

// RunProgram has already made sure that a data file is named.
int InitDemo(const SimProgramConfig& config, std::ostream& out, std::ostream& err) {
    const std::string& data = config.Server.DataFile;
    try {
        // The database object lives only inside the try block, so it is destroyed before the
        // success line is printed, and a failure to open or to write is reported in the same way.
        SimDatabase db(data);
        WriteDemoData(db, config.Server);
    } catch (const std::exception& e) {
        err << "orvane-sim: demo data not written: " << e.what() << "\n";
        return kExitFailed;
    }
    const DemoOrderOptions& orders = config.Server.DemoOrders;
    // The number of orders is the sum of the two options, not a count of rows in the file.
    out << "orvane-sim: demo data written to " << data << " (" << DemoUsers().size() << " users, "
        << orders.SpreadOrders + orders.BusyOrders << " orders)\n";
    return kExitOk;
}

// Why nobody can sign on, and how to make the demo users.
std::string NoUsersText(const std::string& data) {
    // The in-memory database ends with the process, so the advice is to make a file and serve
    // that.
    if (data.empty()) {
        return "orvane-sim: no --data file: the in-memory database holds no users, so nobody can "
               "sign on.\n  Write the demo users into a file and serve it:\n"
               "    orvane-sim --init-demo --data demo.db\n"
               "    orvane-sim --data demo.db\n";
    }
    // The quotes keep a path with spaces one argument when the command is pasted into a shell.
    return "orvane-sim: the data file '" + data +
           "' holds no users, so nobody can sign on.\n  Write the demo users into it with:\n"
           "    orvane-sim --init-demo --data '" +
           data + "'\n";
}

// Everything from making the server to stopping it is in one try block, so a scenario that cannot
// be loaded or a start that throws ends with kExitFailed.
int Serve(const SimProgramConfig& config, std::ostream& out, std::ostream& err) {
    // Large request buffers come from the system and go back to it when freed, so what the
    // process takes follows the memory budgets instead of what the allocator keeps in reserve.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    // A sigset_t has no defined content until it is emptied.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the signal mask of the thread that makes it, which is why this
    // precedes the server. A stop signal that arrives during the start stays pending, and sigwait
    // then returns at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        SimServer server(config.Server);
        // Loaded before Start, so the faults are in place for the first connection.
        if (!config.Scenario.empty()) {
            server.LoadScenario(config.Scenario);
        }
        // The port really bound, which the start line needs when port 0 was asked for.
        const int bound = server.Start();
        // Both listeners up before the start lines, so a failure prints none.
        std::unique_ptr<TokenService> tokens = StartTokenService(server, config.Server);
        // Only a warning: the server goes on serving.
        if (server.Users().UserCount() == 0) {
            err << NoUsersText(config.Server.DataFile) << std::flush;
        }
        const std::string& bind = config.Server.BindAddress;
        // A colon marks an IPv6 address, which needs brackets before a port: "::1" is printed as
        // "[::1]:9200".
        const bool v6 = bind.find(':') != std::string::npos;
        const std::string host = v6 ? "[" + bind + "]" : bind;
        // std::endl flushes, so a program that reads this through a pipe sees it at once.
        out << "orvane-sim listening on " << host << ":" << bound << std::endl;
        if (tokens) {
            out << "orvane-sim token service on https://" << host << ":" << tokens->Port()
                << "/STS/RequestSecurityToken" << std::endl;
        }
        // The main thread sleeps here until SIGINT or SIGTERM; which of them came makes no
        // difference.
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // The token service was started with the server, so it goes first. An exception keeps the
        // same order, since tokens is declared after server.
        tokens.reset();
        server.Stop();
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

// Help comes before version, and both come before any data file is opened or port is bound.
int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    SimProgramConfig config;
    try {
        config = ParseArguments(args);
    } catch (const std::invalid_argument& e) {
        err << "orvane-sim: " << e.what() << "\n"
            << "run 'orvane-sim --help' for the options\n";
        return kExitUsage;
    }
    if (config.Help) {
        out << UsageText();
        return kExitOk;
    }
    if (config.Version) {
        // The literals are joined at compile time, so KESTRINE_VERSION has to be a string literal.
        out << "orvane-sim " KESTRINE_VERSION "\n";
        return kExitOk;
    }
    if (config.InitDemo) {
        // Without a file the demo data would go into a database that vanishes at exit.
        if (config.Server.DataFile.empty()) {
            err << "orvane-sim: --init-demo needs --data FILE\n";
            return kExitUsage;
        }
        return InitDemo(config, out, err);
    }
    return Serve(config, out, err);
}

}  // namespace kestrine::sim
