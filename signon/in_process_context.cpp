/*
 * Keeps a common context inside the process, shared by the controls that one manager creates. A
 * control joins with a pass code in Run, after which it may read the context or start a change and
 * end it, with or without a commit. The pass code and the context belong to the manager and are
 * guarded by its mutex; the joined and changing flags belong to each control and are not. A
 * control refers to its manager, which must outlive it.
 */
#include "signon/in_process_context.h"

#include "broker/process_state.h"

namespace kestrine {

namespace {

class TInProcessControl : public TContextorControl {
  public:
    explicit TInProcessControl(TInProcessContextManager& manager) : FManager(manager) {}

    void Run(const std::string&, const std::string& passcode, bool, const std::string&) override {
        FManager.Join(passcode);
        FJoined = true;
    }
    TContextItemCollection CurrentContext() override {
        RequireJoined();
        return FManager.Context();
    }
    void StartContextChange() override {
        RequireJoined();
        FChanging = true;
    }
    void EndContextChange(bool commit, const TContextItemCollection& items) override {
        // Only a joined control can have started a change, so this test covers the join as well.
        if (!FChanging) {
            throw EContextorError("No context change is in progress.");
        }
        FChanging = false;
        if (commit) {
            FManager.Commit(items);
        }
    }

  private:
    void RequireJoined() const {
        if (!FJoined) {
            throw EContextorError("The application has not joined the common context.");
        }
    }

    TInProcessContextManager& FManager;
    bool FJoined = false;
    bool FChanging = false;
};

}  // namespace

std::unique_ptr<TContextorControl> TInProcessContextManager::CreateControl() {
    return std::make_unique<TInProcessControl>(*this);
}

void TInProcessContextManager::SetPasscode(std::string passcode) {
    std::lock_guard lock(FMutex);
    FPasscode = std::move(passcode);
}

TContextItemCollection TInProcessContextManager::Context() const {
    std::lock_guard lock(FMutex);
    return FContext;
}

void TInProcessContextManager::Clear() {
    std::lock_guard lock(FMutex);
    // Controls that have joined stay joined; the cleared pass code matters only to later joins.
    FPasscode.clear();
    FContext = TContextItemCollection{};
}

void TInProcessContextManager::Join(const std::string& passcode) const {
    std::lock_guard lock(FMutex);
    // An empty code is refused in every case. While no pass code is set, any other code is
    // accepted.
    if (passcode.empty() || (!FPasscode.empty() && passcode != FPasscode)) {
        throw EContextorError("The context manager refused the pass code.");
    }
}

void TInProcessContextManager::Commit(const TContextItemCollection& items) {
    std::lock_guard lock(FMutex);
    // New items replace those of the same name and the rest stay: A=1, B=2 with a commit of B=3
    // becomes A=1, B=3.
    TContextItemCollection merged;
    for (const TContextItem& item : FContext.Items()) {
        if (items.Present(item.Name) == nullptr) {
            merged.Add(item);
        }
    }
    for (const TContextItem& item : items.Items()) {
        merged.Add(item);
    }
    FContext = std::move(merged);
}

TInProcessContextManager& SharedContextManager() {
    // A static is initialised once even when threads race for it, so the reset is registered once.
    static TInProcessContextManager& manager = []() -> TInProcessContextManager& {
        static TInProcessContextManager created;
        AddProcessStateReset([] { created.Clear(); });
        return created;
    }();
    return manager;
}

}  // namespace kestrine
