#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "platform/cores.h"

namespace kestrine {
namespace {

// A thread held to one core counts one, whatever the machine has; threads it starts inherit
// the mask, so a writer's helpers follow it too.
TEST(UsableCores, FollowsTheCoresTheThreadMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) {
        ++first;
    }
    unsigned seen = 0;
    unsigned seenByChild = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        seen = UsableCores();
        std::thread([&] { seenByChild = UsableCores(); }).join();
    }).join();
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(seenByChild, 1u);
}

}  // namespace
}  // namespace kestrine
