#include "broker/session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <optional>
#include <thread>
#include <vector>

#include "broker/address_text.h"
#include "broker/codepage.h"
#include "broker/errors.h"
#include "broker/params.h"
#include "broker/process_state.h"
#include "broker/request_writer.h"
#include "broker/user_interface.h"

namespace kestrine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockSize = 32767;
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr int kStatusConnectionLost = 10002;
constexpr int kSocketInterrupted = 10004;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerSecond = 1.1574E-5;
constexpr int kSocketNotConnected = 10057;
// How often a watched call looks at its cancel flag and reports progress while no bytes come.
constexpr auto kWatchTick = std::chrono::milliseconds(100);
// What a disconnect waits for the answer to its goodbye when the last read was interrupted: the
// server may well be gone.
constexpr int kGoodbyeTimeLimitAfterInterrupt = 1;
// Reads start small, for the many short replies, and grow with the reply up to 128 KiB at a time:
// half what is buffered, so a read that has to grow the buffer asks for no more than its growth.
// A larger read leaves the start of its bytes out of the cache by the time the reader scans
// them (at 1 MiB the scan took twice as long, and the whole read a tenth more CPU).
constexpr std::size_t kMinRead = 16 * 1024;
constexpr std::size_t kMaxRead = 128 * 1024;

std::size_t ReadSize(const ReplyReader& reader) {
    const std::size_t size = std::clamp(reader.Buffered() / 2, kMinRead, kMaxRead);
    // Room already there is read into before the buffer grows for a full read; the last bit of
    // a large buffer too, so a kept string as large as the reply takes it without a new part.
    const std::size_t room = reader.Room();
    const bool fill = room >= kMinRead || (room > 0 && reader.Buffered() >= kMaxRead);
    return fill ? std::min(size, room) : size;
}

// The deadline of the call in flight, or none when it has no limit.
TDeadline CallDeadline() {
    const TCallState& state = CallState();
    if (state.TimeLimit <= 0) {
        return std::nullopt;
    }
    return state.CallStart + std::chrono::seconds(state.TimeLimit);
}

// The limit is held in days with the factor 1.1574E-5, a hair under one second, so a wait that
// its own deadline ended always counts as past the limit.
bool CallOverLimit() {
    const TCallState& state = CallState();
    if (!state.CallPending || state.TimeLimit <= 0) {
        return false;
    }
    std::chrono::duration<double> elapsed = Clock::now() - state.CallStart;
    return elapsed.count() > state.TimeLimit * kDaysPerSecond * kSecondsPerDay;
}

bool IsOpenHandle(TSocket socket) {
    return socket != 0 && socket != kInvalidSocket;
}

}  // namespace

TCallState& CallState() {
    return ProcessState().Call;
}

void TZNVWinsock::NetError(const std::string& action, int type) {
    UserInterface().RestoreCursor();
    int code = type;
    if (type <= 0) {
        FSocketError = LastSocketError();
        code = CallOverLimit() ? kSocketTimedOut : FSocketError;
        if (code == kSocketInterrupted) {
            FxFlush = true;
        } else {
            // A time-out included: the late reply may still come, and would answer the next
            // request.
            FBroken = true;
        }
    }
    throw MakeSessionError(action, code);
}

void TZNVWinsock::Abandon(const std::string& action, int code, const std::string& text) {
    UserInterface().RestoreCursor();
    CallState().CallPending = false;
    FBroken = true;
    FxFlush = false;
    FReader.Reset();
    throw EBrokerError(SessionFailureMessage(action, text), action, code, ErrorCodeText(code));
}

TSocket TZNVWinsock::NetworkConnect(const std::string& server, int port) {
    TSocket socket = kInvalidSocket;
    if (NetStart(server, port, socket) == 0) {
        FIsConnected = true;
    }
    return socket;
}

int TZNVWinsock::NetStart(const std::string& server, int port, TSocket& socket) {
    FxFlush = false;
    FBroken = false;
    FIsConnected = false;
    FIPprotocol = 0;
    FReader.Reset();
    THourglassScope busy;
    CallState().CallPending = false;

    std::string canonical;
    if (!ResolveCanonicalName(server, canonical)) {
        NetError("getaddrinfo (Server)", 0);
    }
    socket = CreateStreamSocket6();
    if (socket == kInvalidSocket) {
        NetError("socket", 0);
    }
    // A start that fails never hands out its socket, so it closes it here.
    try {
        if (!SetV6Only(socket, false)) {
            NetError("setsocketopt (Local)", 0);
        }
        sockaddr_storage local{};
        sockaddr_storage remote{};
        FLastTimeLimit = static_cast<int>(kConnectTimeout.count());
        if (!ConnectByName(socket, canonical, std::to_string(port), kConnectTimeout, local,
                           remote)) {
            NetError("WSAConnectByName", 0);
        }
        std::string remoteText = AddressText(reinterpret_cast<const sockaddr*>(&remote));
        FIPprotocol = remoteText.find(':') != std::string::npos ? 6 : 4;
        std::string clientAddress = AddressText(reinterpret_cast<const sockaddr*>(&local));

        std::string clientName;
        if (!ResolveCanonicalName(clientAddress, clientName)) {
            NetError("getaddrinfo (Client)", 0);
        }
        if (clientName.find(':') != std::string::npos && !LocalHostName(clientName)) {
            NetError("gethostname (local)", 0);
        }

        CallState().TimeLimit = CallState().LeastTimeLimit;
        std::string answer =
            NetCall(socket, BuildConnectCommand(clientAddress, clientName, FCountWidth));
        if (answer == "(connection lost)") {
            if (!SetLingerZero(socket)) {
                NetError("setsockopt (connect)", 0);
            }
            CloseSocket(socket);
            // The descriptor number may be reused at once; a later call must not reach
            // whatever opens next under it.
            socket = kInvalidSocket;
            return kStatusConnectionLost;
        }
        if (answer != "accept") {
            NetError("NetCall", kErrMError);
        }
    } catch (...) {
        CloseSocket(socket);
        socket = kInvalidSocket;
        throw;
    }
    return 0;
}

std::string TZNVWinsock::tCall(TSocket socket, std::string_view api, std::string_view apVer,
                               TParams* params, std::string& securitySegment,
                               std::string& applicationSegment, int timeLimit) {
    std::string text;
    Call(socket, api, apVer, params, securitySegment, applicationSegment, timeLimit, text, false);
    return text;
}

void TZNVWinsock::tCall(TSocket socket, std::string_view api, std::string_view apVer,
                        TParams* params, std::string& securitySegment,
                        std::string& applicationSegment, int timeLimit, std::string& text) {
    Call(socket, api, apVer, params, securitySegment, applicationSegment, timeLimit, text, true);
}

void TZNVWinsock::tCall(TSocket socket, std::string_view api, std::string_view apVer,
                        TParams* params, std::string& securitySegment,
                        std::string& applicationSegment, int timeLimit,
                        std::vector<std::string>& lines) {
    std::string rest;
    Call(socket, api, apVer, params, securitySegment, applicationSegment, timeLimit, rest, false,
         &lines);
}

void TZNVWinsock::tCall(TSocket socket, std::string_view api, std::string_view apVer,
                        TParams* params, std::string& securitySegment,
                        std::string& applicationSegment, int timeLimit, TLineBlockSink& lines) {
    struct TBlockScope {
        TLineBlockSink*& Sink;
        ~TBlockScope() { Sink = nullptr; }
    } blockScope{FLineBlockSink};
    FLineBlockSink = &lines;
    std::string rest;
    Call(socket, api, apVer, params, securitySegment, applicationSegment, timeLimit, rest, false);
}

void TZNVWinsock::Call(TSocket socket, std::string_view api, std::string_view apVer,
                       TParams* params, std::string& securitySegment,
                       std::string& applicationSegment, int timeLimit, std::string& text, bool kept,
                       std::vector<std::string>* lines) {
    CallState().TimeLimit = timeLimit;
    // The keep-alive runs in the background; it does not change the cursor.
    std::optional<THourglassScope> busy;
    if (api != "ZNV IM HERE") {
        busy.emplace();
    }
    Exchange(socket, BuildPar(api, apVer, params, FCountWidth), text, kept, lines);
    securitySegment = FSecuritySegment;
    applicationSegment = FApplicationSegment;
}

long TZNVWinsock::Receive(TSocket socket, char* buffer, std::size_t capacity, TDeadline deadline) {
    if (FWatch == nullptr) {
        return ReceiveBlock(socket, buffer, capacity, deadline, &FReceiveTimeout);
    }
    for (;;) {
        if (FWatch->CancelRequested()) {
            FWatch->Rearm();  // this cancel is spent on this call
            Abandon("recv", kErrCallCancelled, ErrorCodeText(kErrCallCancelled));
        }
        const auto tick = Clock::now() + kWatchTick;
        const bool last = deadline && *deadline <= tick;
        long n = ReceiveBlock(socket, buffer, capacity, last ? deadline : TDeadline(tick),
                              &FReceiveTimeout);
        if (n >= 0 || last || LastSocketError() != kSocketTimedOut) {
            return n;
        }
        try {
            FWatch->Progress(FProgress);
        } catch (...) {
            // The reply stays half read: the connection cannot be used again.
            FBroken = true;
            FReader.Reset();
            CallState().CallPending = false;
            throw;
        }
    }
}

void TZNVWinsock::ReplyTooLarge(bool midReply) {
    const std::string text = "The reply is larger than the broker's reply size limit of " +
                             std::to_string(FReplySizeLimit) + " bytes (setting ReplySizeLimit).";
    if (midReply) {
        Abandon("recv", kErrReplyTooLarge, text);
    }
    UserInterface().RestoreCursor();
    CallState().CallPending = false;
    throw EBrokerError(SessionFailureMessage("recv", text), "recv", kErrReplyTooLarge,
                       ErrorCodeText(kErrReplyTooLarge));
}

RawReply TZNVWinsock::ReadReply(TSocket socket, TDeadline deadline) {
    FProgress = TCallProgress{};
    FReceiveTimeout = TReceiveTimeout{};  // a reply's reads share one socket
    // Each read asks for at most kMaxRead while no more than the limit is buffered, so the
    // buffer never needs to grow past the two together.
    const bool limited = FReplySizeLimit > 0 && FReplySizeLimit <= SIZE_MAX - kMaxRead;
    FReader.SetGrowthCeiling(limited ? FReplySizeLimit + kMaxRead : 0);
    FReader.SetCountLineFeeds(FWatch != nullptr);
    for (;;) {
        const std::size_t want = ReadSize(FReader);
        char* space = FReader.Space(want);
        long n = Receive(socket, space, want, deadline);
        if (n < 0) {
            NetError("recv", 0);
        }
        if (n == 0) {
            NetError("connection lost", 0);
        }
        const auto got = static_cast<std::size_t>(n);
        FReader.Commit(got);
        FProgress.Bytes += got;
        FProgress.Lines = FReader.LineFeeds();
        std::optional<RawReply> reply = FReader.Next();
        if (FReplySizeLimit > 0) {
            if (!reply && FReader.Buffered() > FReplySizeLimit) {
                ReplyTooLarge(true);
            }
            if (reply && 2 + reply->SecuritySegment.size() + reply->ApplicationSegment.size() +
                                 reply->Taken + reply->Data.size() >
                             FReplySizeLimit) {
                ReplyTooLarge(false);  // whole, so the connection is still in step
            }
        }
        if (FWatch != nullptr) {
            try {
                FWatch->Progress(FProgress);
            } catch (...) {
                if (!reply) {
                    FBroken = true;
                    FReader.Reset();
                }
                CallState().CallPending = false;
                throw;
            }
        }
        if (reply) {
            return std::move(*reply);
        }
    }
}

// Discards the rest of the reply of a call that was interrupted, holding no more of it than one
// read. The wait has the call's own time limit: a server that still does not answer fails this
// call the same way instead of freezing the program.
void TZNVWinsock::Flush(TSocket socket) {
    TCallState& state = CallState();
    const int limit = state.TimeLimit;
    TDeadline deadline;
    if (limit > 0) {
        deadline = Clock::now() + std::chrono::seconds(limit);
    }
    bool done = FReader.Next().has_value();
    FReceiveTimeout = TReceiveTimeout{};
    {
        const TCallLimitScope noLimit(&TCallState::TimeLimit, 0);
        state.CallPending = true;
        while (!done) {
            FReader.DiscardData();
            char* space = FReader.Space(kMaxRead);
            long n = Receive(socket, space, kMaxRead, deadline);
            if (n < 0 && LastSocketError() == kSocketTimedOut) {
                state.TimeLimit = limit;
                NetError("recv", 0);
            }
            if (n <= 0) {
                break;  // closed or failed: the exchange that follows reports it
            }
            FReader.Commit(static_cast<std::size_t>(n));
            done = FReader.Next().has_value();
        }
    }
    FxFlush = false;
}

std::string TZNVWinsock::NetCall(TSocket socket, std::string_view request) {
    std::string text;
    Exchange(socket, request, text, false);
    return text;
}

void TZNVWinsock::NetCall(TSocket socket, std::string_view request, std::string& text) {
    Exchange(socket, request, text, true);
}

void TZNVWinsock::Exchange(TSocket socket, std::string_view request, std::string& text, bool kept,
                           std::vector<std::string>* lines) {
    if (FBroken && IsOpenHandle(socket)) {
        // Whatever the server sends on it now would be taken for this call's reply.
        NetError("send", kSocketNotConnected);
    }
    if (FxFlush) {
        Flush(socket);
    }
    // Bytes left from an earlier failed exchange are no part of this reply.
    FReader.Reset();
    FReader.Recycle(std::move(text));
    FReader.SetGrowthByHalf(kept);
    FReader.SetReserveCeiling(!kept);
    if (lines != nullptr) {
        lines->clear();
    }
    // The sink lives for this exchange only; Flush and later exchanges keep replies whole.
    struct TSinkScope {
        ReplyReader& Reader;
        ~TSinkScope() {
            Reader.SetLineSink(nullptr);
            Reader.SetLineBlockSink(nullptr);
        }
    } sinkScope{FReader};
    FReader.SetLineSink(lines);
    FReader.SetLineBlockSink(FLineBlockSink);

    TCallState& state = CallState();
    FLastTimeLimit = state.TimeLimit;
    RawReply reply;
    ReplyKind kind = ReplyKind::Normal;
    for (int send = 0; send < 4; ++send) {
        state.CallPending = true;
        state.CallStart = Clock::now();
        TDeadline deadline = CallDeadline();
        if (!SendAll(socket, request.data(), request.size(), deadline)) {
            NetError("send", 0);
        }
        reply = ReadReply(socket, deadline);
        FSecuritySegment = FromWire(reply.SecuritySegment);
        FApplicationSegment = FromWire(reply.ApplicationSegment);
        state.CallPending = false;
        kind = Classify(reply);
        if (kind != ReplyKind::Incomplete) {
            break;
        }
        FReader.Recycle(std::move(reply.Data));
    }
    if (kind == ReplyKind::Incomplete) {
        NetError("Repeated Incomplete Reads on the server", kErrRepeatedIncompleteReads);
    }
    text = std::move(reply.Data);
    if (reply.HighBytes) {
        FromWireInPlace(text);  // plain ASCII needs no pass
    }
    if (kind == ReplyKind::MError) {
        NetError(text.substr(1), kErrMError);
    }
    if (lines != nullptr) {
        // The rest starts a line: whatever came before it ended with a break.
        ForEachResultLine(text, [&](std::string_view line) { lines->emplace_back(line); });
        std::string().swap(text);
    }
    if (FLineBlockSink != nullptr) {
        FLineBlockSink->Lines(text);  // the rest starts a line, as above
        std::string().swap(text);
    }
}

std::string TZNVWinsock::GetServerPacket(TSocket socket) {
    TDeadline deadline = CallDeadline();
    unsigned char length = 0;
    long n = ReceiveBlock(socket, reinterpret_cast<char*>(&length), 1, deadline);
    if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n = ReceiveBlock(socket, reinterpret_cast<char*>(&length), 1, deadline);
        if (n < 0) {
            NetError("recv", 0);
        }
    }
    if (n == 0) {
        NetError("connection lost", 0);
    }
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        n = ReceiveBlock(socket, bytes.data() + got, bytes.size() - got, deadline);
        if (n < 0) {
            NetError("recv", 0);
        }
        if (n == 0) {
            NetError("connection lost", 0);
        }
        got += static_cast<std::size_t>(n);
    }
    return FromWire(bytes);
}

void TZNVWinsock::NetStop(TSocket socket) {
    if (!FIsConnected) {
        return;
    }
    THourglassScope busy;
    if (socket == 0) {
        return;
    }
    if (socket != kInvalidSocket) {
        // A broken connection has nobody to say goodbye to.
        if (!FBroken) {
            NetCall(socket, BuildDisconnectCommand(FCountWidth));
        }
        if (!SetLingerZero(socket)) {
            NetError("setsockopt (connect)", 0);
        }
        CloseSocket(socket);
    }
    FIsConnected = false;
}

void TZNVWinsock::NetworkDisconnect(TSocket socket) {
    const bool interrupted = FxFlush;
    FxFlush = false;
    if (!FIsConnected) {
        return;
    }
    try {
        std::optional<TCallLimitScope> shortWait;
        if (interrupted) {
            shortWait.emplace(&TCallState::TimeLimit, kGoodbyeTimeLimitAfterInterrupt);
        }
        NetStop(socket);
    } catch (const EBrokerError&) {
        // Stopping failed half-way: the connection goes anyway.
        if (IsOpenHandle(socket)) {
            CloseSocket(socket);
        }
        FIsConnected = false;
    }
}

}  // namespace kestrine
