#include "broker/host_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/broker/recording_user_interface.h"

namespace kestrine {
namespace {

class HostLookup : public ::testing::Test {
  protected:
    void SetUp() override { Slot = LookupSessionStart(); }
    void TearDown() override {
        LookupSessionEnd(Slot);
        SetHostResolver(nullptr);
    }
    int Slot = 0;
    test::TRecordingUserInterface Ui;
};

TEST_F(HostLookup, RefusalsAndPassThrough) {
    std::string result = "stale";
    EXPECT_EQ(Slot, 1);
    EXPECT_EQ(ResolveHostName(Slot, "", result), -1);
    EXPECT_EQ(result, "No Name to Resolve!");
    EXPECT_EQ(ResolveHostName(Slot, "10.1.2.3", result), 0);
    EXPECT_EQ(result, "10.1.2.3");
    EXPECT_EQ(ResolveHostName(2, "10.1.2.3", result), -1);
    EXPECT_EQ(result, "Error in GetHostByName");
}

TEST_F(HostLookup, SystemNames) {
    std::string result;
    EXPECT_EQ(ResolveHostName(Slot, "localhost", result), 0);
    EXPECT_EQ(result, "127.0.0.1");
    EXPECT_EQ(ResolveHostName(Slot, "no-such-host.invalid", result), 0);
    EXPECT_EQ(result, "Unknown!");
    EXPECT_FALSE(Ui.Hourglass);
    EXPECT_EQ(Ui.Log, (std::vector<std::string>{"hourglass", "restore", "hourglass", "restore"}));
}

TEST_F(HostLookup, WindowStaysResponsiveWhileTheNameServiceIsSlow) {
    // The name service answers only after the user interface has handled events three times.
    std::atomic<int> processed{0};
    Ui.OnProcessMessages = [&] { ++processed; };
    SetHostResolver([&](const std::string& name) {
        EXPECT_EQ(name, "orvane.example");
        while (processed < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::string("192.0.2.7");
    });
    std::string result;
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(result, "192.0.2.7");
    EXPECT_GE(Ui.Processed, 3);
}

TEST_F(HostLookup, SecondLookupDuringTheFirstIsRefusedAndAbortEndsIt) {
    std::atomic<bool> release{false};
    SetHostResolver([&](const std::string&) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::string("192.0.2.7");
    });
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
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(innerStatus, -1);
    EXPECT_EQ(inner, "Call in Progress");
    EXPECT_EQ(result, "Abort!");

    // The slot is free again and the abort does not carry over.
    SetHostResolver([](const std::string&) { return std::string(); });
    EXPECT_EQ(ResolveHostName(Slot, "orvane.example", result), 0);
    EXPECT_EQ(result, "Unknown!");
}

}  // namespace
}  // namespace kestrine
