/*
 * Ties the sign-on to the user context shared between programs, in both directions. For reading,
 * GetCCOWtoken copies the token and user items from the context into the broker, and later checks
 * compare the context with what the broker holds. For writing, PublishUserContext asks the server
 * for a token, joins the context and commits the user's items. FetchContextToken has to come first
 * there, because it fills the process-wide logon identifier and pass code that joining and writing
 * then use.
 */
#include "signon/shared_context.h"

#include <strings.h>

#include "broker/carrowin.h"
#include "broker/user_interface.h"
#include "signon/in_process_context.h"
#include "signon/sign_on.h"
#include "signon/signon_process_state.h"

namespace kestrine {

namespace {

// Shared by all brokers of the process, so the latest fetch replaces the values of an earlier one.
TSharedContextState& State() {
    return SignonProcessState().SharedContext;
}

// The value of an item, or nothing when the collection lacks it.
const std::string* ValueOf(const TContextItemCollection& items, const char* name) {
    const TContextItem* item = items.Present(name);
    return item != nullptr ? &item->Value : nullptr;
}

// Neither fills nor empties Param itself; FetchContextToken turns ClearParameters on before using
// it.
void CallWithoutParameters(TCarrowin& broker, const char* procedure) {
    broker.SetRemoteProcedure(procedure);
    broker.Call();
}

}  // namespace

void TContextItemCollection::Add(TContextItem item) {
    FItems.push_back(std::move(item));
}

// Add does not look for duplicates, so when a name occurs twice the item added first is the one
// found.
const TContextItem* TContextItemCollection::Present(const std::string& name) const {
    for (const TContextItem& item : FItems) {
        if (strcasecmp(item.Name.c_str(), name.c_str()) == 0) {
            return &item;
        }
    }
    return nullptr;
}

std::unique_ptr<TContextorControl> CreateContextorControl() {
    const TContextorFactory& factory = State().Factory;
    return factory ? factory() : SharedContextManager().CreateControl();
}

// An empty function brings the in-process manager back.
void SetContextorFactory(TContextorFactory factory) {
    State().Factory = std::move(factory);
}

const std::string& ContextLogonIdValue() {
    return State().LogonIdValue;
}

const std::string& ContextPasscodePiece(int piece) {
    return piece == 1 ? State().Passcode1 : State().Passcode2;
}

std::string GetCCOWtoken(TCarrowin& broker, TContextorControl* contextor) {
    std::string result;
    if (contextor == nullptr) {
        return result;
    }
    // Held in a local because ValueOf gives pointers into the collection, and so that all items
    // come from the same state of the context.
    const TContextItemCollection context = contextor->CurrentContext();
    if (const std::string* token = ValueOf(context, kContextTokenItem)) {
        result = *token;
        if (!result.empty()) {
            broker.SetWasUserDefined(true);
        }
    }
    // A missing item keeps the broker's present value, but an item that is present and empty
    // replaces it with "".
    auto valueOr = [&](const char* name, const std::string& current) {
        const std::string* value = ValueOf(context, name);
        return value != nullptr ? *value : current;
    };
    broker.SetCCOWLogonValues(
        kContextLogonItem, valueOr(kContextLogonItem, broker.CCOWLogonIDValue()), kContextNameItem,
        valueOr(kContextNameItem, broker.CCOWLogonNameValue()), kContextMpixItem,
        valueOr(kContextMpixItem, broker.CCOWLogonMpixValue()));
    return result;
}

bool IsUserCleared(TCarrowin& broker) {
    if (broker.Contextor() == nullptr) {
        return false;
    }
    const TContextItemCollection context = broker.Contextor()->CurrentContext();
    const std::string* logon = ValueOf(context, kContextLogonItem);
    // A missing logon item and an empty one both mean that there is no user.
    if (logon == nullptr || logon->empty()) {
        return true;
    }
    // Finding a user has a side effect: IsUserContextPending reports nothing until this flag is
    // set.
    broker.SetWasUserDefined(true);
    return false;
}

bool IsUserContextPending(TCarrowin& broker, const TContextItemCollection& proposed) {
    if (!broker.WasUserDefined()) {
        return false;
    }
    const std::pair<const char*, const std::string&> known[] = {
        {kContextLogonItem, broker.CCOWLogonIDValue()},
        {kContextNameItem, broker.CCOWLogonNameValue()},
        {kContextMpixItem, broker.CCOWLogonMpixValue()},
        {kContextUserNameItem, broker.User().Name()},
    };
    for (const auto& [name, value] : known) {
        const std::string* proposedValue = ValueOf(proposed, name);
        // An item absent from the proposal is no change. Values are compared exactly, so a
        // difference in case counts, and so does an empty value against a filled one.
        if (proposedValue != nullptr && *proposedValue != value) {
            return true;
        }
    }
    return false;
}

std::string FetchContextToken(TCarrowin& broker) {
    std::string token;
    // Publishing runs after the sign-on has given the caller's call state back: keep it.
    TSavedCallState saved(broker);
    broker.SetClearParameters(true);
    broker.SetClearResults(true);
    try {
        CallWithoutParameters(broker, "YQS GET CCOW TOKEN");
        // Copied at once, since the next call brings new results and the saved state empties them
        // on return.
        token = ResultLine(broker, 0);
        State().LogonIdValue = ResultLine(broker, 1);
        CallWithoutParameters(broker, "YQS CCOW VAULT PARAM");
        State().Passcode1 = ResultLine(broker, 0);
        State().Passcode2 = ResultLine(broker, 1);
    } catch (const std::exception&) {
        // A token without its pass code is of no use for joining, so a failure of the second call
        // drops it too; LogonIdValue may already hold the new value by then.
        token.clear();
    }
    return token;
}

void PublishUserContext(TCarrowin& broker) {
    SetContextToken(FetchContextToken(broker));
    // Without a token the publishing ends silently; the message below is for failures after this
    // point.
    if (ContextToken().empty()) {
        return;
    }
    try {
        // This control serves only this one publish and is not given to the broker.
        std::unique_ptr<TContextorControl> control = CreateContextorControl();
        control->Run("BrokerLoginModule#", State().Passcode1 + State().Passcode2, true, "*");
        const TOrvaneUser& user = broker.User();
        SetUserContext(control.get(), user.Name(), ContextToken(), user.Mpix(),
                       State().LogonIdValue);
        // Brings the broker's copies in line with what was just published, so that
        // IsUserContextPending does not take these same values for another user.
        broker.SetCCOWLogonValues(kContextLogonItem, State().LogonIdValue, kContextNameItem,
                                  user.Name(), kContextMpixItem, user.Mpix());
        if (!user.Name().empty()) {
            broker.SetWasUserDefined(true);
        }
    } catch (const std::exception&) {
        UserInterface().ShowMessage("Problem with Contextor.Run");
    }
}

void SetUserContext(TContextorControl* control, const std::string& userName,
                    const std::string& token, const std::string& mpix,
                    const std::string& logonIdValue) {
    if (control == nullptr) {
        return;
    }
    control->StartContextChange();
    // The user name goes in under two item names, and all items are committed together, so the
    // token and the name change in one step.
    TContextItemCollection items;
    items.Add({kContextLogonItem, logonIdValue});
    items.Add({kContextTokenItem, token});
    items.Add({kContextNameItem, userName});
    items.Add({kContextMpixItem, mpix});
    items.Add({kContextUserNameItem, userName});
    control->EndContextChange(true, items);
}

void InstallSharedContext() {
    // Reads through the broker's own contextor, so a broker without one yields no token.
    SignOnHooks().GetCCOWtoken = [](TCarrowin& broker) {
        return GetCCOWtoken(broker, broker.Contextor());
    };
    ConnectHooks().PublishUserContext = PublishUserContext;
}

}  // namespace kestrine
