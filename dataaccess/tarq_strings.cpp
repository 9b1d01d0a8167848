/*
 * Implements text lists whose lines can each carry a shared object. The operations in TTarqStrings
 * are built only on the virtual primitives, so they work alike for the in-memory list here and for
 * other list implementations. Lookup compares ASCII letters without regard to case, through the
 * same folding that ordering uses. TTarqStringList keeps text and object together in one vector
 * element and checks indexes before touching it.
 */
#include "dataaccess/tarq_strings.h"

#include <stdexcept>

namespace kestrine {

namespace {
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned so that bytes above 127 sort after ASCII even where char is signed.
        const unsigned char x = static_cast<unsigned char>(Fold(a[i]));
        const unsigned char y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // With a common prefix the shorter text comes first: "ab" sorts before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int TTarqStrings::IndexOf(std::string_view text) const {
    for (int i = 0; i < Count(); ++i) {
        if (SameText(Strings(i), text)) {
            return i;
        }
    }
    return -1;
}

void TTarqStrings::Move(int from, int to) {
    if (from == to) {
        return;
    }
    // Text and object are copied out first because Delete drops the list's hold on both. The
    // target index counts positions after the removal: moving 0 to 2 in A, B, C leaves B, C, and
    // inserting at 2 gives B, C, A.
    const std::string text = Strings(from);
    TTarqObjectPtr object = Objects(from);
    Delete(from);
    Insert(to, text, std::move(object));
}

void TTarqStrings::Assign(const TTarqStrings& source) {
    // Clearing first would otherwise empty the very list being copied.
    if (&source == this) {
        return;
    }
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        AddObject(source.Strings(i), source.Objects(i));
    }
}

TTarqStringList::TTarqStringList(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
        Add(line);
    }
}

void TTarqStringList::Check(int index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
}

std::string TTarqStringList::Strings(int index) const {
    Check(index);
    return FLines[static_cast<std::size_t>(index)].Text;
}

const std::string& TTarqStringList::operator[](int index) const {
    Check(index);
    return FLines[static_cast<std::size_t>(index)].Text;
}

TTarqObjectPtr TTarqStringList::Objects(int index) const {
    Check(index);
    return FLines[static_cast<std::size_t>(index)].Object;
}

int TTarqStringList::AddObject(const std::string& text, TTarqObjectPtr object) {
    FLines.push_back({text, std::move(object)});
    return Count() - 1;
}

void TTarqStringList::Insert(int index, const std::string& text, TTarqObjectPtr object) {
    // Unlike Check, this accepts an index equal to Count, which appends.
    if (index < 0 || index > Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    FLines.insert(FLines.begin() + index, Line{text, std::move(object)});
}

void TTarqStringList::Delete(int index) {
    Check(index);
    FLines.erase(FLines.begin() + index);
}

std::vector<std::string> TTarqStringList::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(FLines.size());
    for (const Line& line : FLines) {
        lines.push_back(line.Text);
    }
    return lines;
}

}  // namespace kestrine
