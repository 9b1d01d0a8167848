/*
 * Keeps the holds on entries in one map keyed by file and IENS; one mutex guards it and the set of
 * watched connections. No timer runs: an expired hold stays until it is looked up, replaced or
 * released.
 */
#include "sim/record_locks.h"

#include "sim/listener.h"

namespace kestrine::sim {

long long TRecordLocks::NowMs() const {
    return FOptions.NowMs ? FOptions.NowMs() : SimNowMs();
}

std::optional<std::string> TRecordLocks::HeldByOther(const std::string& file,
                                                     const std::string& iens, int connection) {
    const std::lock_guard<std::mutex> lock(FMutex);
    const auto it = FHolds.find({file, iens});
    if (it == FHolds.end()) {
        return std::nullopt;
    }
    // Held at 1,000 ms for 300,000 ms, an entry is free from 301,000 on.
    if (it->second.Until <= NowMs()) {
        FHolds.erase(it);
        return std::nullopt;
    }
    if (it->second.Connection == connection) {
        return std::nullopt;
    }
    return it->second.Holder;
}

void TRecordLocks::Hold(int connection, const std::string& holder, const std::string& file,
                        const std::string& iens) {
    const std::lock_guard<std::mutex> lock(FMutex);
    // Holding an entry again restarts its time and replaces the earlier holding.
    FHolds[{file, iens}] = {connection, holder, NowMs() + FOptions.HoldMs};
}

void TRecordLocks::Release(int connection) {
    const std::lock_guard<std::mutex> lock(FMutex);
    for (auto it = FHolds.begin(); it != FHolds.end();) {
        it = it->second.Connection == connection ? FHolds.erase(it) : std::next(it);
    }
}

bool TRecordLocks::Watch(int connection) {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FWatched.insert(connection).second;
}

void TRecordLocks::Forget(int connection) {
    // Release locks FMutex itself and std::mutex is not recursive, so this call must come before
    // the lock below.
    Release(connection);
    const std::lock_guard<std::mutex> lock(FMutex);
    FWatched.erase(connection);
}

}  // namespace kestrine::sim
