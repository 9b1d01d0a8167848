#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/call_command.h"
#include "cli/program.h"
#include "cli/terminal.h"
#include "sim/demo_data.h"
#include "sim/sim_server.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine::cli::test {

// A terminal whose user types the given answers; it remembers what was asked and how.
class TScriptedTerminal : public TTerminal {
  public:
    bool Available() override { return IsAvailable; }
    void Write(const std::string& text) override { Shown += text; }
    std::optional<std::string> ReadLine(const std::string& prompt) override {
        Asked.push_back("line:" + prompt);
        return Next();
    }
    std::optional<std::string> ReadSecret(const std::string& prompt) override {
        Asked.push_back("secret:" + prompt);
        return Next();
    }

    bool IsAvailable = false;
    std::deque<std::optional<std::string>> Answers;  // nothing: end of input
    std::vector<std::string> Asked;
    std::string Shown;

  private:
    std::optional<std::string> Next() {
        if (Answers.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

// An environment variable set (or unset) for the lifetime of the object.
class TScopedEnv {
  public:
    TScopedEnv(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) {
            FOld = old;
        }
        Set(value);
    }
    ~TScopedEnv() { Set(FOld ? FOld->c_str() : nullptr); }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

    void Set(const char* value) {
        if (value) {
            ::setenv(FName.c_str(), value, 1);
        } else {
            ::unsetenv(FName.c_str());
        }
    }

  private:
    std::string FName;
    std::optional<std::string> FOld;
};

// kestrine-cli run in-process against a simulated server holding the demo users, signed on as
// the plain demo user unless a test says otherwise. The terminal is scripted, never the real one.
class CliTest : public ::testing::Test {
  protected:
    CliTest() { sim::SeedDemoData(Sim->Users()); }

    int Run(std::vector<std::string> args) {
        Out.str("");
        Err.str("");
        return RunProgram(args, Out, Err, Terminal);
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(Sim.Port()); }
    std::vector<std::string> Call(std::vector<std::string> rest) {
        std::vector<std::string> args = {"call", "--server", Server()};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    // Signs on as the demo user with this DUZ.
    void UseDemoUser(std::int64_t duz) {
        for (const sim::DemoUser& user : sim::DemoUsers()) {
            if (user.DUZ == duz) {
                Access.Set(user.AccessCode);
                Verify.Set(user.VerifyCode);
            }
        }
    }
    std::string LastKind() {
        auto requests = Sim->Requests();
        return requests.empty() ? "" : requests.back().Kind;
    }
    std::vector<sim::SimRequest> Requests(const std::string& procedure) {
        return Sim->Requests(procedure);
    }

    kestrine::test::TempSettings Settings;
    kestrine::test::RunningSim Sim;
    TScopedEnv Access{kAccessCodeVariable, "DEMO1PAT"};
    TScopedEnv Verify{kVerifyCodeVariable, "PATVERIFY1"};
    TScriptedTerminal Terminal;
    std::ostringstream Out;
    std::ostringstream Err;
};

}  // namespace kestrine::cli::test
