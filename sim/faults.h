#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kestrine::sim {

// A fault a test asks for, per procedure ("TCPConnect" for the connect command, "#BYE#" for the
// disconnect command). Count is how many requests it applies to; -1 applies forever.
//   U411             application segment "U411", no data (the client sends the request again)
//   MError           data chr(24) + Text
//   SecuritySegment  security segment Text, no data
//   CloseMidReply    part of the procedure's reply, then the connection is closed
//   NeverAnswer      no reply at all; the connection stays open
//   Delay            the procedure's reply after DelayMs
//   ConnectAnswer    data Text in place of the reply ("(connection lost)" for the connect command)
struct SimFault {
    enum class Kind {
        None,
        U411,
        MError,
        SecuritySegment,
        CloseMidReply,
        NeverAnswer,
        Delay,
        ConnectAnswer
    };
    Kind What = Kind::None;
    int Count = 1;
    std::string Text;
    int DelayMs = 0;
};

// One line of a scenario file, or the parameters of the "ZZSIM FAULT" procedure:
// procedure^kind^count^delay-ms^text (count, delay and text may be left off; the text is the
// rest of the line and may hold "^"). Kinds: U411, MERROR, SECURITY, CLOSE, NEVER, DELAY,
// ANSWER, NONE; and REFUSE (procedure ignored), which refuses connections for delay-ms (0: until
// the server stops). A count of 0, like kind NONE, removes the procedure's fault.
struct SimFaultLine {
    std::string Procedure;
    bool Refuse = false;
    SimFault Fault;
};
// Throws std::invalid_argument with a clear text for a line it cannot read.
SimFaultLine ParseFaultLine(const std::string& line);
SimFault::Kind ParseFaultKind(const std::string& name);  // throws std::invalid_argument

// The faults asked for, per procedure; shared by every connection.
class FaultTable {
  public:
    void Set(const std::string& procedure, SimFault fault);
    void Clear();
    // The fault for this request, if any, counted down.
    bool Take(const std::string& procedure, SimFault& fault);

  private:
    std::mutex mutex_;
    std::map<std::string, SimFault> faults_;
};

// Reads a scenario file: one fault line per line; blank lines and lines starting with "#" are
// skipped. Throws std::runtime_error naming the file and line on a line it cannot read.
void ReadScenario(const std::string& path, const std::function<void(const SimFaultLine&)>& apply);

}  // namespace kestrine::sim
