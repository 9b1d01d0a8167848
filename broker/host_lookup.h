#pragma once

#include <string>

namespace kestrine {

// A host name to its dotted IPv4 address, for showing a server's address. The lookup runs on a
// worker thread, through the installed name resolver (broker/name_resolver.h), while the user
// interface processes its events, so a window stays responsive. An error raised while the
// events are processed ends the lookup: the worker is waited for, the slot freed, and the error
// passed on. One slot, number 1.

// Opens the slot and returns its number, 1.
int LookupSessionStart();

// 0 with the dotted address, or "Unknown!" when the name has none (or "Abort!" when the lookup
// was aborted); -1 with "No Name to Resolve!" for an empty name, "Call in Progress" while the
// slot is already resolving, "Error in GetHostByName" for a slot that is not open. A dotted
// IPv4 address is its own result.
int ResolveHostName(int slot, const std::string& name, std::string& result);

// Marks the lookup running in the slot as aborted: it ends with "Abort!".
void LookupAbort(int slot);

// Closes the slot.
void LookupSessionEnd(int slot);

}  // namespace kestrine
