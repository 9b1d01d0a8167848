#pragma once

#include <cstdint>

namespace kestrine::sim {

class RecordStore;

// The record store's demo files and their numbers.
inline constexpr const char* kVendorFile = "440";
inline constexpr const char* kContactFile = "440.01";  // a subfile of the vendors
inline constexpr const char* kItemFile = "441";
inline constexpr const char* kCostCenterFile = "420.1";

// How many vendors the demo set has: enough that a listing pages for real.
inline constexpr int kDemoVendors = 3000;
// The vendor whose record another user holds locked.
inline constexpr std::int64_t kLockedVendor = 7;

// Writes the data dictionary of the demo files (vendors with their contacts, items, cost
// centres: fields with types, required fields, indexes, identifiers, help texts).
void DefineDemoDictionary(RecordStore& store);

// Replaces the record store's dictionary and entries with the demo set; the same every time.
// The caller holds a transaction.
void SeedDemoRecords(RecordStore& store);

}  // namespace kestrine::sim
