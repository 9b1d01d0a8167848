#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kestrine {

// A general error: packing limits, undefined subscripts, bad configuration. Not a broker error;
// the broker passes these through unchanged.
class EGeneralError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A conversion error: a text that should have been a number. A general error, not a broker
// error. The grid raises it too.
class EConvertError : public EGeneralError {
  public:
    using EGeneralError::EGeneralError;
};

// Every failure of the broker: a socket or protocol failure, a failure reported by the server.
class EBrokerError : public std::runtime_error {
  public:
    EBrokerError(const std::string& message, std::string action, int code, std::string mnemonic)
        : std::runtime_error(message),
          Action(std::move(action)),
          Code(code),
          Mnemonic(std::move(mnemonic)) {}

    std::string Action;
    int Code = 0;
    std::string Mnemonic;
};

// Error codes the broker raises itself (socket codes come from the socket layer).
inline constexpr int kErrMError = 20002;
inline constexpr int kErrSignonNotCompleted = 20004;
inline constexpr int kErrConnectionsList = 20005;
inline constexpr int kErrRepeatedIncompleteReads = 20008;
// A reply longer than the broker's reply size limit; the connection is dropped.
inline constexpr int kErrReplyTooLarge = 20009;
// A call ended by its caller's cancel; the connection is dropped.
inline constexpr int kErrCallCancelled = 20010;

// The text of an error code: the program's own codes and the socket codes; 0 gives
// "No error code returned", any other code its decimal number.
std::string ErrorCodeText(int code);

// "Error encountered." CR LF "Function was: " action CR LF "Error was: " text.
std::string SessionFailureMessage(std::string_view action, std::string_view text);

// A session failure: the three-line message, with the code's text as Mnemonic.
EBrokerError MakeSessionError(const std::string& action, int code);

// A failure the server reported in the security segment: its text is the whole message.
EBrokerError MakeServerError(const std::string& securitySegmentText);
// The text the server answered with when the error is its answer (an M error or a security
// segment); "" for a failure of the connection or of the client.
std::string ServerText(const EBrokerError& error);

// How a failed connect or call reaches the application when no failure handler is assigned.
enum TShowErrorMsgs { semRaise, semQuiet };

// The text left in CarrowinError: the message, then LF and the sign-on's explanation if any.
std::string CarrowinErrorText(const EBrokerError& error, std::string_view logInErrorText);

// Sets carrowinError, then gives the failure to onFailure when assigned (returns true), raises
// a fresh copy with semRaise, or drops it with semQuiet (returns false).
bool ReportBrokerFailure(const EBrokerError& error, std::string_view logInErrorText,
                         const std::function<void()>& onFailure, TShowErrorMsgs showErrorMsgs,
                         std::string& carrowinError);

}  // namespace kestrine
