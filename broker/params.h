#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrine {

// The kind of a call parameter. The ordinal is the type code sent on the wire; undefined
// parameters are never sent.
enum class TParamType { literal, reference, list, global, empty, stream, undefined };

class TParamRecord;
class TParams;

// Case-insensitive key of a subscript: letters of the single-byte repertoire (ASCII and the
// Latin letters of Windows-1252) folded to lower case, everything else kept. Two subscripts are
// the same when their keys are equal, and sorted lists order by key.
std::string SubscriptKey(std::string_view subscript);

// An ordered list of (subscript, value) pairs: the subscripted value of a list or global
// parameter. Subscripts are unique without regard to letter case; a subscript keeps the
// spelling it was first written with.
class TMult {
  public:
    // Writable element: m["A"] = "1" sets, std::string(m["A"]) reads (and fails when absent).
    class Element {
      public:
        operator std::string() const;
        Element& operator=(std::string_view value);
        Element& operator=(const Element& other);
        friend bool operator==(const Element& element, std::string_view value) {
            return std::string(element) == value;
        }

      private:
        friend class TMult;
        Element(TMult& mult, std::string_view subscript) : FMult(mult), FSubscript(subscript) {}
        TMult& FMult;
        std::string FSubscript;
    };

    TMult() = default;
    explicit TMult(std::string name) : FName(std::move(name)) {}
    TMult(const TMult&) = delete;
    TMult& operator=(const TMult&) = delete;

    Element operator[](std::string_view subscript) { return Element(*this, subscript); }
    std::string operator[](std::string_view subscript) const { return MultArray(subscript); }
    // The value of a subscript; an absent one raises EGeneralError "...Mult[X]" CR LF
    // "is undefined".
    std::string MultArray(std::string_view subscript) const;
    // Replaces the value of an existing subscript or adds the subscript (at the end, or at its
    // sorted place when Sorted).
    void SetMultArray(std::string_view subscript, std::string_view value);

    std::size_t Count() const { return FEntries.size(); }
    std::string First() const;
    std::string Last() const;
    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

    // The neighbour of start in list order (direction > 0 next, < 0 previous); an empty start
    // gives First (direction > 0) or Last; the ends, an absent start and direction 0 give "".
    std::string Order(std::string_view start, int direction) const;
    // 0-based position of the subscript, -1 when absent.
    int Position(std::string_view subscript) const;
    // The subscript at a position, "" outside 0 .. Count() - 1.
    std::string Subscript(int position) const;

    // Direct access by position (0 .. Count() - 1), for walking the list.
    const std::string& SubscriptAt(std::size_t position) const {
        return FEntries[position].Subscript;
    }
    const std::string& ValueAt(std::size_t position) const { return FEntries[position].Value; }
    void SetValueAt(std::size_t position, std::string value) {
        FEntries[position].Value = std::move(value);
    }

    // Replaces the pairs with those of source, in its order; Sorted is kept, not copied.
    void Assign(const TMult& source);
    // Replaces the pairs with the lines: line i under the subscript "i" (decimal).
    void Assign(const std::vector<std::string>& lines);
    void Clear();

    // Component name: "Mult" for the list of a parameter.
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

  private:
    friend class TParamRecord;
    struct Entry {
        std::string Subscript;
        std::string Value;
        std::string Key;
    };

    // Position of a key, -1 when absent.
    int Find(const std::string& key) const;
    void Reindex();
    std::string UndefinedMessage(std::string_view subscript) const;

    std::string FName;
    bool FSorted = false;
    std::vector<Entry> FEntries;
    // Key -> position, kept while the list is not sorted (a sorted list is searched by halves).
    std::unordered_map<std::string, std::size_t> FIndex;
    const TParamRecord* FRecord = nullptr;
};

// One parameter of a call: its type, its text value and its subscripted list.
class TParamRecord {
  public:
    TParamRecord();
    TParamRecord(const TParamRecord&) = delete;
    TParamRecord& operator=(const TParamRecord&) = delete;

    const std::string& Value() const { return FValue; }
    void SetValue(std::string value) { FValue = std::move(value); }
    TParamType PType() const { return FPType; }
    void SetPType(TParamType type) { FPType = type; }
    TMult& Mult() { return FMult; }
    const TMult& Mult() const { return FMult; }
    // The list holding this record, nullptr while it is in none.
    const TParams* Owner() const { return FOwner; }

  private:
    friend class TParams;
    std::string FValue;
    // A record nobody filled in is not sent.
    TParamType FPType = TParamType::undefined;
    TMult FMult{"Mult"};
    const TParams* FOwner = nullptr;
};

// The parameters of the next call: slots by index, each empty or holding a record it owns.
// Reading an index creates the record.
class TParams {
  public:
    TParams() = default;
    ~TParams() { Clear(); }
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    // Adds slots up to index and creates an undefined record in an empty slot.
    TParamRecord& operator[](std::size_t index) { return ParamArray(index); }
    TParamRecord& ParamArray(std::size_t index);
    // Stores record in slot index when that slot is empty (adding slots as needed) and returns
    // true; a slot already holding a record keeps it, record is left with the caller and false
    // is returned.
    bool SetParamArray(std::size_t index, std::unique_ptr<TParamRecord>&& record);
    // The record in a slot without creating one: nullptr for an empty slot or beyond Count().
    TParamRecord* Slot(std::size_t index);
    const TParamRecord* Slot(std::size_t index) const;

    // Number of slots, empty and undefined ones included.
    std::size_t Count() const { return FSlots.size(); }
    void Clear() { FSlots.clear(); }
    // Replaces the parameters with copies of source's (value, type, list contents).
    void Assign(const TParams& source);

    // Set by the broker that owns this list: undefined-subscript messages of its parameters
    // then start with "<broker name>.Param[<index>]." ("TCarrowin_instance" for an empty name).
    void SetOwnerBrokerName(std::function<std::string()> name) {
        FOwnerBrokerName = std::move(name);
    }
    // The prefix for a record of this list, "" when there is no owning broker or the record is
    // not in the list.
    std::string ErrorPrefix(const TParamRecord* record) const;

  private:
    std::vector<std::unique_ptr<TParamRecord>> FSlots;
    std::function<std::string()> FOwnerBrokerName;
};

}  // namespace kestrine
