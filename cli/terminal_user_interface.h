#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/user_interface.h"
#include "cli/terminal.h"
#include "signon/signon_windows.h"

namespace kestrine::cli {

// The user interface of kestrine-cli. Message boxes go to the error stream. The division is
// the one given on the command line, else chosen from a numbered list on the terminal, as are
// the tunnel's user name and password when they are missing. The sign-on window never asks for
// codes: they were taken before connecting, and asking again would only repeat them.
class TTerminalUserInterface : public THeadlessUserInterface, public TSignonUserInterface {
  public:
    // division: the identifier given with --division, "" when none.
    TTerminalUserInterface(TTerminal& terminal, std::ostream& err, std::string division);

    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgDlgType icon,
                            TMsgDlgButtons buttons) override;
    // Asks nothing, except for an expired verify code on a terminal: then it signs on again
    // with the same codes, which leads to the change of the code.
    std::unique_ptr<TSignonWindow> CreateSignonWindow(TCarrowin& broker) override;
    // The new code typed twice on the terminal without echo, under the change window's rules.
    std::unique_ptr<TVCEditWindow> CreateVCEditWindow(TCarrowin& broker) override;
    std::optional<std::string> SelectDivision(const std::vector<std::string>& lines,
                                              const std::string& defaultLine) override;
    // The tunnel's user name typed on the terminal; plink's password from the environment, else
    // typed without echo.
    std::string AskSSHUsername(TCarrowin& broker) override;
    std::string AskPlinkPassword(TCarrowin& broker) override;

    // Why no division was chosen; "" when one was, or when none was asked for.
    const std::string& DivisionProblem() const { return FDivisionProblem; }

  private:
    std::optional<std::string> AskDivision(const std::vector<std::string>& lines,
                                           const std::string& defaultLine);

    TTerminal& FTerminal;
    std::ostream& FErr;
    std::string FDivision;
    std::string FDivisionProblem;
};

}  // namespace kestrine::cli
