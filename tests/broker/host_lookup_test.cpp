#include "broker/host_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <netinet/in.h>

#include <stdexcept>

#include "broker/name_resolver.h"
#include "tests/broker/recording_user_interface.h"
#include "tests/support/loopback_resolver.h"
#include "tests/support/process_state_scope.h"

namespace kestrine {
namespace {

class HostLookup : public ::testing::Test {
  protected:
    void SetUp() override { Slot = LookupSessionStart(); }
    test::ProcessStateScope FreshProcess;
    int Slot = 0;
    test::TRecordingUserInterface Ui;
};

// A name service that finds the name at the address (none for ""), after waiting for ready.
TNameResolver AnswerWith(std::string address, std::function<void()> ready = {}) {
    // Both values are captured by copy because the returned resolver is called after this
    // function's parameters are gone.
    return [address, ready](const std::string&, const std::string&, int family, bool) {
        if (ready) {
            ready();
        }
        return test::LoopbackResolve(address.empty() ? "" : address, "", family, false);
    };
}

TEST_F(HostLookup, RefusalsAndPassThrough) {
    std::string result = "stale";
    EXPECT_EQ(Slot, 1);
    EXPECT_EQ(ResolveHostName(Slot, "", result), -1);
    EXPECT_EQ(result, "No Name to Resolve!");
    EXPECT_EQ(ResolveHostName(Slot, "10.1.2.3", result), 0);
    EXPECT_EQ(result, "10.1.2.3");
    // Slot 2 was never started, so even a numeric address that slot 1 passes straight through is
    // refused.
    EXPECT_EQ(ResolveHostName(2, "10.1.2.3", result), -1);
    EXPECT_EQ(result, "Error in GetHostByName");
}

TEST_F(HostLookup, NamesFoundAndNotFound) {
    test::LoopbackNames loopbackOnly;
    std::string result;
    EXPECT_EQ(ResolveHostName(Slot, "localhost", result), 0);
    EXPECT_EQ(result, "127.0.0.1");
    // A name that is not found still gives status 0; only the text "Unknown!" tells it from a
    // success.
    EXPECT_EQ(ResolveHostName(Slot, "no-such-host.invalid", result), 0);
    EXPECT_EQ(result, "Unknown!");
    EXPECT_FALSE(Ui.Hourglass);
    EXPECT_EQ(Ui.Log, (std::vector<std::string>{"hourglass", "restore", "hourglass", "restore"}));
}

TEST_F(HostLookup, WindowStaysResponsiveWhileTheNameServiceIsSlow) {
    // The name service answers only after the user interface has handled events three times.
    std::atomic<int> processed{0};
    Ui.OnProcessMessages = [&] { ++processed; };
    SetNameResolver([&](const std::string& name, const std::string&, int family, bool) {
        EXPECT_EQ(name, "orvane.example");
        EXPECT_EQ(family, AF_INET);
        // This wait ends only if events are handled while the name service is still busy; a lookup
        // that blocked the window would hang here.
        while (processed < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return test::LoopbackResolve("192.0.2.7", "", family, false);
    });
    std::string result;
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(result, "192.0.2.7");
    EXPECT_GE(Ui.Processed, 3);
}

TEST_F(HostLookup, SecondLookupDuringTheFirstIsRefusedAndAbortEndsIt) {
    std::atomic<bool> release{false};
    SetNameResolver(AnswerWith("192.0.2.7", [&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    std::string inner;
    int innerStatus = 0;
    Ui.OnProcessMessages = [&] {
        if (Ui.Processed == 1) {
            innerStatus = ResolveHostName(Slot, "other.example", inner);
            LookupAbort(Slot);
            release = true;
        }
    };
    std::string result;
    // An aborted lookup also returns 0, with "Abort!" in place of the address.
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(innerStatus, -1);
    EXPECT_EQ(inner, "Call in Progress");
    EXPECT_EQ(result, "Abort!");

    // The slot is free again and the abort does not carry over.
    SetNameResolver(AnswerWith(""));
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(result, "Unknown!");
}

// An error raised by a window's event while the lookup waits, or by the name service, reaches
// the caller; the worker has ended and the slot is free for the next lookup.
TEST_F(HostLookup, AnErrorDuringTheLookupEndsItAndFreesTheSlot) {
    std::atomic<bool> release{false};
    SetNameResolver(AnswerWith("192.0.2.7", [&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    Ui.OnProcessMessages = [&] {
        // Released before the throw, since nothing after it runs and the worker, which must end
        // before the error reaches the caller, would poll forever.
        release = true;
        throw std::runtime_error("from an event handler");
    };
    std::string result;
    EXPECT_THROW(ResolveHostName(Slot, "orvane.example", result), std::runtime_error);
    EXPECT_FALSE(Ui.Hourglass);

    // Without this the old handler could throw its runtime_error during the next lookup, which
    // expects the logic_error.
    Ui.OnProcessMessages = {};
    SetNameResolver([](const std::string&, const std::string&, int, bool) -> TNameLookup {
        throw std::logic_error("name service fault");
    });
    EXPECT_THROW(ResolveHostName(Slot, "orvane.example", result), std::logic_error);

    SetNameResolver(AnswerWith("192.0.2.8"));
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(result, "192.0.2.8");
}

}  // namespace
}  // namespace kestrine
