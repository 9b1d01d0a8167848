/*
 * Holds the parameters of a call: numbered slots of records, each with a value, a type and a list
 * of subscripted values. List access goes through a folded key, so spelling differs from identity:
 * entries keep their first spelling but are found by key. An unsorted list finds positions through
 * a hash index, a sorted one by binary search with the index left empty. Records point back to
 * their owner, so that an error about a missing subscript can name the broker and the parameter
 * number.
 */
#include "broker/params.h"

#include <algorithm>

#include "broker/errors.h"

namespace kestrine {

// Folds UTF-8 text in place; each replacement has the same byte length, so positions stay valid. É
// is C3 89, and 89 + 20 gives C3 A9, é. The loop then visits the second byte too, which is
// harmless because a continuation byte is never C3 or C5.
std::string SubscriptKey(std::string_view subscript) {
    std::string key(subscript);
    for (std::size_t i = 0; i < key.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c + ('a' - 'A'));
        } else if (c >= 0x80 && i + 1 < key.size()) {
            unsigned char d = static_cast<unsigned char>(key[i + 1]);
            if (c == 0xC3 && d >= 0x80 && d <= 0x9E && d != 0x97) {
                key[i + 1] = static_cast<char>(d + 0x20);  // À..Þ (not ×)
            } else if (c == 0xC5 && (d == 0x92 || d == 0xA0 || d == 0xBD)) {
                key[i + 1] = static_cast<char>(d + 1);  // Œ Š Ž
            } else if (c == 0xC5 && d == 0xB8) {
                // ÿ lies in another block than Ÿ, so both bytes change: C5 B8 becomes C3 BF.
                key[i] = static_cast<char>(0xC3);  // Ÿ -> ÿ
                key[i + 1] = static_cast<char>(0xBF);
            }
        }
    }
    return key;
}

// ---- TMult ----

TMult::Element::operator std::string() const {
    return FMult.MultArray(FSubscript);
}

TMult::Element& TMult::Element::operator=(std::string_view value) {
    FMult.SetMultArray(FSubscript, value);
    return *this;
}

TMult::Element& TMult::Element::operator=(const Element& other) {
    // Copies the value of the other element, not its binding. The text is read into a temporary
    // first, so an absent source subscript throws before anything is written.
    return *this = std::string_view(std::string(other));
}

int TMult::Find(const std::string& key) const {
    if (!FSorted) {
        auto it = FIndex.find(key);
        return it == FIndex.end() ? -1 : static_cast<int>(it->second);
    }
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [](const Entry& e, const std::string& k) { return e.Key < k; });
    if (it == FEntries.end() || it->Key != key) {
        return -1;
    }
    return static_cast<int>(it - FEntries.begin());
}

// Must run after entries change position, because the index stores positions. For a sorted list it
// only empties the index, which Find does not use then.
void TMult::Reindex() {
    FIndex.clear();
    if (FSorted) {
        return;
    }
    FIndex.reserve(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        FIndex.emplace(FEntries[i].Key, i);
    }
}

// For subscript X in parameter 0 of an unnamed broker the text is
// "TCarrowin_instance.Param[0].Mult[X]", a line break and "is undefined".
std::string TMult::UndefinedMessage(std::string_view subscript) const {
    std::string message;
    if (FRecord != nullptr && FRecord->Owner() != nullptr) {
        message = FRecord->Owner()->ErrorPrefix(FRecord);
    }
    message += FName.empty() ? "TMult_instance" : FName;
    message += '[';
    message += subscript;
    message += "]\r\nis undefined";
    return message;
}

std::string TMult::MultArray(std::string_view subscript) const {
    int position = Find(SubscriptKey(subscript));
    if (position < 0) {
        throw EGeneralError(UndefinedMessage(subscript));
    }
    return FEntries[position].Value;
}

void TMult::SetMultArray(std::string_view subscript, std::string_view value) {
    std::string key = SubscriptKey(subscript);
    int position = Find(key);
    if (position >= 0) {
        FEntries[position].Value = value;
        return;
    }
    if (!FSorted) {
        // The index takes its copy of the key before the key is moved into the entry, and the size
        // before the push is the new entry's position.
        FIndex.emplace(key, FEntries.size());
        FEntries.push_back({std::string(subscript), std::string(value), std::move(key)});
        return;
    }
    // Inserting at the lower bound keeps the entries in key order, which the binary search in Find
    // relies on.
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [](const Entry& e, const std::string& k) { return e.Key < k; });
    FEntries.insert(it, {std::string(subscript), std::string(value), std::move(key)});
}

std::string TMult::First() const {
    return FEntries.empty() ? std::string() : FEntries.front().Subscript;
}

std::string TMult::Last() const {
    return FEntries.empty() ? std::string() : FEntries.back().Subscript;
}

// Switching sorting off keeps the current key order; the earlier insertion order is not restored.
// Keys are unique, so the unstable sort still has one possible result.
void TMult::SetSorted(bool sorted) {
    if (sorted == FSorted) {
        return;
    }
    FSorted = sorted;
    if (sorted) {
        std::sort(FEntries.begin(), FEntries.end(),
                  [](const Entry& a, const Entry& b) { return a.Key < b.Key; });
    }
    Reindex();
}

// With entries A, B, C, a start of B and direction 1 gives C, while C and direction 1 gives an
// empty string.
std::string TMult::Order(std::string_view start, int direction) const {
    if (start.empty()) {
        return direction <= 0 ? Last() : First();
    }
    int p = Position(start);
    if (p < 0) {
        return {};
    }
    if (direction > 0 && p < static_cast<int>(FEntries.size()) - 1) {
        return FEntries[p + 1].Subscript;
    }
    if (direction < 0 && p >= 1) {
        return FEntries[p - 1].Subscript;
    }
    return {};
}

int TMult::Position(std::string_view subscript) const {
    return Find(SubscriptKey(subscript));
}

std::string TMult::Subscript(int position) const {
    if (position < 0 || position >= static_cast<int>(FEntries.size())) {
        return {};
    }
    return FEntries[position].Subscript;
}

void TMult::Clear() {
    FEntries.clear();
    FIndex.clear();
}

void TMult::Assign(const TMult& source) {
    if (&source == this) {
        return;  // clearing first would lose the pairs
    }
    Clear();
    for (const Entry& e : source.FEntries) {
        // Adding through SetMultArray puts each pair at its key place when this list is sorted,
        // whatever order the source has.
        SetMultArray(e.Subscript, e.Value);
    }
}

void TMult::Assign(const std::vector<std::string>& lines) {
    Clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SetMultArray(std::to_string(i), lines[i]);
    }
}

// ---- TParamRecord ----

TParamRecord::TParamRecord() {
    // The list needs this link to reach the owner's error prefix; it stays valid because a record
    // can be neither copied nor moved.
    FMult.FRecord = this;
}

// ---- TParams ----

TParamRecord& TParams::ParamArray(std::size_t index) {
    // Index 3 on an empty list makes four slots with a record only in the last. Records live
    // behind pointers, so references to them survive later growth of the slot vector.
    if (index >= FSlots.size()) {
        FSlots.resize(index + 1);
    }
    if (!FSlots[index]) {
        FSlots[index] = std::make_unique<TParamRecord>();
        FSlots[index]->FOwner = this;
    }
    return *FSlots[index];
}

bool TParams::SetParamArray(std::size_t index, std::unique_ptr<TParamRecord>&& record) {
    if (index >= FSlots.size()) {
        FSlots.resize(index + 1);
    }
    if (FSlots[index] || !record) {
        return false;
    }
    FSlots[index] = std::move(record);
    FSlots[index]->FOwner = this;
    return true;
}

TParamRecord* TParams::Slot(std::size_t index) {
    return index < FSlots.size() ? FSlots[index].get() : nullptr;
}

const TParamRecord* TParams::Slot(std::size_t index) const {
    return index < FSlots.size() ? FSlots[index].get() : nullptr;
}

void TParams::Assign(const TParams& source) {
    if (&source == this) {
        return;  // clearing first would lose the parameters
    }
    Clear();
    for (std::size_t i = 0; i < source.Count(); ++i) {
        // Creates a record even where the source slot is empty; it keeps the undefined type and is
        // therefore not sent.
        TParamRecord& target = ParamArray(i);
        if (const TParamRecord* from = source.Slot(i)) {
            target.SetValue(from->Value());
            target.SetPType(from->PType());
            target.Mult().Assign(from->Mult());
        }
    }
}

// A record does not know its index, so it is found by address. The broker name is asked for at the
// time of the error and so reflects its current value.
std::string TParams::ErrorPrefix(const TParamRecord* record) const {
    if (!FOwnerBrokerName) {
        return {};
    }
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        if (FSlots[i].get() == record) {
            std::string name = FOwnerBrokerName();
            if (name.empty()) {
                name = "TCarrowin_instance";
            }
            return name + ".Param[" + std::to_string(i) + "].";
        }
    }
    return {};
}

}  // namespace kestrine
