/*
 * Builds broker errors, turns their codes into text and decides how a failure reaches the
 * application. A failure starts as a number or as text from the server and becomes an
 * EBrokerError, whose fields later let ServerText tell the two apart. ReportBrokerFailure is the
 * last step: it stores the full text, then calls the handler, throws or stays quiet. Nothing here
 * changes between calls, as the code table is constant and its ascending order is checked when
 * compiling.
 */
#include "broker/errors.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace kestrine {

namespace {

struct TCodeText {
    int Code;
    std::string_view Text;
};

// Sorted by code for the binary search below.
constexpr TCodeText kCodeTexts[] = {
    {10004, "WSAEINTR - Interrupted function call."},
    {10009, "WSAEBADF - File handle is not valid."},
    {10013, "WXAEACCES - Permission denied."},
    {10014, "WSAEFAULT - Bad address."},
    {10022, "WSAEINVAL - Invalid argument."},
    {10024, "WSAEMFILE - Too many open files."},
    {10035, "WSAEWOULDBLOCK - Resource temporarily unavailable."},
    {10036, "WSAEINPROGRESS - Operation now in progress."},
    {10037, "WSAEALREADY - Operation already in progress."},
    {10038, "WSAENOTSOCK - Socket operation on nonsocket."},
    {10039, "WSAEDESTADDRREQ - Destination address required."},
    {10040, "WSAEMSGSIZE - Message too long."},
    {10041, "WSAEPROTOTYPE - Protocol wrong type for socket."},
    {10042, "WSAENOPROTOOPT - Bad protocol option."},
    {10043, "WSAEPROTONOSUPPORT - Protocol not supported."},
    {10044, "WSAESOCKTNOSUPPORT - Socket type not supported."},
    {10045, "WSAEOPNOTSUPP - Operation not supported."},
    {10046, "WSAEPFNOSUPPORT - Protocol family not supported."},
    {10047, "WSAEAFNOSUPPORT - Address family not supported by protocol family."},
    {10048, "WSAEADDRINUSE - Address already in use."},
    {10049, "WSAEADDRNOTAVAIL - Cannot assign requested address."},
    {10050, "WSAENETDOWN - Network is down."},
    {10051, "WSAENETUNREACH - Network is unreachable."},
    {10052, "WSAENETRESET - Network dropped connection on reset."},
    {10053, "WSAECONNABORTED - Software caused connection abort."},
    {10054, "WSAECONNRESET - Connection reset by peer."},
    {10055, "WSAENOBUFS - No buffer space available."},
    {10056, "WSAEISCONN - Socket is already connected."},
    {10057, "WSAENOTCONN - Socket is not connected."},
    {10058, "WSAESHUTDOWN - Cannot send after socket shutdown."},
    {10059, "WSAETOOMANYREFS - Too many references."},
    {10060, "WSAETIMEDOUT - Connection timed out."},
    {10061, "WSAECONNREFUSED - Connection refused."},
    {10062, "WSAELOOP - Cannot translate name."},
    {10063, "WSAENAMETOOLONG - Name too long."},
    {10064, "WSAEHOSTDOWN - Host is down."},
    {10065, "WSAEHOSTUNREACH - No route to host."},
    {10066, "WSAENOTEMPTY - Directory not empty."},
    {10067, "WSAEPROCLIM - Too many processes."},
    {10068, "WSAEUSERS - User quota exceeded."},
    {10069, "WSAEDQUOT - Disk quota exceeded."},
    {10070, "WSAESTALE - Stale file handle reference."},
    {10071, "WSAEREMOTE - Item is remote."},
    {10091, "WSASYSNOTREADY - Network subsystem is unavailable."},
    {10092, "WSAVERNOTSUPPORTED - Winsock.dll version out of range."},
    {10093, "WSANOTINITIALISED - Successful WSAStartup not yet performed."},
    {10109, "WSATYPE_NOT_FOUND - Class type not found."},
    {11001, "WSAHOST_NOT_FOUND - Host not found."},
    {11002, "WSATRY_AGAIN - Nonauthoritative host not found."},
    {11003, "WSANO_RECOVERY - This is a nonrecoverable error."},
    {11004, "WSANO_DATA - Valid name, no data record of requested type."},
    {20001, "Insufficient Heap"},
    {20002, "M Error - Use ^QPLE"},
    {20004, "Sign-on was not completed."},
    {20005, "BrokerConnections list could not be created"},
    {20006, "RpcVersion cannot be empty.\rDefault is 0 (zero)."},
    {20007, "Could not log on using STS token."},
    {20008, "Server unable to read input data correctly."},
    {20009, "The reply is larger than the broker's reply size limit."},
    {20010, "The call was cancelled."},
    {20100, "System was out of memory, executable file was corrupt, or relocations were invalid."},
    {20102, "File was not found."},
    {20103, "Path was not found."},
    {20105,
     "Attempt was made to dynamically link to a task, or there was a sharing or "
     "network-protection error."},
    {20106, "Library required separate data segments for each task."},
    {20108, "There was insufficient memory to start the application."},
    {20110, "Windows version was incorrect."},
    {20111,
     "Executable file was invalid. Either it was not a Windows application or there was an "
     "error in the .EXE image."},
    {20112, "Application was designed for a different operating system."},
    {20201, "Remote procedure not registered to application."},
};

// The >= refuses a repeated code as well as a wrong order: lower_bound stops at the first match,
// so the text of a duplicate could not be reached.
constexpr bool CodesSorted() {
    for (std::size_t i = 1; i < std::size(kCodeTexts); ++i) {
        if (kCodeTexts[i - 1].Code >= kCodeTexts[i].Code) {
            return false;
        }
    }
    return true;
}
static_assert(CodesSorted(), "error code table must stay sorted");

}  // namespace

std::string ErrorCodeText(int code) {
    if (code == 0) {
        return "No error code returned";
    }
    const auto* end = std::end(kCodeTexts);
    // Finds the first entry whose code is not below the one asked for, which need not be equal:
    // 10005 lands on 10009, fails the test below and comes back as "10005". A code above 20201
    // gives end, so the test compares with end before it reads the entry.
    const auto* it = std::lower_bound(std::begin(kCodeTexts), end, code,
                                      [](const TCodeText& e, int c) { return e.Code < c; });
    if (it != end && it->Code == code) {
        return std::string(it->Text);
    }
    return std::to_string(code);
}

std::string SessionFailureMessage(std::string_view action, std::string_view text) {
    std::string message = "Error encountered.\r\nFunction was: ";
    message += action;
    message += "\r\nError was: ";
    message += text;
    return message;
}

// Keeps action and code as fields beside the message, so callers need not parse it. Code 10061
// gives a message ending in "WSAECONNREFUSED - Connection refused." and the same text as Mnemonic.
EBrokerError MakeSessionError(const std::string& action, int code) {
    std::string text = ErrorCodeText(code);
    return EBrokerError(SessionFailureMessage(action, text), action, code, text);
}

// Code 0 together with the action "Error Returned" is the mark by which ServerText knows this
// error, so both places must change together.
EBrokerError MakeServerError(const std::string& securitySegmentText) {
    return EBrokerError(securitySegmentText, "Error Returned", 0, "");
}

std::string ServerText(const EBrokerError& error) {
    // For this code the text is taken from Action, because MakeSessionError would have wrapped it
    // in the three-line message that what() returns.
    if (error.Code == kErrMError) {
        return error.Action;
    }
    // Both parts are tested, since MakeSessionError called with code 0 also leaves Code 0, but
    // with its own action and a wrapped message.
    if (error.Code == 0 && error.Action == "Error Returned") {
        return error.what();
    }
    return "";
}

std::string CarrowinErrorText(const EBrokerError& error, std::string_view logInErrorText) {
    std::string text = error.what();
    // Without a sign-on text no line break is added, so the result is exactly the message.
    if (!logInErrorText.empty()) {
        text += '\n';
        text += logInErrorText;
    }
    return text;
}

bool ReportBrokerFailure(const EBrokerError& error, std::string_view logInErrorText,
                         const std::function<void()>& onFailure, TShowErrorMsgs showErrorMsgs,
                         std::string& carrowinError) {
    // Set first, so the handler can read it and it is in place even when the throw below leaves
    // this function.
    carrowinError = CarrowinErrorText(error, logInErrorText);
    // An assigned handler goes before showErrorMsgs, so semRaise does not throw then. An exception
    // from the handler itself passes on to the caller.
    if (onFailure) {
        onFailure();
        return true;
    }
    if (showErrorMsgs == semRaise) {
        throw EBrokerError(error);
    }
    // With semQuiet the failure shows just in this result and in carrowinError.
    return false;
}

}  // namespace kestrine
