/*
 * Runs the sign-on window's work against the broker. The set-up call comes first and fills the
 * status labels from its reply; the button handlers then run the access/verify exchange or cancel.
 * The outcome travels two ways: the window's Tag becomes 1 when the user is signed on, and the
 * login's ErrorText holds the reason when not. Reply lines are read by position, and a missing one
 * raises an error that the OK handler turns into a cancel.
 */
#include "signon/signon_window_logic.h"

#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/errors.h"
#include "signon/sign_on.h"
#include "signon/vc_edit.h"
#include "signon/windows_user_sid.h"

namespace kestrine {

namespace {

// NUL is not a blank. The unsigned cast keeps bytes above 127 from comparing as negative and so
// counting as blanks.
bool IsBlank(char c) {
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::vector<std::string> SplitDelimitedList(const std::string& text, char delimiter) {
    std::vector<std::string> items;
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n && IsBlank(text[p])) {
        ++p;
    }
    // Each pass takes one item, then at most one delimiter with the blanks around it. So "a b;c"
    // gives a, b and c, while "a;;b" gives a, an empty item and b.
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            // A quote that is never closed runs to the end of the text.
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != delimiter) {
                ++p;
            }
            item = text.substr(start, p - start);
        }
        items.push_back(std::move(item));
        while (p < n && IsBlank(text[p])) {
            ++p;
        }
        if (p < n && text[p] == delimiter) {
            // The loop ends once the text is used up, so the empty item after a final delimiter is
            // added here: "a;" gives a and an empty item.
            if (p + 1 == n) {
                items.emplace_back();
            }
            do {
                ++p;
            } while (p < n && IsBlank(text[p]));
        }
    }
    return items;
}

bool TSignonWindowLogic::PrepareSignonWindow() {
    const std::string phrase = FBroker.SecurityPhrase();
    CallSignonSetup(
        FBroker, phrase.empty() ? CipherEncode(GetWindowsUserSid()) : "-35^" + CipherEncode(phrase),
        "1");
    if (!FBroker.CarrowinError().empty()) {
        // The call failed without raising; the window shows what it can.
        return true;
    }
    // A reply with fewer than three lines raises EGeneralError here, which this method passes on
    // to its caller.
    FWindow.SetServerLabel(ResultLine(FBroker, 0));
    FWindow.SetVolumeLabel(ResultLine(FBroker, 1));
    FWindow.SetUCILabel(ResultLine(FBroker, 2));
    FWindow.SetPortLabel(std::to_string(FBroker.ListenerPort()));
    const std::vector<std::string>& lines = FBroker.Results();
    // A reply of five lines or fewer still shows the window. The domain is taken from the reply in
    // either case.
    const bool show = !(lines.size() >= 6 && lines[5] == "1");
    TakeSetupDomain(FBroker);
    return show;
}

void TSignonWindowLogic::btnOkClick() {
    FWindow.SetTag(0);
    try {
        SignOnWithCodes();
    } catch (const EBrokerError& error) {
        // The exchange failed: the window closes unsigned, with the server's text as the reason
        // when it answered with an error.
        btnCancelClick();
        // Must follow btnCancelClick, which writes the general cancel text; in the other order
        // that text would replace the server's reason.
        TakeServerReason(FBroker);
        DebugLog("sign-on window: ended by a broker error: " + std::string(error.what()));
    } catch (const EGeneralError& error) {
        // Both codes missing, a malformed reply, or a call that failed without raising.
        btnCancelClick();
        TakeServerReason(FBroker);
        DebugLog("sign-on window: ended: " + std::string(error.what()));
    }
}

void TSignonWindowLogic::SignOnWithCodes() {
    if (FWindow.VerifyCode().empty()) {
        // The user may type access code ";" verify code into the access-code field.
        std::vector<std::string> items = SplitDelimitedList(FWindow.AccessCode());
        // "AB" alone gives one item and raises, which btnOkClick turns into a cancel. Items after
        // the second are ignored.
        if (items.size() < 2) {
            throw EGeneralError("Access and verify codes are both needed.");
        }
        FWindow.SetAccessCode(items[0]);
        FWindow.SetVerifyCode(items[1]);
    }
    // Also handed to the change window below as the old code.
    const std::string verifyCode = FWindow.VerifyCode();

    SetLiteral(FBroker, 0, CipherEncode(FWindow.AccessCode() + ";" + verifyCode));
    FBroker.SetRemoteProcedure("YQS AV CODE");
    FBroker.Call();

    if (ResultLine(FBroker, 1) == "1") {
        UserInterface().ShowErrorBox(ResultLine(FBroker, 3));
        FWindow.Close();
        return;
    }
    if (ResultLine(FBroker, 2) == "1") {
        UserInterface().MessageBox("You must change your VERIFY CODE at this time.", "Warning",
                                   mtWarning, mbOK);
        TVCEdit change(&FBroker);
        // Here the sign-on depends on the change: if it does not succeed, Tag stays 0 and the
        // window closes unsigned.
        if (change.ChangeVCKnowOldVC(verifyCode)) {
            FWindow.SetTag(1);
        }
        FWindow.Close();
        return;
    }
    // Refused codes leave the window open with both fields emptied, so the user can try again.
    if (ResultLine(FBroker, 0) == "0") {
        FWindow.SetAccessCode("");
        FWindow.SetVerifyCode("");
        UserInterface().ShowErrorBox(ResultLine(FBroker, 3));
        FWindow.FocusAccessCode();
        return;
    }
    // The codes are already accepted, so the result of the optional change below is not looked at.
    FWindow.SetTag(1);
    if (FWindow.ChangeVerifyCode()) {
        FWindow.SetEnabled(false);
        TVCEdit change(&FBroker);
        change.ChangeVCKnowOldVC(verifyCode);
        FWindow.SetEnabled(true);
    }
    FWindow.Close();
}

// Also the common exit for both error handlers of btnOkClick. It does not touch Tag.
void TSignonWindowLogic::btnCancelClick() {
    FBroker.LogIn().SetErrorText("User Cancelled Login Process");
    FWindow.Close();
}

std::string DescribeConnection(const TCarrowin& broker) {
    if (!broker.CarrowinError().empty() || broker.NerraLogonName().empty()) {
        return "";
    }
    // Any other IPsecSecurity value keeps this plain wording. With 1 and IPprotocol 4 the line
    // reads "<logon name> has a secure connection to <domain> using IPv4."
    std::string kind = "a connection to ";
    if (broker.IPsecSecurity() == 1) {
        kind = "a secure connection to ";
    } else if (broker.IPsecSecurity() == 2) {
        kind = "an encrypted connection to ";
    }
    std::string version;
    if (broker.IPprotocol() == 4) {
        version = "IPv4.";
    } else if (broker.IPprotocol() == 6) {
        version = "IPv6.";
    }
    return broker.NerraLogonName() + " has " + kind + broker.LogIn().DomainName() + " using " +
           version;
}

}  // namespace kestrine
