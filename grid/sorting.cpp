#include "grid/sorting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "grid/cell_text_reader.h"

namespace kestrine {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// UTF-8 byte order is code point order; UTF-16 puts the characters above U+FFFF (lead bytes
// F0..F4) before U+E000..U+FFFF (lead bytes EE, EF). Bytes from EE on are always lead bytes.
int LeadWeight(unsigned char c) {
    return (c == 0xEE || c == 0xEF) ? c + 0x10 : c;
}

int CompareBytes(std::string_view a, std::string_view b, bool utf16Order) {
    size_t n = std::min(a.size(), b.size());
    auto [pa, pb] = std::mismatch(a.begin(), a.begin() + n, b.begin());
    if (pa == a.begin() + n) {
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    auto ca = static_cast<unsigned char>(*pa);
    auto cb = static_cast<unsigned char>(*pb);
    if (utf16Order && ca >= 0xEE && cb >= 0xEE) {
        int wa = LeadWeight(ca);
        int wb = LeadWeight(cb);
        if (wa != wb) {
            return wa < wb ? -1 : 1;
        }
    }
    return ca < cb ? -1 : 1;
}

// Stable, and safe with a comparison that is not consistent (a mix of numbers and texts
// compared two ways): it always ends with a permutation of the input.
template <typename Less>
void MergeSort(int32_t* a, int32_t* buffer, size_t n, Less& less) {
    if (n <= 16) {
        for (size_t i = 1; i < n; ++i) {
            int32_t v = a[i];
            size_t j = i;
            while (j > 0 && less(v, a[j - 1])) {
                a[j] = a[j - 1];
                --j;
            }
            a[j] = v;
        }
        return;
    }
    size_t half = n / 2;
    MergeSort(a, buffer, half, less);
    MergeSort(a + half, buffer, n - half, less);
    if (!less(a[half], a[half - 1])) {
        return;
    }
    std::copy(a, a + half, buffer);
    size_t i = 0;
    size_t j = half;
    size_t k = 0;
    while (i < half && j < n) {
        if (less(a[j], buffer[i])) {
            a[k++] = a[j++];
        } else {
            a[k++] = buffer[i++];
        }
    }
    while (i < half) {
        a[k++] = buffer[i++];
    }
}

// Sorts positions by `compare` (negative, zero, positive), reversed when descending, ties
// by position.
template <typename Compare>
std::vector<int32_t> SortPositions(size_t n, bool descending, Compare compare) {
    std::vector<int32_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = static_cast<int32_t>(i);
    }
    auto less = [&](int32_t x, int32_t y) {
        int c = compare(x, y);
        if (c == 0) {
            return x < y;
        }
        return descending ? c > 0 : c < 0;
    };
    std::vector<int32_t> buffer(n / 2 + 1);
    MergeSort(order.data(), buffer.data(), n, less);
    return order;
}

uint64_t Prefix(std::string_view s) {
    uint64_t p = 0;
    size_t n = std::min<size_t>(8, s.size());
    for (size_t i = 0; i < n; ++i) {
        p |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (56 - 8 * i);
    }
    return p;
}

// Numbers, dates and times read once per key; a key that does not read compares as text.
template <typename Value>
struct TConvertedKey {
    Value V{};
    bool Ok = false;
};

// Two keys of a typed pass, each read or not: values by value; otherwise as texts, or, with
// `unreadFirst`, a key that did not read before one that did.
template <typename Value>
int CompareConverted(const TConvertedKey<Value>& a, const TConvertedKey<Value>& b,
                     std::string_view textA, std::string_view textB, bool unreadFirst) {
    if (a.Ok && b.Ok) {
        return a.V < b.V ? -1 : (b.V < a.V ? 1 : 0);
    }
    if (unreadFirst && a.Ok != b.Ok) {
        return a.Ok ? 1 : -1;
    }
    return CompareBytes(textA, textB, true);
}

template <typename Value>
std::vector<int32_t> SortConverted(std::span<const std::string_view> keys,
                                   const std::vector<TConvertedKey<Value>>& converted,
                                   bool descending, bool unreadFirst) {
    return SortPositions(keys.size(), descending, [&](int32_t x, int32_t y) {
        return CompareConverted(converted[x], converted[y], keys[x], keys[y], unreadFirst);
    });
}

}  // namespace

std::shared_ptr<const TCellTextReader> CellTextReader(const TDateForm& dates) {
    return std::make_shared<const TCellTextReader>(dates);
}

int CompareOrdinal(std::string_view a, std::string_view b) {
    return CompareBytes(a, b, true);
}

int CompareNumericExtended(std::string_view s1, std::string_view s2) {
    // Empty texts sort before all others and level with each other.
    if (s1.empty() || s2.empty()) {
        return s1.empty() ? (s2.empty() ? 0 : -1) : 1;
    }
    size_t n = std::min(s1.size(), s2.size());
    std::string w1;
    std::string w2;
    for (size_t i = 0; i < n; ++i) {
        if (s1[i] == s2[i] && !IsDigit(s1[i])) {
            continue;
        }
        if (i == n - 1) {
            w1.append(s1.substr(i));
            w2.append(s2.substr(i));
        } else {
            w1.push_back(s1[i]);
            w2.push_back(s2[i]);
        }
    }
    const std::string t1 = w1;
    const std::string t2 = w2;
    size_t m = std::min(t1.size(), t2.size());
    for (size_t k = 0; k < m; ++k) {
        char c1 = t1[t1.size() - 1 - k];
        if (c1 == t2[t2.size() - 1 - k] && !IsDigit(c1)) {
            w1.pop_back();
            w2.pop_back();
        }
    }
    if (w1 == w2) {
        return 0;
    }
    int32_t v1 = 0;
    int32_t v2 = 0;
    if (TCellTextReader::ReadInt(w1, v1) && TCellTextReader::ReadInt(w2, v2)) {
        return v1 < v2 ? -1 : 1;
    }
    return CompareOrdinal(w1, w2);
}

TSortStyle DetectSortStyle(std::span<const std::string_view> texts, const TCellTextReader& reader) {
    bool numeric = true;
    bool dateTime = true;
    bool time = true;
    for (std::string_view text : texts) {
        if (!numeric && !dateTime && !time) {
            break;
        }
        double d;
        int64_t t;
        if (numeric && !reader.ReadFloat(text, d)) {
            numeric = false;
        }
        if (dateTime && !reader.ReadDateTime(text, t)) {
            dateTime = false;
        }
        if (time && !reader.ReadTime(text, t)) {
            time = false;
        }
    }
    if (numeric) {
        return ssNumeric;
    }
    if (dateTime) {
        return ssDateTime;
    }
    if (time) {
        return ssTime;
    }
    return ssNormal;
}

int CompareSortKeys(std::string_view a, std::string_view b, const TSortPassOptions& options) {
    std::string la;
    std::string lb;
    if (!options.CaseSensitive) {
        la = LowerAToZ(a);
        lb = LowerAToZ(b);
        a = la;
        b = lb;
    }
    const TCellTextReader& reader = options.Reader ? *options.Reader : TCellTextReader::Machine();
    switch (options.Style) {
        case ssNumeric: {
            TConvertedKey<double> x;
            TConvertedKey<double> y;
            // Not a number is level with every value, or, where unread keys go first, one of them.
            x.Ok = reader.ReadFloat(a, x.V) && (x.V == x.V || !options.UnreadFirst);
            y.Ok = reader.ReadFloat(b, y.V) && (y.V == y.V || !options.UnreadFirst);
            return CompareConverted(x, y, a, b, options.UnreadFirst);
        }
        case ssDateTime:
        case ssTime: {
            const bool time = options.Style == ssTime;
            TConvertedKey<int64_t> x;
            TConvertedKey<int64_t> y;
            x.Ok = time ? reader.ReadTime(a, x.V) : reader.ReadDateTime(a, x.V);
            y.Ok = time ? reader.ReadTime(b, y.V) : reader.ReadDateTime(b, y.V);
            return CompareConverted(x, y, a, b, options.UnreadFirst);
        }
        case ssNumericExtended:
            return CompareNumericExtended(a, b);
        case ssCustom:
            if (options.Custom && *options.Custom) {
                return (*options.Custom)(a, b);
            }
            return CompareOrdinal(a, b);
        case ssAutomatic:
        case ssNormal:
            break;
    }
    return CompareOrdinal(a, b);
}

namespace {

// The keys with A to Z in lower case, in one buffer; the keys themselves when case counts.
std::span<const std::string_view> FoldKeys(std::span<const std::string_view> input,
                                           bool caseSensitive, std::string& folded,
                                           std::vector<std::string_view>& foldedKeys) {
    if (caseSensitive) {
        return input;
    }
    const size_t n = input.size();
    size_t total = 0;
    for (auto k : input) {
        total += k.size();
    }
    folded.resize(total);
    foldedKeys.resize(n);
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        std::string_view k = input[i];
        char* out = folded.data() + pos;
        for (size_t j = 0; j < k.size(); ++j) {
            char c = k[j];
            out[j] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        foldedKeys[i] = std::string_view(out, k.size());
        pos += k.size();
    }
    return foldedKeys;
}

bool HasUpperAToZ(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A value as an unsigned number in the same order, and back; values that compare level (-0
// and 0) get the same number.
constexpr uint64_t kSignBit = uint64_t{1} << 63;
uint64_t OrderedBits(double v) {
    uint64_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    if ((raw & ~kSignBit) == 0) {
        return kSignBit;
    }
    return (raw & kSignBit) ? ~raw : raw | kSignBit;
}
uint64_t OrderedBits(int64_t v) {
    return static_cast<uint64_t>(v) ^ kSignBit;
}
void FromOrderedBits(uint64_t bits, double& v) {
    const uint64_t raw = (bits & kSignBit) ? bits & ~kSignBit : ~bits;
    std::memcpy(&v, &raw, sizeof v);
}
void FromOrderedBits(uint64_t bits, int64_t& v) {
    v = static_cast<int64_t>(bits ^ kSignBit);
}

// Sorts items by bits low .. low + span - 1 of their keys, equal keys keeping their order
// (one counting pass per 11-bit digit, but for digits alike in all), and writes the items'
// positions in that order.
template <typename Item, typename KeyOf, typename PosOf>
void RadixSort(Item* items, size_t n, int low, int span, KeyOf keyOf, PosOf posOf,
               std::vector<int32_t>& positions) {
    constexpr int kBits = 11;
    constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
    using TCounts = std::array<uint32_t, size_t{1} << kBits>;
    const int digits = (span + kBits - 1) / kBits;
    auto counts = std::make_unique<TCounts[]>(static_cast<size_t>(digits));
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = keyOf(items[i]) >> low;
        for (int d = 0; d < digits; ++d) {
            ++counts[d][(k >> (kBits * d)) & kMask];
        }
    }
    auto alike = [&](int d) {
        return counts[d][(keyOf(items[0]) >> (low + kBits * d)) & kMask] == n;
    };
    int last = digits - 1;
    while (last >= 0 && alike(last)) {
        --last;
    }
    if (last < 0) {
        for (size_t i = 0; i < n; ++i) {
            positions[i] = posOf(items[i]);
        }
        return;
    }
    std::unique_ptr<Item[]> buffer;
    Item* src = items;
    for (int d = 0; d <= last; ++d) {
        if (alike(d)) {
            continue;
        }
        TCounts& count = counts[d];
        uint32_t at = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = at;
            at += here;
        }
        const int shift = low + kBits * d;
        if (d == last) {
            for (size_t i = 0; i < n; ++i) {
                positions[count[(keyOf(src[i]) >> shift) & kMask]++] = posOf(src[i]);
            }
            return;
        }
        if (!buffer) {
            buffer = std::make_unique_for_overwrite<Item[]>(n);
        }
        Item* dst = src == items ? buffer.get() : items;
        for (size_t i = 0; i < n; ++i) {
            const Item item = src[i];
            dst[count[(keyOf(item) >> shift) & kMask]++] = item;
        }
        src = dst;
    }
}

// The positions of the keys in sorted order, equal keys keeping theirs. Only the bits in which
// keys differ (`varying`) count: they go into one number with the position where there is
// room, else the key and its position are kept side by side.
std::vector<int32_t> SortOrderedBits(uint64_t* keys, size_t n, uint64_t varying) {
    std::vector<int32_t> positions(n);
    // Keys already in order (a column sorted before, lines that came in that order) stay.
    if (varying == 0 || std::is_sorted(keys, keys + n)) {
        for (size_t i = 0; i < n; ++i) {
            positions[i] = static_cast<int32_t>(i);
        }
        return positions;
    }
    const int low = std::countr_zero(varying);
    const int span = std::bit_width(varying) - low;
    const int posBits = std::bit_width(n - 1);
    if (span + posBits <= 64) {
        const uint64_t spanMask = (uint64_t{1} << span) - 1;
        for (size_t i = 0; i < n; ++i) {
            keys[i] = (((keys[i] >> low) & spanMask) << posBits) | i;
        }
        const uint64_t posMask = (uint64_t{1} << posBits) - 1;
        RadixSort(
            keys, n, posBits, span, [](uint64_t k) { return k; },
            [=](uint64_t k) { return static_cast<int32_t>(k & posMask); }, positions);
        return positions;
    }
    struct TItem {
        uint64_t Key;
        int32_t Pos;
    };
    auto items = std::make_unique_for_overwrite<TItem[]>(n);
    for (size_t i = 0; i < n; ++i) {
        items[i] = {keys[i], static_cast<int32_t>(i)};
    }
    RadixSort(
        items.get(), n, low, span, [](const TItem& t) { return t.Key; },
        [](const TItem& t) { return t.Pos; }, positions);
    return positions;
}

// Numbers, dates and times. The readers take letters in any case, so the keys are read as
// they stand and folded only to compare those that do not read, as text. When every key reads,
// the values are sorted by their bits, which gives the order of a stable sort of the values.
template <typename Value, typename Read>
std::vector<int32_t> SortReadKeys(const TSortKeys& input, const TSortPassOptions& options,
                                  Read read) {
    const size_t n = input.size();
    const bool descending = options.Direction == sdDescending;
    // Descending, the bits are turned over: equal keys still keep their order.
    const uint64_t turn = descending ? ~uint64_t{0} : 0;
    // Cleared before the reading, in one pass: a fresh page first touched in the middle of
    // the reading, between cells that miss the cache, cost several times as much (perf).
    auto keys = std::make_unique<uint64_t[]>(n);
    uint64_t varying = 0;
    std::vector<char> unread;  // made at the first key that does not read
    bool allOrdered = true;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view key = input[i];
        Value v{};
        bool ok = read(key, v);
        if (!ok && !options.CaseSensitive && HasUpperAToZ(key)) {
            ok = read(LowerAToZ(key), v);
        }
        // A value that is not ordered (not a number) compares level with every other.
        if (!ok || v != v) {
            allOrdered = false;
            if (!ok) {
                unread.resize(n, 0);
                unread[i] = 1;
            }
        }
        keys[i] = OrderedBits(v) ^ turn;
        varying |= keys[i] ^ keys[0];
    }
    if (!allOrdered) {
        std::vector<TConvertedKey<Value>> converted(n);
        for (size_t i = 0; i < n; ++i) {
            FromOrderedBits(keys[i] ^ turn, converted[i].V);
            converted[i].Ok = unread.empty() || unread[i] == 0;
            // Unordered values (not a number) are keys that did not read, where those go first.
            if (options.UnreadFirst && converted[i].V != converted[i].V) {
                converted[i].Ok = false;
            }
        }
        std::string folded;
        std::vector<std::string_view> foldedKeys;
        return SortConverted(FoldKeys(input.Texts(), options.CaseSensitive, folded, foldedKeys),
                             converted, descending, options.UnreadFirst);
    }
    return SortOrderedBits(keys.get(), n, varying);
}

}  // namespace

std::span<const std::string_view> TSortKeys::Texts() const {
    if (!model_) {
        return texts_;
    }
    if (!isGathered_) {
        gathered_.resize(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            gathered_[i] = model_->Row(rows_[i]).Cell(col_);
        }
        isGathered_ = true;
    }
    return gathered_;
}

std::vector<int32_t> SortPass(const TSortKeys& input, const TSortPassOptions& options) {
    size_t n = input.size();
    bool descending = options.Direction == sdDescending;

    const TCellTextReader& reader = options.Reader ? *options.Reader : TCellTextReader::Machine();

    switch (options.Style) {
        case ssNumeric:
            return SortReadKeys<double>(input, options, [&](std::string_view k, double& v) {
                return reader.ReadFloat(k, v);
            });
        case ssDateTime:
            return SortReadKeys<int64_t>(input, options, [&](std::string_view k, int64_t& v) {
                return reader.ReadDateTime(k, v);
            });
        case ssTime:
            return SortReadKeys<int64_t>(input, options, [&](std::string_view k, int64_t& v) {
                return reader.ReadTime(k, v);
            });
        default:
            break;
    }

    // Case folding once per key, into one buffer.
    std::string folded;
    std::vector<std::string_view> foldedKeys;
    std::span<const std::string_view> keys =
        FoldKeys(input.Texts(), options.CaseSensitive, folded, foldedKeys);

    switch (options.Style) {
        case ssNumericExtended:
            return SortPositions(n, descending, [&](int32_t x, int32_t y) {
                return CompareNumericExtended(keys[x], keys[y]);
            });
        case ssCustom:
            if (options.Custom && *options.Custom) {
                const TSortCustom& custom = *options.Custom;
                return SortPositions(
                    n, descending, [&](int32_t x, int32_t y) { return custom(keys[x], keys[y]); });
            }
            break;
        default:
            break;
    }

    // Texts: the first eight bytes as one number decide most comparisons.
    bool plainBytes = true;
    for (auto k : keys) {
        for (char c : k) {
            if (static_cast<unsigned char>(c) >= 0xEE) {
                plainBytes = false;
                break;
            }
        }
        if (!plainBytes) {
            break;
        }
    }
    if (!plainBytes) {
        return SortPositions(n, descending, [&](int32_t x, int32_t y) {
            return CompareBytes(keys[x], keys[y], true);
        });
    }
    std::vector<uint64_t> prefixes(n);
    for (size_t i = 0; i < n; ++i) {
        prefixes[i] = Prefix(keys[i]);
    }
    return SortPositions(n, descending, [&](int32_t x, int32_t y) {
        if (prefixes[x] != prefixes[y]) {
            return prefixes[x] < prefixes[y] ? -1 : 1;
        }
        // The first eight bytes (or all, when shorter) are the same: compare what follows.
        const std::string_view a = keys[x];
        const std::string_view b = keys[y];
        const size_t common = std::min(a.size(), b.size());
        if (common > 8) {
            if (int c = std::memcmp(a.data() + 8, b.data() + 8, common - 8); c != 0) {
                return c < 0 ? -1 : 1;
            }
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    });
}

std::vector<int32_t> SortModelRows(TGridModel& model, int first, std::span<const int> keys,
                                   const TSortPassFor& passFor) {
    const int n = std::max(0, model.RowCount() - first);
    // order[i]: the row that will be row first + i.
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        order[i] = first + i;
    }
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
        const int K = *k;
        if (K < 0 || K >= model.ColCount()) {
            throw EListError("List index out of bounds (" + std::to_string(K) + ")");
        }
        const TSortKeys texts(model, K, order);
        std::vector<int32_t> positions = SortPass(texts, passFor(K, texts));
        if (k == keys.rbegin()) {  // the rows are still in their order
            for (int32_t& p : positions) {
                p += first;
            }
        } else {
            for (int32_t& p : positions) {
                p = order[p];
            }
        }
        order.swap(positions);
    }
    // Rows already in their places need not move.
    for (int i = 0; i < n; ++i) {
        if (order[i] != first + i) {
            model.PermuteRows(first, order);
            break;
        }
    }
    return order;
}

}  // namespace kestrine
