#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "tests/broker/scripted_ui.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine::test {

// Brokers against a simulated server on loopback, with settings in a temporary folder and a
// scripted user interface of type TUi. Every test starts and ends with a fresh process state: an
// empty connection registry, no connect steps installed, no context token.
template <class TUi>
class SimBrokerTestWith : public ::testing::Test {
  protected:
    SimBrokerTestWith() {
        Reply("ZNV CREATE CONTEXT", {"1"});
        Reply("ZNV GET BROKER INFO", {"180"});
    }
    ~SimBrokerTestWith() override { Brokers.clear(); }

    // A broker aimed at the simulated server; it lives until the test ends.
    TCarrowin& NewBroker() {
        Brokers.push_back(std::make_unique<TCarrowin>());
        TCarrowin& broker = *Brokers.back();
        broker.SetServer("127.0.0.1");
        broker.SetListenerPort(Sim.Port());
        return broker;
    }

    // The procedure answers with these lines, joined by CR LF.
    void Reply(const std::string& procedure, const std::vector<std::string>& lines) {
        std::string data;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            data += (i ? "\r\n" : "") + lines[i];
        }
        Sim->RegisterProcedure(procedure, [data](sim::SimConnection&, const sim::SimRequest&) {
            sim::SimReply reply;
            reply.Data = data;
            return reply;
        });
    }
    // The procedure answers with a security-segment text.
    void ReplySecurity(const std::string& procedure, const std::string& text) {
        Sim->RegisterProcedure(procedure, [text](sim::SimConnection&, const sim::SimRequest&) {
            sim::SimReply reply;
            reply.SecuritySegment = text;
            return reply;
        });
    }

    // The requests of one procedure or command, in order.
    std::vector<sim::SimRequest> Requests(const std::string& procedure) {
        return Sim->Requests(procedure);
    }
    // Procedure names of every request, in order.
    std::vector<std::string> Procedures() {
        std::vector<std::string> names;
        for (const sim::SimRequest& request : Sim->Requests()) {
            names.push_back(request.Procedure);
        }
        return names;
    }

    ProcessStateScope FreshProcess;
    TempSettings Settings;
    TUi Ui;
    RunningSim Sim;
    std::vector<std::unique_ptr<TCarrowin>> Brokers;
};

using SimBrokerTest = SimBrokerTestWith<TScriptedUserInterface>;

}  // namespace kestrine::test
