#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "broker/call_watch.h"
#include "broker/reply_reader.h"
#include "broker/transport.h"

namespace kestrine {

class TParams;

// The state of the call in flight, one set for the whole process: the session objects share it,
// and one call runs at a time.
struct TCallState {
    // Seconds a call may wait for the server; 0 means no limit.
    int TimeLimit = 30;
    // Set while a request is being sent and its reply read.
    bool CallPending = false;
    // The moment of the last send.
    std::chrono::steady_clock::time_point CallStart{};
    // The least limit a call can be given (a smaller one is raised to it), and the connect
    // command's own limit. Tests lower it to reach a time-out without waiting half a minute.
    int LeastTimeLimit = 30;
};

TCallState& CallState();

// One limit of the call state set for a scope, the old value back however the scope is left.
class TCallLimitScope {
  public:
    TCallLimitScope(int TCallState::*limit, int value) : FLimit(limit), FSaved(CallState().*limit) {
        CallState().*limit = value;
    }
    ~TCallLimitScope() { CallState().*FLimit = FSaved; }
    TCallLimitScope(const TCallLimitScope&) = delete;
    TCallLimitScope& operator=(const TCallLimitScope&) = delete;

  private:
    int TCallState::*FLimit;
    int FSaved;
};

// The largest reply a call takes in by default: 1 GiB.
inline constexpr std::size_t kDefaultReplySizeLimit = std::size_t{1} << 30;

// The broker's network session: opens the connection and exchanges the connect command, sends
// each request and reads its reply, sends the disconnect command, and turns every socket or
// protocol failure into an EBrokerError. The caller keeps the socket and hands it to every
// operation.
class TZNVWinsock {
  public:
    TZNVWinsock() = default;
    TZNVWinsock(const TZNVWinsock&) = delete;
    TZNVWinsock& operator=(const TZNVWinsock&) = delete;

    int CountWidth() const { return FCountWidth; }
    void SetCountWidth(int width) { FCountWidth = width; }
    // The last failure was an interrupted read: the next call first discards the rest of that
    // reply. A read that timed out breaks the connection instead (see ConnectionBroken).
    bool xFlush() const { return FxFlush; }
    int SocketError() const { return FSocketError; }
    const std::string& SecuritySegment() const { return FSecuritySegment; }
    const std::string& ApplicationSegment() const { return FApplicationSegment; }
    bool IsConnected() const { return FIsConnected; }
    // 4 or 6: the IP version of the server address connected to; 0 before connecting.
    int IPprotocol() const { return FIPprotocol; }
    // Seconds the last exchange could wait (the connect command's limit or the call's); 0 for
    // no limit.
    int LastTimeLimit() const { return FLastTimeLimit; }

    // A reply longer than this many bytes fails its call, and the connection is dropped.
    std::size_t ReplySizeLimit() const { return FReplySizeLimit; }
    void SetReplySizeLimit(std::size_t bytes) { FReplySizeLimit = bytes; }
    // Told of the progress of every call, and able to cancel it; null for none. Not owned.
    TCallWatch* CallWatch() const { return FWatch; }
    void SetCallWatch(TCallWatch* watch) { FWatch = watch; }
    // The connection failed, a call on it ran out of time, was dropped after a cancel or an
    // oversized reply, or the server closed it: nothing more can be exchanged on it. A reply
    // that comes after its time-out would be read as the answer to the next request.
    bool ConnectionBroken() const { return FBroken; }
    // Memory held for the reply being read.
    std::size_t ReplyBufferCapacity() const { return FReader.Capacity(); }

    // Opens the session and returns its socket. After a "(connection lost)" answer the session
    // is not connected and the socket is already closed.
    TSocket NetworkConnect(const std::string& server, int port);
    // The start steps: 0, or 10002 for a "(connection lost)" answer to the connect command.
    int NetStart(const std::string& server, int port, TSocket& socket);

    // Runs a remote procedure; both segments of the reply go to the two buffers.
    std::string tCall(TSocket socket, std::string_view api, std::string_view apVer, TParams* params,
                      std::string& securitySegment, std::string& applicationSegment, int timeLimit);
    // The same, with the reply text left in text. Whatever text held goes, and its memory is
    // read into: a caller that keeps one string for its calls reads each reply without growing.
    // When a reply outgrows it, it grows by half (not doubling), so it holds at most 1.5 times
    // the largest reply read into it (and 16 KiB).
    void tCall(TSocket socket, std::string_view api, std::string_view apVer, TParams* params,
               std::string& securitySegment, std::string& applicationSegment, int timeLimit,
               std::string& text);
    // The same, with the reply's lines (as SplitResultLines splits its text) in lines, which
    // gets nothing else: they are taken out as the bytes come, so the text is never held whole
    // beside them. An M error is still raised with its whole text.
    void tCall(TSocket socket, std::string_view api, std::string_view apVer, TParams* params,
               std::string& securitySegment, std::string& applicationSegment, int timeLimit,
               std::vector<std::string>& lines);
    // The same, each read's lines handed to lines as one block of text, so none is copied or
    // allocated.
    void tCall(TSocket socket, std::string_view api, std::string_view apVer, TParams* params,
               std::string& securitySegment, std::string& applicationSegment, int timeLimit,
               TLineBlockSink& lines);
    // Sends a complete request (wire bytes) and returns the reply text.
    std::string NetCall(TSocket socket, std::string_view request);
    void NetCall(TSocket socket, std::string_view request, std::string& text);
    // One length-prefixed segment, read straight from the socket.
    std::string GetServerPacket(TSocket socket);

    // Ends the session; failures while stopping are swallowed.
    void NetworkDisconnect(TSocket socket);
    void NetStop(TSocket socket);

    // Raises the session failure for action: code type when positive, else 10060 for a call
    // that ran past its limit, else the last socket error.
    [[noreturn]] void NetError(const std::string& action, int type);

  private:
    // tCall and NetCall; kept: text is the caller's kept string (see tCall), else a fresh one;
    // lines not null: the reply goes there as lines instead.
    void Call(TSocket socket, std::string_view api, std::string_view apVer, TParams* params,
              std::string& securitySegment, std::string& applicationSegment, int timeLimit,
              std::string& text, bool kept, std::vector<std::string>* lines = nullptr);
    void Exchange(TSocket socket, std::string_view request, std::string& text, bool kept,
                  std::vector<std::string>* lines = nullptr);
    RawReply ReadReply(TSocket socket, TDeadline deadline);
    // ReceiveBlock that gives the watch its ticks and ends the call on a cancel.
    long Receive(TSocket socket, char* buffer, std::size_t capacity, TDeadline deadline);
    void Flush(TSocket socket);
    // Gives up the connection in the middle of an exchange and raises the failure.
    [[noreturn]] void Abandon(const std::string& action, int code, const std::string& text);
    // Raises the size limit failure; a reply cut off in the middle drops the connection.
    [[noreturn]] void ReplyTooLarge(bool midReply);

    TCallWatch* FWatch = nullptr;
    TCallProgress FProgress;
    TReceiveTimeout FReceiveTimeout;  // the socket's, while Receive reads one reply
    std::size_t FReplySizeLimit = kDefaultReplySizeLimit;
    bool FBroken = false;

    int FCountWidth = 3;
    bool FxFlush = false;
    int FSocketError = 0;
    std::string FSecuritySegment;
    std::string FApplicationSegment;
    bool FIsConnected = false;
    int FIPprotocol = 0;
    int FLastTimeLimit = 0;
    ReplyReader FReader;
    TLineBlockSink* FLineBlockSink = nullptr;  // set for the call of tCall that takes blocks
};

}  // namespace kestrine
