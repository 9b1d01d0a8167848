#pragma once

#include <exception>
#include <functional>

class QObject;
class QString;

namespace kestrine {

// Brings the application to the front before a modal window is shown: restores it when
// minimised, shows its main window when hidden, then raises and activates it.
void BringApplicationToFront();

// The application's help file: the windows that bring their own help put theirs in place while
// they are up and give the previous one back.
QString ApplicationHelpFile();
void SetApplicationHelpFile(const QString& file);

// The application's help commands, as the platform's help system takes them.
inline constexpr int kHelpContext = 1;   // data: the help context of a window or control
inline constexpr int kHelpQuit = 2;      // close any open help window
inline constexpr int kHelpContents = 3;  // the help file's contents

// Where the program sends help commands; without one they do nothing.
using THelpHandler = std::function<void(int command, int data)>;
void SetHelpHandler(THelpHandler handler);
void ApplicationHelpCommand(int command, int data = 0);
// The help page of a help context.
void ApplicationHelpContext(int context);

// The application's handler of errors that escape an event handler. The program's event
// dispatch calls HandleApplicationError; the sign-on replaces the handler while its window is up.
using TApplicationErrorHandler = std::function<void(QObject* sender, const std::exception& error)>;
// Returns the handler it replaces (empty when there was none).
TApplicationErrorHandler SetApplicationErrorHandler(TApplicationErrorHandler handler);
// False when no handler is installed (the caller then handles the error itself).
bool HandleApplicationError(QObject* sender, const std::exception& error);

// Runs an event handler's work; an error it raises goes to the application's handler, or to the
// error box when there is none, instead of into the event loop.
void RunHandler(QObject* sender, const std::function<void()>& fn);

}  // namespace kestrine
