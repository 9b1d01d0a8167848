/*
 * Stands in for the Connect To window without a screen or an event loop: the setters store into
 * public fields that a test can read or fill directly. ShowModal runs the given step with the
 * window and its actions, and returns when the step does. Close only sets a flag, so it does not
 * end the step.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "signon/signon_windows.h"

namespace kestrine::test {

// A Connect To window whose user does what the test says when it is shown.
class TScriptedConnectTo : public TrpcConfigWindow {
  public:
    explicit TScriptedConnectTo(std::function<void(TScriptedConnectTo&, TrpcConfigActions&)> step)
        : FStep(std::move(step)) {}
    void AddEntry(const std::string& line) override { Entries.push_back(line); }
    int EntryCount() const override { return static_cast<int>(Entries.size()); }
    int SelectedIndex() const override { return Selected; }
    void SelectEntry(int index) override { Selected = index; }
    std::string SelectedText() const override {
        // With nothing selected (-1) or an index past the end the text is empty, so Entries is not
        // read out of range.
        return Selected >= 0 && Selected < EntryCount() ? Entries[Selected] : "";
    }
    std::string PortText() const override { return Port; }
    void SetPortText(const std::string& text) override { Port = text; }
    std::string SSHUsernameText() const override { return User; }
    void SetSSHUsernameText(const std::string& text) override { User = text; }
    void SetAddressText(const std::string& text) override { Address = text; }
    void EnableOk(bool enabled) override { OkEnabled = enabled; }
    void Close() override { Closed = true; }
    void ShowModal(TrpcConfigActions& actions) override {
        Shown = true;
        // The step must not be empty, since calling an empty std::function throws.
        FStep(*this, actions);
    }

    std::vector<std::string> Entries;
    int Selected = -1;
    std::string Port;
    std::string User;
    std::string Address;
    bool OkEnabled = false;
    bool Closed = false;
    bool Shown = false;

  private:
    std::function<void(TScriptedConnectTo&, TrpcConfigActions&)> FStep;
};

}  // namespace kestrine::test
