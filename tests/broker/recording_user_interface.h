/*
 * Keeps a log of cursor changes and a count of message pumping, so a test can check what the code
 * under test asked for. The constructor registers the object with SetUserInterface and the
 * destructor passes null, so instances must not overlap.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "broker/user_interface.h"

namespace kestrine::test {

// Records what the core asks of the user interface; installs itself for its lifetime.
class TRecordingUserInterface : public TUserInterface {
  public:
    TRecordingUserInterface() { SetUserInterface(this); }
    ~TRecordingUserInterface() override { SetUserInterface(nullptr); }

    bool IsDefaultCursor() override { return !Hourglass; }
    void ShowHourglass() override {
        Hourglass = true;
        Log.push_back("hourglass");
    }
    void RestoreCursor() override {
        Hourglass = false;
        Log.push_back("restore");
    }
    // Counts before running the hook, so a hook can read Processed to tell which round it is in.
    // An unset hook is skipped, since calling an empty std::function throws.
    void ProcessMessages() override {
        ++Processed;
        if (OnProcessMessages) {
            OnProcessMessages();
        }
    }

    bool Hourglass = false;
    int Processed = 0;
    std::vector<std::string> Log;
    std::function<void()> OnProcessMessages;
};

}  // namespace kestrine::test
