// The simulator's scenario file on any text: every line but blank and "#" lines gives one fault
// line, in order, until the first it cannot read, which is named by its number. A fault line
// read holds the line's first piece as its procedure and all after the fourth "^" as its text,
// no count below -1 and no negative delay, and written out again it reads the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sim/faults.h"

using kestrine::sim::ParseFaultLine;
using kestrine::sim::SimFault;
using kestrine::sim::SimFaultLine;

namespace {

const char* KindName(SimFault::Kind kind) {
    switch (kind) {
        case SimFault::Kind::None:
            return "NONE";
        case SimFault::Kind::U411:
            return "u411";
        case SimFault::Kind::MError:
            return "MError";
        case SimFault::Kind::SecuritySegment:
            return "SECURITY";
        case SimFault::Kind::CloseMidReply:
            return "close";
        case SimFault::Kind::NeverAnswer:
            return "NEVER";
        case SimFault::Kind::Delay:
            return "DELAY";
        case SimFault::Kind::ConnectAnswer:
            return "ANSWER";
    }
    std::abort();
}

bool Same(const SimFaultLine& a, const SimFaultLine& b) {
    return a.Procedure == b.Procedure && a.Refuse == b.Refuse && a.Fault.What == b.Fault.What &&
           a.Fault.Count == b.Fault.Count && a.Fault.DelayMs == b.Fault.DelayMs &&
           a.Fault.Text == b.Fault.Text;
}

// The pieces of a line as the format states them: four "^"-ended pieces at most, then the rest.
std::vector<std::string> FormatPieces(const std::string& line) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (pieces.size() < 4) {
        const std::size_t caret = line.find('^', from);
        if (caret == std::string::npos) {
            break;
        }
        pieces.push_back(line.substr(from, caret - from));
        from = caret + 1;
    }
    pieces.push_back(line.substr(from));
    pieces.resize(5);
    return pieces;
}

void Check(const std::string& line, const SimFaultLine& read) {
    const std::vector<std::string> pieces = FormatPieces(line);
    if (read.Procedure != pieces[0] || read.Fault.Text != pieces[4] || read.Fault.Count < -1 ||
        read.Fault.DelayMs < 0) {
        std::abort();
    }
    const std::string again = read.Procedure + "^" +
                              (read.Refuse ? "refuse" : KindName(read.Fault.What)) + "^" +
                              std::to_string(read.Fault.Count) + "^" +
                              std::to_string(read.Fault.DelayMs) + "^" + read.Fault.Text;
    if (!Same(ParseFaultLine(again), read)) {
        std::abort();
    }
}

const std::string& ScenarioPath() {
    static const std::string path = kestrine::fuzz::ScratchFolder() / "scenario.txt";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(ScenarioPath(), std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::abort();
        }
    }

    // The lines a reader should see, with the number of each.
    std::vector<std::pair<int, std::string>> lines;
    int number = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t eol = text.find('\n', from);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        std::string line = text.substr(from, eol - from);
        from = eol + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            lines.emplace_back(number, std::move(line));
        }
    }

    std::size_t applied = 0;
    try {
        kestrine::sim::ReadScenario(ScenarioPath(), [&](const SimFaultLine& read) {
            if (applied >= lines.size()) {
                std::abort();
            }
            Check(lines[applied].second, read);
            ++applied;
        });
    } catch (const std::runtime_error& e) {
        // Refused at the first line it could not read, and that line is named.
        if (applied >= lines.size()) {
            std::abort();
        }
        const std::string named = " line " + std::to_string(lines[applied].first) + ": ";
        if (std::string(e.what()).find(named) == std::string::npos) {
            std::abort();
        }
        try {
            (void)ParseFaultLine(lines[applied].second);
        } catch (const std::invalid_argument&) {
            return 0;
        }
        std::abort();
    }
    if (applied != lines.size()) {
        std::abort();
    }
    return 0;
}
