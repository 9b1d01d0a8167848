#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrine {

class TCarrowin;

// The context items the broker reads and writes.
inline constexpr const char* kContextTokenItem = "user.id.logon.orvanetoken";
inline constexpr const char* kContextLogonItem = "user.id.logon.orvanelogon";
inline constexpr const char* kContextNameItem = "user.id.logon.orvanename";
inline constexpr const char* kContextMpixItem = "user.id.logon.mpix";
inline constexpr const char* kContextUserNameItem = "user.co.name";

// A failure of the context manager.
class EContextorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One context item.
struct TContextItem {
    std::string Name;
    std::string Value;
};

// An ordered collection of context items. Names are looked up without regard to case, as
// context managers compare them.
class TContextItemCollection {
  public:
    void Add(TContextItem item);
    // The item named name, or nullptr when the collection has none.
    const TContextItem* Present(const std::string& name) const;
    const std::vector<TContextItem>& Items() const { return FItems; }

  private:
    std::vector<TContextItem> FItems;
};

// A control joined (once Run) to the shared context of the context manager.
class TContextorControl {
  public:
    virtual ~TContextorControl() = default;
    // Joins the common context as the application; raises EContextorError when refused.
    virtual void Run(const std::string& applicationLabel, const std::string& passcode, bool survey,
                     const std::string& initialNotificationFilter) = 0;
    // The current context.
    virtual TContextItemCollection CurrentContext() = 0;
    // Opens a change; EndContextChange commits the proposed items (or drops them).
    virtual void StartContextChange() = 0;
    virtual void EndContextChange(bool commit, const TContextItemCollection& items) = 0;
};

// Creates a control of the context manager in use. Programs install the factory; without one the
// control belongs to the in-process manager shared by every broker of the process.
using TContextorFactory = std::function<std::unique_ptr<TContextorControl>()>;
std::unique_ptr<TContextorControl> CreateContextorControl();
void SetContextorFactory(TContextorFactory factory);

// Process-wide (kept with the sign-on's process state): the logon identifier value and the two
// pieces of the manager's pass code as the server last gave them, and the control factory.
struct TSharedContextState {
    std::string LogonIdValue;
    std::string Passcode1;
    std::string Passcode2;
    TContextorFactory Factory;
};
const std::string& ContextLogonIdValue();
const std::string& ContextPasscodePiece(int piece);  // piece 1 or 2

// The sign-on token in the contextor's current context ("" when none, or no contextor); records
// the user items of the context in the broker. Errors of the manager pass to the caller.
std::string GetCCOWtoken(TCarrowin& broker, TContextorControl* contextor);
// Whether the shared context holds no user; false without a contextor.
bool IsUserCleared(TCarrowin& broker);
// Whether a proposed context names a user other than the broker's.
bool IsUserContextPending(TCarrowin& broker, const TContextItemCollection& proposed);

// Asks the server for a context token and the pass code; "" on any failure.
std::string FetchContextToken(TCarrowin& broker);
// Publishes the signed-on user; "Problem with Contextor.Run" when joining or publishing fails.
void PublishUserContext(TCarrowin& broker);
// Writes the user's items into the context as one committed change; nothing without a control.
void SetUserContext(TContextorControl* control, const std::string& userName,
                    const std::string& token, const std::string& mpix,
                    const std::string& logonIdValue);

// Makes the sign-on read the shared context and the connect publish to it.
void InstallSharedContext();

}  // namespace kestrine
