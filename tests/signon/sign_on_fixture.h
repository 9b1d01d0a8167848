#pragma once

#include <string>
#include <vector>

#include "broker/cipher.h"
#include "signon/division.h"
#include "signon/sign_on.h"
#include "tests/broker/sim_broker_fixture.h"
#include "tests/signon/scripted_signon_ui.h"

namespace kestrine::test {

// The sign-on installed against a simulated server whose sign-on procedures answer as for a
// valid user with one division; a test registers its own replies where a case needs them.
class SignOnTest : public SimBrokerTestWith<TScriptedSignonUserInterface> {
  protected:
    SignOnTest() {
        InstallSignOn();
        Reply("YQS SIGNON SETUP", {"ORVANE-TEST", "VOL1", "UCI1", "", "", "0"});
        Reply("YQS AV CODE", {"42", "0", "0", "Good morning"});
        Reply("YQS ESSO VALIDATE", {"42", "0", "0", ""});
        Reply("YQS DIVISION GET", {"0"});
        Reply("YQS DIVISION SET", {"1"});
        Reply("YQS GET USER INFO",
              {"42", "SMITH,JANE", "Jane Smith", "500", "Buyer", "Purchasing", "EN", "300", "M1"});
        Reply("YQS CVC", {"0"});
        Reply("YQS AV HELP", {"Codes are 8 to 20 characters."});
    }
    // A broker connected without running the sign-on, for calling its steps one by one.
    TCarrowin& ConnectedBroker() {
        SetSignOnStep([](TCarrowin&) { return true; });
        TCarrowin& broker = NewBroker();
        broker.SetConnected(true);
        InstallSignOn();
        Sim->ClearRequests();
        return broker;
    }

    // The deciphered value of parameter index of the n-th request of a procedure.
    std::string Deciphered(const std::string& procedure, std::size_t index, std::size_t n = 0) {
        return CipherDecode(Requests(procedure).at(n).Params.at(index).Value);
    }
};

}  // namespace kestrine::test
