/*
 * Turns fault lines of text into SimFaultLine values and keeps the active faults in a table keyed
 * by procedure. ReadScenario hands each parsed line to its caller's callback and stores nothing
 * itself; a fault becomes active only through FaultTable::Set. Take then looks a fault up and uses
 * up one of its counts, and one mutex covers both that and the changes made by Set and Clear.
 */
#include "sim/faults.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "sim/text.h"

namespace kestrine::sim {
namespace {

// At most nine digits are accepted, so the largest value, 999999999, fits an int and stoi cannot
// overflow. A sign is refused, except in the exact text "-1" where allowForever permits it.
int ParseNumber(const std::string& text, const char* what, bool allowForever) {
    if (text.empty()) {
        throw std::invalid_argument(std::string(what) + " is empty");
    }
    if (allowForever && text == "-1") {
        return -1;
    }
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument(std::string(what) + " '" + text + "' is not a number");
    }
    return std::stoi(text);
}

}  // namespace

SimFault::Kind ParseFaultKind(const std::string& name) {
    static const std::map<std::string, SimFault::Kind> kKinds = {
        {"NONE", SimFault::Kind::None},           {"U411", SimFault::Kind::U411},
        {"MERROR", SimFault::Kind::MError},       {"SECURITY", SimFault::Kind::SecuritySegment},
        {"CLOSE", SimFault::Kind::CloseMidReply}, {"NEVER", SimFault::Kind::NeverAnswer},
        {"DELAY", SimFault::Kind::Delay},         {"ANSWER", SimFault::Kind::ConnectAnswer},
    };
    const auto it = kKinds.find(UpperCase(name));
    if (it == kKinds.end()) {
        throw std::invalid_argument("unknown fault kind '" + name + "'");
    }
    return it->second;
}

SimFaultLine ParseFaultLine(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Only the first four carets split the line, so the text keeps its own:
    // "TCPConnect^ANSWER^2^^a^b" gives count 2, an empty delay (0) and the text "a^b".
    while (parts.size() < 4) {
        const std::size_t caret = line.find('^', from);
        if (caret == std::string::npos) {
            break;
        }
        parts.push_back(line.substr(from, caret - from));
        from = caret + 1;
    }
    parts.push_back(line.substr(from));
    // Pads a short line with empty parts, so the indexes up to 4 below are valid.
    parts.resize(5);

    SimFaultLine result;
    result.Procedure = parts[0];
    if (UpperCase(parts[1]) == "REFUSE") {
        // Fault.What stays None here, so a caller must test Refuse before passing Fault to Set,
        // which would take None as a removal.
        result.Refuse = true;
    } else {
        if (result.Procedure.empty()) {
            throw std::invalid_argument("no procedure named");
        }
        result.Fault.What = ParseFaultKind(parts[1]);
    }
    result.Fault.Count = parts[2].empty() ? 1 : ParseNumber(parts[2], "count", true);
    result.Fault.DelayMs = parts[3].empty() ? 0 : ParseNumber(parts[3], "delay", false);
    result.Fault.Text = parts[4];
    return result;
}

void FaultTable::Set(const std::string& procedure, SimFault fault) {
    std::lock_guard lock(mutex_);
    if (fault.What == SimFault::Kind::None || fault.Count == 0) {
        faults_.erase(procedure);
    } else {
        faults_[procedure] = std::move(fault);
    }
}

void FaultTable::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

bool FaultTable::Take(const std::string& procedure, SimFault& fault) {
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(procedure);
    if (it == faults_.end()) {
        return false;
    }
    // Copied before the countdown, because the erase below destroys the entry. With a count of 2,
    // two calls succeed and the third returns false; -1 is not above zero, so it is never
    // decremented.
    fault = it->second;
    if (it->second.Count > 0 && --it->second.Count == 0) {
        faults_.erase(it);
    }
    return true;
}

void ReadScenario(const std::string& path, const std::function<void(const SimFaultLine&)>& apply) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("orvane-sim cannot read scenario file '" + path + "'");
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count too, so the number in an error is the line's real place in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SimFaultLine parsed;
        try {
            parsed = ParseFaultLine(line);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("orvane-sim: scenario file '" + path + "' line " +
                                     std::to_string(number) + ": " + e.what());
        }
        // Outside the try, so an exception from apply passes through without the file and line.
        // Lines before a bad one have already been applied.
        apply(parsed);
    }
}

}  // namespace kestrine::sim
