#include "grid/sorting.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "grid/locale_text.h"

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

template <typename Value>
std::vector<int32_t> SortConverted(std::span<const std::string_view> keys,
                                   const std::vector<TConvertedKey<Value>>& converted,
                                   bool descending) {
    return SortPositions(keys.size(), descending, [&](int32_t x, int32_t y) {
        const auto& a = converted[x];
        const auto& b = converted[y];
        if (a.Ok && b.Ok) {
            return a.V < b.V ? -1 : (b.V < a.V ? 1 : 0);
        }
        return CompareBytes(keys[x], keys[y], true);
    });
}

}  // namespace

int CompareOrdinal(std::string_view a, std::string_view b) {
    return CompareBytes(a, b, true);
}

std::string LowerAToZ(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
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
    if (TLocaleTextReader::ReadInt(w1, v1) && TLocaleTextReader::ReadInt(w2, v2)) {
        return v1 < v2 ? -1 : 1;
    }
    return CompareOrdinal(w1, w2);
}

TSortStyle DetectSortStyle(std::span<const std::string_view> texts,
                           const TLocaleTextReader& reader) {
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
    std::optional<TLocaleTextReader> fallback;
    if (!options.Reader) {
        fallback.emplace();
    }
    const TLocaleTextReader& reader = options.Reader ? *options.Reader : *fallback;
    switch (options.Style) {
        case ssNumeric: {
            double x;
            double y;
            if (reader.ReadFloat(a, x) && reader.ReadFloat(b, y)) {
                return x < y ? -1 : (y < x ? 1 : 0);
            }
            return CompareOrdinal(a, b);
        }
        case ssDateTime:
        case ssTime: {
            int64_t x;
            int64_t y;
            bool ok = options.Style == ssTime
                          ? reader.ReadTime(a, x) && reader.ReadTime(b, y)
                          : reader.ReadDateTime(a, x) && reader.ReadDateTime(b, y);
            if (ok) {
                return x < y ? -1 : (y < x ? 1 : 0);
            }
            return CompareOrdinal(a, b);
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

std::vector<int32_t> SortPass(std::span<const std::string_view> input,
                              const TSortPassOptions& options) {
    size_t n = input.size();
    bool descending = options.Direction == sdDescending;

    // Case folding once per key, into one buffer.
    std::string folded;
    std::vector<std::string_view> foldedKeys;
    std::span<const std::string_view> keys = input;
    if (!options.CaseSensitive) {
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
        keys = foldedKeys;
    }

    std::optional<TLocaleTextReader> fallback;
    if (!options.Reader) {
        fallback.emplace();
    }
    const TLocaleTextReader& reader = options.Reader ? *options.Reader : *fallback;

    switch (options.Style) {
        case ssNumeric: {
            std::vector<TConvertedKey<double>> converted(n);
            for (size_t i = 0; i < n; ++i) {
                converted[i].Ok = reader.ReadFloat(keys[i], converted[i].V);
            }
            return SortConverted(keys, converted, descending);
        }
        case ssDateTime:
        case ssTime: {
            std::vector<TConvertedKey<int64_t>> converted(n);
            for (size_t i = 0; i < n; ++i) {
                converted[i].Ok = options.Style == ssTime
                                      ? reader.ReadTime(keys[i], converted[i].V)
                                      : reader.ReadDateTime(keys[i], converted[i].V);
            }
            return SortConverted(keys, converted, descending);
        }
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
        case ssAutomatic:
        case ssNormal:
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
        return CompareBytes(keys[x], keys[y], false);
    });
}

}  // namespace kestrine
