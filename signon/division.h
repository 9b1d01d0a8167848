#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrine {

class TCarrowin;

// The division step's state, one copy for the whole process: the count of the latest
// "YQS DIVISION GET" reply, the lines handed to the selection window, and the text chosen in it.
struct TDivisionState {
    int Count = 0;
    std::vector<std::string> Lines;
    std::string Chosen;
};

TDivisionState& DivisionState();
void ResetDivisionState();

// "(" + identifier + ") " + name, for a reply line whose pieces 2 and 3 are name and
// identifier.
std::string DivisionDisplayText(const std::string& line);
// The identifier back from a display text: after the first "(" up to the next ")".
std::string DivisionIdentifier(const std::string& displayText);

// What the selection window lists for division lines 1..count: the display texts, sorted
// without regard to case, and the display text of the default (piece 4 "1"; the last such
// line), "" when there is none. A missing line raises EGeneralError.
struct TDivisionChoice {
    std::vector<std::string> Lines;
    std::string Default;
};
TDivisionChoice DivisionChoice(const std::vector<std::string>& lines, int count);

// Opens the selection window for the process-wide lines and count; the chosen text, or nothing.
std::optional<std::string> EnterDivisionWindow();

// Asks the server for the user's divisions; true when it lists some to choose from (then
// LogIn.DivList holds the reply and LogIn.MultiDivision is set).
bool CheckMultiDivision(TCarrowin& broker);
// Lets the user choose from divisionList (fetched when empty) and sends the choice. False,
// with "Invalid Division", when nothing was chosen.
bool SelectDivisionFromList(std::vector<std::string>& divisionList, TCarrowin& broker);
// Sends a division; false, with "Invalid Division", when the server refuses it.
bool SetDivision(const std::string& identifier, TCarrowin& broker);
// The division choice after a window or token sign-on; false when nothing was chosen.
bool ChooseDivision(TCarrowin& broker);

}  // namespace kestrine
