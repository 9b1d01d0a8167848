#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "sim/sim_options.h"

namespace kestrine::sim {

// The entries held by filings with the lock flag "K", as a server holds them: an entry is one
// connection's until that connection files again without the flag, disconnects, or the hold
// time passes. Safe to use from every connection thread.
class TRecordLocks {
  public:
    explicit TRecordLocks(SimRecordLocks options) : FOptions(std::move(options)) {}

    // Who holds the entry (file, IENS) when it is not the connection itself; nothing when free.
    std::optional<std::string> HeldByOther(const std::string& file, const std::string& iens,
                                           int connection);
    // The connection holds the entry for the hold time from now, in holder's name.
    void Hold(int connection, const std::string& holder, const std::string& file,
              const std::string& iens);
    // Ends every hold of the connection.
    void Release(int connection);
    // True the first time a connection is named, so its disconnect is watched once.
    bool Watch(int connection);
    // The connection has gone: its holds end and it is no longer watched.
    void Forget(int connection);

  private:
    struct THolding {
        int Connection = 0;
        std::string Holder;
        long long Until = 0;
    };
    long long NowMs() const;

    SimRecordLocks FOptions;
    std::mutex FMutex;
    std::map<std::pair<std::string, std::string>, THolding> FHolds;  // (file, IENS)
    std::set<int> FWatched;
};

}  // namespace kestrine::sim
