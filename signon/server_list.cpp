#include "signon/server_list.h"

#include <algorithm>

#include "broker/host_lookup.h"
#include "broker/pieces.h"
#include "broker/process_state.h"
#include "broker/registry.h"
#include "signon/sign_on.h"

namespace kestrine {

namespace {

TServerChoice& Choice() {
    static TProcessWide<TServerChoice> choice;
    return *choice;
}

// Compares whole lines, so the same server and port with another SSH user counts as a different
// entry.
bool SameLine(const std::string& a, const std::string& b) {
    return UpperCase(a) == UpperCase(b);
}

// The logic behind "Connect To" for one choice.
class TrpcConfigLogic : public TrpcConfigActions {
  public:
    // Keeps references to both, so the window and the list must outlive this object; btnNewClick
    // also appends to the caller's list.
    TrpcConfigLogic(TrpcConfigWindow& window, std::vector<std::string>& pairs)
        : FWindow(window), FPairs(pairs) {}

    void Take(const std::string& line) {
        TServerEntry e = EntryPieces(line);
        Server = e.Server;
        Port = e.Port;
        SSHUser = e.SSHUser;
    }

    // Fills the fields but leaves the OK button as it is, unlike cboServerClick, which enables it.
    void ShowSelected() {
        FWindow.SetPortText(Port);
        FWindow.SetSSHUsernameText(SSHUser);
        FWindow.SetAddressText(ServerAddressText(Server));
    }

    void cboServerClick() override {
        const int index = FWindow.SelectedIndex();
        // Guards the lookup below against a click with no row selected.
        if (index < 0 || index >= static_cast<int>(FPairs.size())) {
            return;
        }
        Take(FPairs[index]);
        FWindow.SetPortText(Port);
        FWindow.SetSSHUsernameText(SSHUser);
        FWindow.EnableOk(true);
        FWindow.SetAddressText(ServerAddressText(Server));
    }

    void btnOkClick() override {
        Result = kServerChosen;
        // Only the server comes from the selected row; port and SSH user come from their fields,
        // so what was typed there wins over the entry.
        Server = GetPiece(FWindow.SelectedText(), ",", 1);
        Port = FWindow.PortText();
        SSHUser = FWindow.SSHUsernameText();
        FWindow.Close();
    }

    void butCancelClick() override {
        Result = kServerCancelled;
        FWindow.Close();
    }

    void btnNewClick() override {
        std::optional<TNewServer> added = SignonUserInterface().AddServer();
        if (!added) {
            return;
        }
        const std::string line = added->Address + "," + added->Port;
        WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, line, added->SSHUser);
        // The list and the window must both have the new line before it is selected, because
        // cboServerClick finds the line by the window's index.
        FPairs.push_back(line);
        FWindow.AddEntry(line);
        FWindow.SelectEntry(FWindow.EntryCount() - 1);
        cboServerClick();
    }

    // Starts as chosen because the paths without a window never reach btnOkClick.
    int Result = kServerChosen;
    std::string Server;
    std::string Port;
    std::string SSHUser;

  private:
    TrpcConfigWindow& FWindow;
    std::vector<std::string>& FPairs;
};

}  // namespace

TServerEntry EntryPieces(const std::string& line) {
    TServerEntry e;
    // "HOST,9200=smith" gives HOST, 9200 and smith. The port is cut from the part before "=",
    // otherwise it would read "9200=smith".
    const std::string valueName = GetPiece(line, "=", 1);
    e.Server = GetPiece(line, ",", 1);
    e.Port = GetPiece(valueName, ",", 2);
    e.SSHUser = GetPiece(line, "=", 2);
    return e;
}

std::vector<std::string> ReadServerPairs() {
    std::vector<std::string> machine;
    std::vector<std::string> user;
    ReadRegistryValueList(RegistryRoot::LocalMachine, kServersKey, machine);
    ReadRegistryValueList(RegistryRoot::CurrentUser, kServersKey, user);
    std::vector<std::string> pairs;
    for (const std::string& line : machine) {
        if (!line.empty()) {
            pairs.push_back(line);
        }
    }
    for (const std::string& line : user) {
        if (line.empty()) {
            continue;
        }
        // Checks against everything collected so far, so repeats within the current-user key are
        // dropped too.
        if (std::none_of(pairs.begin(), pairs.end(),
                         [&](const std::string& p) { return SameLine(p, line); })) {
            pairs.push_back(line);
        }
    }
    return pairs;
}

bool IsAddressLike(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == ':' || (c >= 'A' && c <= 'F');
    });
}

std::string ServerAddressText(const std::string& server) {
    if (IsAddressLike(server)) {
        return server;
    }
    const int slot = LookupSessionStart();
    std::string result;
    ResolveHostName(slot, server, result);
    LookupSessionEnd(slot);
    return result;
}

int GetServerInfo(std::string& server, std::string& port) {
    std::string sshUser;
    return GetServerInfo(server, port, sshUser);
}

int GetServerInfo(std::string& server, std::string& port, std::string& sshUser) {
    std::unique_ptr<TrpcConfigWindow> window = SignonUserInterface().CreateConnectToWindow();
    const int slot = LookupSessionStart();
    std::vector<std::string> pairs = ReadServerPairs();
    TrpcConfigLogic logic(*window, pairs);
    if (pairs.empty()) {
        // Stores the default entry as well as using it, so the next ReadServerPairs can find it.
        WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, kDefaultServerEntry, "");
        logic.Take(kDefaultServerEntry);
    } else if (pairs.size() == 1) {
        logic.Take(pairs.front());
    } else {
        for (const std::string& line : pairs) {
            window->AddEntry(line);
        }
        window->SelectEntry(0);
        logic.Take(pairs.front());
        logic.ShowSelected();
        window->ShowModal(logic);
    }
    TServerChoice& choice = Choice();
    // The result is recorded on cancelling too, while the server, port and user of the earlier
    // choice stay in the record.
    choice.Result = logic.Result;
    if (logic.Result == kServerChosen) {
        server = logic.Server;
        port = logic.Port;
        sshUser = logic.SSHUser;
        choice.Server = logic.Server;
        choice.Port = logic.Port;
        choice.SSHUser = logic.SSHUser;
    }
    LookupSessionEnd(slot);
    return logic.Result;
}

const TServerChoice& LastServerChoice() {
    return Choice();
}

}  // namespace kestrine
