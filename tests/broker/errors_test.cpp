/*
 * Pins down the texts and fields of broker errors and what becomes of a failure once it is
 * reported. ErrorCodeText supplies the wording that MakeSessionError places in its three-line
 * message and in Mnemonic, while MakeServerError keeps the server's text unframed.
 * ReportBrokerFailure stores the text first, then calls the handler if there is one, and otherwise
 * raises or stays quiet according to the mode.
 */
#include "broker/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrine {
namespace {

// A code without a text of its own comes back as its decimal digits, even one lying between known
// codes, such as 20003. Zero is not treated that way: it has a text.
TEST(ErrorCodeText, GivesTheTextOfEachKindOfCode) {
    const std::pair<int, const char*> cases[] = {
        {10061, "WSAECONNREFUSED - Connection refused."},
        {10004, "WSAEINTR - Interrupted function call."},
        {10013, "WXAEACCES - Permission denied."},
        {11004, "WSANO_DATA - Valid name, no data record of requested type."},
        {20002, "M Error - Use ^QPLE"},
        {20006, "RpcVersion cannot be empty.\rDefault is 0 (zero)."},
        {20008, "Server unable to read input data correctly."},
        {20201, "Remote procedure not registered to application."},
        {0, "No error code returned"},
        {12345, "12345"},
        {20003, "20003"},
        {-5, "-5"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(ErrorCodeText(code), text) << code;
    }
}

TEST(SessionError, CarriesTheThreeLineMessageAndItsParts) {
    const EBrokerError e = MakeSessionError("WSAConnectByName", 10061);
    EXPECT_STREQ(e.what(),
                 "Error encountered.\r\nFunction was: WSAConnectByName\r\n"
                 "Error was: WSAECONNREFUSED - Connection refused.");
    EXPECT_EQ(e.Action, "WSAConnectByName");
    EXPECT_EQ(e.Code, 10061);
    EXPECT_EQ(e.Mnemonic, "WSAECONNREFUSED - Connection refused.");

    // the failed sign-on has no action: the second line ends after the label
    const EBrokerError signon = MakeSessionError("", kErrSignonNotCompleted);
    EXPECT_STREQ(signon.what(),
                 "Error encountered.\r\nFunction was: \r\nError was: Sign-on was not completed.");
    EXPECT_EQ(signon.Code, 20004);

    // a server M error: its text is the action
    const EBrokerError m = MakeSessionError("<UNDEFINED>X+3^ROU", kErrMError);
    EXPECT_STREQ(m.what(),
                 "Error encountered.\r\nFunction was: <UNDEFINED>X+3^ROU\r\n"
                 "Error was: M Error - Use ^QPLE");
}

// Mnemonic stays empty although ErrorCodeText(0) has a text, so a server error's fields are not
// filled from the code table.
TEST(ServerError, IsTheSegmentTextAlone) {
    const EBrokerError e = MakeServerError("Application context has not been created!");
    EXPECT_STREQ(e.what(), "Application context has not been created!");
    EXPECT_EQ(e.Action, "Error Returned");
    EXPECT_EQ(e.Code, 0);
    EXPECT_EQ(e.Mnemonic, "");
}

TEST(ReportBrokerFailure, HandlerThenRaiseThenQuiet) {
    const EBrokerError error = MakeSessionError("recv", 10054);
    // The extra text follows the message after a single "\n"; when it is empty, as in the later
    // calls, no line break is added.
    const std::string withText = std::string(error.what()) + "\nFailed to select Division";

    // a handler takes the failure whatever the mode
    for (TShowErrorMsgs mode : {semRaise, semQuiet}) {
        int calls = 0;
        // The old content must be replaced, not extended.
        std::string carrowinError = "old";
        EXPECT_TRUE(ReportBrokerFailure(
            error, "Failed to select Division", [&] { ++calls; }, mode, carrowinError));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(carrowinError, withText);
    }

    // without one, semRaise raises a copy with every field
    std::string carrowinError;
    // Caught by hand because the fields of the raised error are checked as well as its type.
    try {
        ReportBrokerFailure(error, "", nullptr, semRaise, carrowinError);
        ADD_FAILURE() << "semRaise did not raise";
    } catch (const EBrokerError& raised) {
        EXPECT_STREQ(raised.what(), error.what());
        EXPECT_EQ(raised.Action, "recv");
        EXPECT_EQ(raised.Code, 10054);
        EXPECT_EQ(raised.Mnemonic, "WSAECONNRESET - Connection reset by peer.");
    }
    // The text is stored even when the call ends by raising, so it has to be set before the throw.
    EXPECT_EQ(carrowinError, error.what());

    // semQuiet drops it and leaves the text
    carrowinError.clear();
    EXPECT_FALSE(ReportBrokerFailure(error, "", nullptr, semQuiet, carrowinError));
    EXPECT_EQ(carrowinError, error.what());
}

}  // namespace
}  // namespace kestrine
