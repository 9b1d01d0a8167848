#include "signon/division.h"

#include <algorithm>

#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/pieces.h"
#include "broker/user_interface.h"
#include "platform/plain_text.h"
#include "signon/sign_on.h"
#include "signon/signon_process_state.h"
#include "signon/signon_windows.h"

namespace kestrine {

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Comparing as unsigned char sorts bytes above 127 after the ASCII letters, whether or not
        // char is signed.
        return static_cast<unsigned char>(AsciiLower(x)) <
               static_cast<unsigned char>(AsciiLower(y));
    });
}

// Calls "YQS DIVISION GET" and keeps its count process-wide.
int FetchDivisions(TCarrowin& broker) {
    broker.SetRemoteProcedure("YQS DIVISION GET");
    broker.Call();
    DivisionState().Count = StrToInt(ResultLine(broker, 0));
    return DivisionState().Count;
}

// Sends a chosen division; the user's division follows when the server takes it.
void SendChosenDivision(const std::string& chosen, TCarrowin& broker) {
    const std::string identifier = DivisionIdentifier(chosen);
    if (SetDivision(identifier, broker)) {
        broker.User().SetDivision(identifier);
    }
}

}  // namespace

TDivisionState& DivisionState() {
    return SignonProcessState().Division;
}

void ResetDivisionState() {
    DivisionState() = TDivisionState{};
}

std::string DivisionDisplayText(const std::string& line) {
    // The line "1^Main^500^1" gives "(500) Main".
    return "(" + GetPiece(line, "^", 3) + ") " + GetPiece(line, "^", 2);
}

std::string DivisionIdentifier(const std::string& displayText) {
    // From "(500) Main" the inner call takes "500) Main" and the outer one "500". A bracket later
    // in the name does not matter.
    return GetPiece(GetPiece(displayText, "(", 2), ")", 1);
}

TDivisionChoice DivisionChoice(const std::vector<std::string>& lines, int count) {
    TDivisionChoice choice;
    for (int i = 1; i <= count; ++i) {
        // The count is the server's own figure, so it is checked against the lines that really
        // came.
        if (static_cast<std::size_t>(i) >= lines.size()) {
            throw EGeneralError("List index out of bounds (" + std::to_string(i) + ")");
        }
        const std::string& line = lines[static_cast<std::size_t>(i)];
        choice.Lines.push_back(DivisionDisplayText(line));
        if (GetPiece(line, "^", 4) == "1") {
            // The default is kept as text and not as a position, so the sort below does not
            // disturb it.
            choice.Default = choice.Lines.back();
        }
    }
    std::stable_sort(choice.Lines.begin(), choice.Lines.end(), LessIgnoringCase);
    return choice;
}

std::optional<std::string> EnterDivisionWindow() {
    TDivisionState& state = DivisionState();
    // Cleared first, so that Chosen stays empty when the user cancels.
    state.Chosen.clear();
    const TDivisionChoice choice = DivisionChoice(state.Lines, state.Count);
    ForceAppForeground();
    std::optional<std::string> chosen =
        SignonUserInterface().SelectDivision(choice.Lines, choice.Default);
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    state.Chosen = *chosen;
    return chosen;
}

bool CheckMultiDivision(TCarrowin& broker) {
    if (FetchDivisions(broker) > 0) {
        broker.LogIn().DivList() = broker.Results();
        broker.LogIn().SetMultiDivision(true);
        return true;
    }
    return false;
}

bool SelectDivisionFromList(std::vector<std::string>& divisionList, TCarrowin& broker) {
    // A list that is passed in is not fetched again. Count then comes from the latest fetch, such
    // as the one in CheckMultiDivision, so the list must be from that same reply.
    if (divisionList.empty()) {
        FetchDivisions(broker);
        divisionList = broker.Results();
    }
    const int count = DivisionState().Count;
    // Having no divisions counts as success, as there is nothing to choose. A negative count skips
    // the window and ends in the error below.
    if (count == 0) {
        return true;
    }
    std::optional<std::string> chosen;
    if (count > 0) {
        DivisionState().Lines = divisionList;
        chosen = EnterDivisionWindow();
    }
    if (!chosen) {
        broker.LogIn().SetErrorText("Invalid Division");
        return false;
    }
    SendChosenDivision(*chosen, broker);
    return true;
}

bool SetDivision(const std::string& identifier, TCarrowin& broker) {
    SetLiteral(broker, 0, identifier);
    broker.SetRemoteProcedure("YQS DIVISION SET");
    broker.Call();
    if (ResultLine(broker, 0) == "1") {
        return true;
    }
    broker.LogIn().SetErrorText("Invalid Division");
    return false;
}

bool ChooseDivision(TCarrowin& broker) {
    const int count = FetchDivisions(broker);
    if (count == 0) {
        return true;
    }
    // A negative count fails here without a window and, unlike in SelectDivisionFromList, without
    // an error text.
    if (count < 0) {
        return false;
    }
    DivisionState().Lines = broker.Results();
    std::optional<std::string> chosen = EnterDivisionWindow();
    if (!chosen) {
        return false;
    }
    SendChosenDivision(*chosen, broker);
    return true;
}

}  // namespace kestrine
