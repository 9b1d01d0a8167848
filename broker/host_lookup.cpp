#include "broker/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "broker/address_text.h"
#include "broker/user_interface.h"

namespace kestrine {

namespace {

constexpr int kSlot = 1;

struct TLookupSlot {
    bool InUse = false;
    bool Busy = false;
    bool Abort = false;
};

TLookupSlot gSlot;
THostResolver gResolver;

// The first IPv4 address of the name as dotted text, or empty when it has none.
std::string FirstIpv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    std::string text = AddressText(found->ai_addr);
    ::freeaddrinfo(found);
    return text;
}

// Waits for the worker while the user interface keeps handling its events.
std::string ResolveResponsively(const std::string& name) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string address;
    THostResolver resolve = gResolver ? gResolver : THostResolver(FirstIpv4);
    std::thread worker([&] {
        std::string found = resolve(name);
        std::lock_guard<std::mutex> lock(m);
        address = std::move(found);
        done = true;
        cv.notify_one();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
                break;
            }
        }
        UserInterface().ProcessMessages();
    }
    worker.join();
    return address;
}

}  // namespace

int LookupSessionStart() {
    gSlot.InUse = true;
    return kSlot;
}

int ResolveHostName(int slot, const std::string& name, std::string& result) {
    result.clear();
    THourglassScope busy;
    if (slot != kSlot || !gSlot.InUse) {
        result = "Error in GetHostByName";
        return -1;
    }
    if (name.empty()) {
        result = "No Name to Resolve!";
        return -1;
    }
    if (gSlot.Busy) {
        result = "Call in Progress";
        return -1;
    }
    in_addr parsed;
    if (::inet_pton(AF_INET, name.c_str(), &parsed) == 1) {
        result = name;
        return 0;
    }
    gSlot.Busy = true;
    gSlot.Abort = false;
    std::string address = ResolveResponsively(name);
    gSlot.Busy = false;
    if (gSlot.Abort) {
        result = "Abort!";
    } else if (!address.empty()) {
        result = address;
    } else {
        result = "Unknown!";
    }
    gSlot.Abort = false;
    return 0;
}

void LookupAbort(int slot) {
    if (slot == kSlot && gSlot.Busy) {
        gSlot.Abort = true;
    }
}

void SetHostResolver(THostResolver resolver) {
    gResolver = std::move(resolver);
}

void LookupSessionEnd(int slot) {
    if (slot == kSlot) {
        gSlot.InUse = false;
    }
}

}  // namespace kestrine
