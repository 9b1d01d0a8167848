#pragma once

#include <string>
#include <vector>

namespace kestrine {

class TTarqComponent;
class TTarqControl;

// Told when a component it refers to is destroyed, so it can forget it.
class TTarqFreeNotify {
  public:
    virtual ~TTarqFreeNotify() = default;
    virtual void ComponentFreed(TTarqComponent& component) = 0;
};

// The window a component is placed on, as the components see it.
class TTarqOwner {
  public:
    virtual ~TTarqOwner() = default;
    // The data-aware control that has the focus in the window, or none.
    virtual TTarqControl* ActiveTarqControl() = 0;
};

// A component placed on a window: a name, an owner, and the ones to tell when it goes away.
class TTarqComponent {
  public:
    TTarqComponent() = default;
    virtual ~TTarqComponent();
    TTarqComponent(const TTarqComponent&) = delete;
    TTarqComponent& operator=(const TTarqComponent&) = delete;

    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    TTarqOwner* Owner() const { return FOwner; }
    void SetOwner(TTarqOwner* owner) { FOwner = owner; }

    void FreeNotification(TTarqFreeNotify* client);
    void RemoveFreeNotification(TTarqFreeNotify* client);

  private:
    std::string FName;
    TTarqOwner* FOwner = nullptr;
    std::vector<TTarqFreeNotify*> FClients;
};

}  // namespace kestrine
