/*
 * Resolves a name on a worker thread while the calling thread waits and lets the user interface
 * handle events. The state lies in one process-wide slot: LookupSessionStart must open it before
 * ResolveHostName is called, and Busy turns away a second call made from an event handler while
 * the first still waits. LookupAbort only sets a flag, which is read once the worker has finished.
 */
#include "broker/host_lookup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "broker/address_text.h"
#include "broker/name_resolver.h"
#include "broker/process_state.h"
#include "broker/user_interface.h"

namespace kestrine {

namespace {

constexpr int kSlot = 1;

struct TLookupSlot {
    bool InUse = false;
    bool Busy = false;
    bool Abort = false;
};

TLookupSlot& Slot() {
    static TProcessWide<TLookupSlot> slot;
    return *slot;
}

// The first IPv4 address of the name as dotted text, or empty when it has none.
std::string FirstIpv4(const TNameResolver& resolve, const std::string& name) {
    TNameLookup found = resolve(name, "", AF_INET, false);
    for (const sockaddr_storage& address : found.Addresses) {
        if (address.ss_family == AF_INET) {
            return AddressText(reinterpret_cast<const sockaddr*>(&address));
        }
    }
    return {};
}

// Waits for the worker while the user interface keeps handling its events. The worker is joined
// on every path: an error from the event processing waits for it before going on, and an error
// of the name service is handed over to this thread.
std::string ResolveResponsively(const std::string& name) {
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        std::string Address;
        std::exception_ptr Error;
    };
    // The worker touches only this block and its own copies of the name and resolver, not the
    // slot, whose flags have no lock.
    auto shared = std::make_shared<TShared>();
    std::thread worker([shared, resolve = CurrentNameResolver(), name] {
        std::string found;
        std::exception_ptr error;
        try {
            found = FirstIpv4(resolve, name);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(shared->Mutex);
        shared->Address = std::move(found);
        shared->Error = error;
        shared->Finished = true;
        shared->Done.notify_one();
    });
    // Destroying a std::thread that is still joinable ends the program, so this guard joins even
    // when ProcessMessages throws.
    struct TJoin {
        std::thread& Worker;
        ~TJoin() { Worker.join(); }
    } join{worker};
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(shared->Mutex);
            // Finished is tested under the mutex before each sleep, so a notify sent before the
            // wait began is not lost.
            if (shared->Done.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return shared->Finished; })) {
                break;
            }
        }
        // Runs with the mutex released, so the worker can store its result meanwhile.
        UserInterface().ProcessMessages();
    }
    std::lock_guard<std::mutex> lock(shared->Mutex);
    if (shared->Error) {
        std::rethrow_exception(shared->Error);
    }
    return shared->Address;
}

}  // namespace

int LookupSessionStart() {
    Slot().InUse = true;
    return kSlot;
}

int ResolveHostName(int slot, const std::string& name, std::string& result) {
    result.clear();
    THourglassScope busy;
    if (slot != kSlot || !Slot().InUse) {
        result = "Error in GetHostByName";
        return -1;
    }
    if (name.empty()) {
        result = "No Name to Resolve!";
        return -1;
    }
    if (Slot().Busy) {
        result = "Call in Progress";
        return -1;
    }
    in_addr parsed;
    if (::inet_pton(AF_INET, name.c_str(), &parsed) == 1) {
        result = name;
        return 0;
    }
    Slot().Busy = true;
    Slot().Abort = false;
    // Frees the slot also when ResolveResponsively throws; otherwise later lookups would keep
    // getting "Call in Progress".
    struct TFree {
        ~TFree() { Slot().Busy = false; }
    } freeSlot;
    std::string address = ResolveResponsively(name);
    // An abort wins even over an address that was found, and the call still returns 0.
    if (Slot().Abort) {
        result = "Abort!";
    } else if (!address.empty()) {
        result = address;
    } else {
        result = "Unknown!";
    }
    Slot().Abort = false;
    return 0;
}

void LookupAbort(int slot) {
    if (slot == kSlot && Slot().Busy) {
        Slot().Abort = true;
    }
}

// Busy is left alone, so a lookup still running finishes normally after the slot is closed.
void LookupSessionEnd(int slot) {
    if (slot == kSlot) {
        Slot().InUse = false;
    }
}

}  // namespace kestrine
