#pragma once

#include <string>
#include <vector>

#include "signon/signon_windows.h"

namespace kestrine {

class TCarrowin;

// The items of a delimited list: ";" separates them, so do blanks (any character up to the
// space), and double quotes group ("a b";c gives a b and c; a doubled quote inside stands for
// one). A delimiter at the very end adds an empty last item.
std::vector<std::string> SplitDelimitedList(const std::string& text, char delimiter = ';');

// The logic behind the sign-on window: fills its status line before it is shown, and runs the
// access/verify exchange of its OK button and the Cancel button. The window reports the
// outcome in its Tag (1 signed on).
class TSignonWindowLogic : public TSignonWindowActions {
  public:
    TSignonWindowLogic(TCarrowin& broker, TSignonWindow& window)
        : FBroker(broker), FWindow(window) {}

    // Calls "YQS SIGNON SETUP" with the security phrase (or the user's security identifier)
    // and fills the status line. False when the window is not to be shown: the server has
    // signed this connection on without a validation, which a window cannot complete.
    bool PrepareSignonWindow();

    void btnOkClick() override;
    void btnCancelClick() override;

    TCarrowin& Broker() { return FBroker; }

  private:
    void SignOnWithCodes();

    TCarrowin& FBroker;
    TSignonWindow& FWindow;
};

// The text of the notification window's connection line: who has what kind of connection to
// which domain over which IP version; "" when the sign-on was not by token or has failed.
std::string DescribeConnection(const TCarrowin& broker);

}  // namespace kestrine
