#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrine {

// Anything that can be attached to a line of a string list (records, field objects).
class TTarqObject {
  public:
    virtual ~TTarqObject() = default;
};

using TTarqObjectPtr = std::shared_ptr<TTarqObject>;

// Case-insensitive comparison of two texts, letters of the ASCII range folded (the way the
// platform's lists find and sort their lines).
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// A list of text lines, each with an object attached (or none). Drop-down boxes offer their
// items through this, so the access components fill them as they fill their own lists.
class TTarqStrings {
  public:
    virtual ~TTarqStrings() = default;

    virtual int Count() const = 0;
    virtual std::string Strings(int index) const = 0;
    virtual TTarqObjectPtr Objects(int index) const = 0;
    // Adds a line at the end (or at its sorted place in a sorted list); its index.
    virtual int AddObject(const std::string& text, TTarqObjectPtr object) = 0;
    virtual void Insert(int index, const std::string& text, TTarqObjectPtr object) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    int Add(const std::string& text) { return AddObject(text, nullptr); }
    // The first line equal to text (letter case ignored), -1 when none.
    int IndexOf(std::string_view text) const;
    // Moves a line with its object.
    void Move(int from, int to);
    // Replaces every line with those of source.
    void Assign(const TTarqStrings& source);
};

// The plain list: lines kept in the order they were added.
class TTarqStringList : public TTarqStrings {
  public:
    TTarqStringList() = default;
    TTarqStringList(std::initializer_list<std::string> lines);

    int Count() const override { return static_cast<int>(FLines.size()); }
    std::string Strings(int index) const override;
    TTarqObjectPtr Objects(int index) const override;
    int AddObject(const std::string& text, TTarqObjectPtr object) override;
    void Insert(int index, const std::string& text, TTarqObjectPtr object) override;
    void Delete(int index) override;
    void Clear() override { FLines.clear(); }

    const std::string& operator[](int index) const;
    bool Empty() const { return FLines.empty(); }
    std::vector<std::string> Lines() const;

  private:
    struct Line {
        std::string Text;
        TTarqObjectPtr Object;
    };
    void Check(int index) const;
    std::vector<Line> FLines;
};

}  // namespace kestrine
