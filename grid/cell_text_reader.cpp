/*
 * Turns the text of a cell into a 32-bit integer, a double, a time or a date-time. A reader is
 * built from a set of text forms, which its constructor boils down to field orders, separator
 * characters and lower-cased word lists; the reading methods consult these and leave them
 * unchanged. Plain numbers are read directly and other forms go to the shared locale rules. Date
 * and time parsing passes a position along the text and moves it when a part has been read, so
 * another form can be tried from the same place. Results are written on success, with dates and
 * times ending as one count of milliseconds that sorts by time.
 */
#include "grid/cell_text_reader.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include "platform/plain_text.h"

namespace kestrine {

namespace {

// The set is spelled out because std::isspace depends on the C locale and is undefined for
// negative char values, which UTF-8 bytes can be.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Judges single bytes, not code points: any byte from 0x80 up counts as a letter, so a word such
// as "März" is one unbroken run for ReadDate without decoding.
bool IsLetter(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// One code point of UTF-8 at `pos`, which moves past it; a byte that starts no valid sequence
// stands for itself (as a value above 0x10FFFF, so no letter matches it).
uint32_t NextCodePoint(std::string_view s, size_t& pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    // Length 0 means a stray continuation byte or an impossible lead. Like a sequence cut off by
    // the end of the text, it uses up one byte, so the walk goes forward on any input.
    if (length == 1 || length == 0 || pos + length > s.size()) {
        ++pos;
        return length == 1 ? lead : 0x110000u + lead;
    }
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
    // "é", bytes C3 A9, this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        // A broken sequence gives up its lead byte alone, so the byte that broke it is read afresh
        // by the next call.
        if ((byte(pos + k) & 0xC0) != 0x80) {
            ++pos;
            return 0x110000u + lead;
        }
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    pos += length;
    return cp;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // Undoes the marking by NextCodePoint: a stray byte 0x80 arrives as 0x110080 and leaves as
    // 0x80, so malformed text passes through lowering unchanged.
    if (cp >= 0x110000u) {
        out.push_back(static_cast<char>(cp - 0x110000u));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The lower case of the letters of the Latin-1, Latin Extended-A, Greek and Cyrillic blocks,
// which hold the month and day names of the languages whose texts the wire can carry.
uint32_t LowerLetter(uint32_t cp) {
    // These ranges keep the small letter 0x20 above its capital, as in 0xC4 to 0xE4. 0xD7 is the
    // multiplication sign and 0x3A2 is unassigned, so both are left out.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ||
        (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F)) {
        return cp + 0x20;
    }
    if (cp >= 0x400 && cp <= 0x40F) {
        return cp + 0x50;
    }
    // Must stand before the pair rule below, which would turn this even code point into 0x131, the
    // dotless i.
    if (cp == 0x130) {
        return 'i';
    }
    // The small form of this letter lies back in Latin-1, so neither an offset nor the pair rule
    // fits it.
    if (cp == 0x178) {
        return 0xFF;
    }
    // Capitals and small letters alternate here, but which of them is even changes between the
    // stretches: 0x15A goes to 0x15B, while 0x17D goes to 0x17E. 0x138 and 0x149 have no capital
    // partner next to them and stay outside both.
    bool evenUpper = (cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177);
    bool oddUpper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if ((evenUpper && cp % 2 == 0) || (oddUpper && cp % 2 == 1)) {
        return cp + 1;
    }
    return cp;
}

// The result may differ in byte length from the input, as when the two bytes of U+0130 become "i",
// so positions in one must not be used in the other.
std::string MachineLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        AppendUtf8(out, LowerLetter(NextCodePoint(s, pos)));
    }
    return out;
}

// A pattern's letters are its fields; every character beyond ASCII counts as one.
bool IsPatternLetter(uint32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp >= 0x80;
}

bool IsValidDay(int y, int m, int d) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) {
        return false;
    }
    // By this rule 2024 and 2000 are leap years and 1900 is not.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

int CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // Both branches fill a local struct instead of the shared buffer of std::localtime; note that
    // the two functions take their arguments in opposite order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local.tm_year + 1900;
}

}  // namespace

// First year of the hundred-year window for two-digit years, which reaches 80 years back and 19
// ahead. In 2025 it is 1945, so the window runs from 1945 to 2044. It is taken when the forms are
// built, so a reader keeps the window it was made with.
int RecentCenturyBase() {
    return CurrentYear() - 80;
}

namespace {

// Days since 1 January of year 1, that day being 1 (so a time alone, day 0, sorts first).
int64_t DayNumber(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end, where it shifts no other month. The date must already have
    // passed IsValidDay.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // The months from March on repeat a pattern of 153 days in five months, which the division
    // reproduces: April gives (153 + 2) / 5 = 31 days before it.
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t sinceUnixEpoch = era * 146097 + doe - 719468;
    // Check with 1 January of year 1: y is 0, doy and doe are 306, the Unix day is -719162, and
    // the sum is 1.
    return sinceUnixEpoch + 719163;
}

// Measures the whole digit run before judging it, so "123" with a maximum of 2 fails and is not
// split into "12" and "3". On failure pos and value stay as they were. There is no overflow check,
// so maxLen must stay small; the callers here pass at most 4.
bool ReadDigits(std::string_view text, size_t& pos, int minLen, int maxLen, int& value) {
    size_t start = pos;
    size_t p = pos;
    while (p < text.size() && IsDigit(text[p])) {
        ++p;
    }
    int len = static_cast<int>(p - start);
    if (len < minLen || len > maxLen) {
        return false;
    }
    value = 0;
    for (size_t i = start; i < p; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    pos = p;
    return true;
}

void SkipSpaces(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
}

// Walks a date or time pattern: letter runs are fields, quoted text is literal.
template <typename OnField, typename OnLiteral>
void WalkPattern(std::string_view pattern, OnField onField, OnLiteral onLiteral) {
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '\'') {
            std::string literal;
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    // Inside quotes a doubled quote stands for one quote character; a single one
                    // ends the literal. A literal left open runs to the end of the pattern.
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        literal += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += pattern[i++];
            }
            // The view points into a string that dies with this block, so the callback must copy
            // what it wants to keep.
            onLiteral(std::string_view(literal));
            continue;
        }
        size_t start = i;
        uint32_t c = NextCodePoint(pattern, i);
        if (!IsPatternLetter(c)) {
            onLiteral(pattern.substr(start, i - start));
            continue;
        }
        int count = 1;
        // NextCodePoint moves next even when the letter differs, so i follows only after a match
        // and ends on the first character outside the run. "dd.MM" thus gives field d with 2,
        // literal ".", field M with 2.
        for (size_t next = i; next < pattern.size() && NextCodePoint(pattern, next) == c;) {
            i = next;
            ++count;
        }
        onField(c, count);
    }
}

// Numbers as the C locale writes them: sign, digits in groups of three parted by commas, a
// decimal point, an exponent; or "inf" with a sign, "nan" without.
bool ReadMachineNumber(std::string_view text, double& value) {
    std::string_view t = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    std::string rest = LowerAToZ(t.substr(i));
    // i is 0 only when no sign was read, which is how a signed "nan" is refused while "-inf"
    // passes.
    if (rest == "inf" || (rest == "nan" && i == 0)) {
        value = rest == "nan" ? std::numeric_limits<double>::quiet_NaN()
                              : (negative ? -1 : 1) * std::numeric_limits<double>::infinity();
        return true;
    }
    // The number is rebuilt without commas and without a leading plus, since std::from_chars
    // accepts neither. It also ignores the C locale, so the point stays a point.
    std::string plain = negative ? "-" : "";
    size_t groupStart = i;
    bool grouped = false;
    int digits = 0;
    for (; i < t.size() && (IsDigit(t[i]) || t[i] == ','); ++i) {
        if (t[i] == ',') {
            size_t length = i - groupStart;
            // The first group may have one to three digits and each later one exactly three:
            // "1,234" passes, "1234,567" fails at the comma with a length of 4.
            if (grouped ? length != 3 : (length < 1 || length > 3)) {
                return false;
            }
            grouped = true;
            groupStart = i + 1;
            continue;
        }
        ++digits;
        plain.push_back(t[i]);
    }
    // The last group has no comma after it to trigger the check above, so "1,23" is caught here.
    if (grouped && i - groupStart != 3) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        plain.push_back('.');
        for (++i; i < t.size() && IsDigit(t[i]); ++i) {
            ++digits;
            plain.push_back(t[i]);
        }
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, "." does not.
    if (digits == 0) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            plain.push_back(t[i++]);
        }
        size_t exponentStart = i;
        for (; i < t.size() && IsDigit(t[i]); ++i) {
            plain.push_back(t[i]);
        }
        if (i == exponentStart) {
            return false;
        }
    }
    if (i != t.size()) {
        return false;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (ec != std::errc() || end != plain.data() + plain.size()) {
        return false;  // out of range too
    }
    value = v;
    return true;
}

class TMachineRules : public TLocaleRules {
  public:
    std::string Lower(std::string_view text) const override { return MachineLower(text); }
    bool ReadNumber(std::string_view text, double& value) const override {
        return ReadMachineNumber(text, value);
    }
};

constexpr std::array<const char*, 12> kEnglishMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kEnglishDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};

// Common base for both kinds of forms, so English day names are skipped in dates even where the
// month names come from a TDateForm. Members not set here keep their defaults.
TTextForms MachineNumbersAndTimes() {
    TTextForms forms;
    for (const char* day : kEnglishDays) {
        forms.DayNames.push_back(day);
        forms.DayNames.push_back(std::string(day, 3));
    }
    forms.CenturyBase = RecentCenturyBase();
    return forms;
}

}  // namespace

// Changes ASCII capitals only, so UTF-8 sequences survive and the length stays the same.
std::string LowerAToZ(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::shared_ptr<const TLocaleRules> TLocaleRules::Machine() {
    static const auto rules = std::make_shared<const TMachineRules>();
    return rules;
}

TTextForms TTextForms::Of(const TDateForm& dates) {
    TTextForms forms = MachineNumbersAndTimes();
    forms.DatePatterns = {dates.ShortDateFormat};
    for (int m = 0; m < 12; ++m) {
        forms.MonthNames[m] = {dates.LongMonthNames[m], dates.ShortMonthNames[m]};
    }
    return forms;
}

TTextForms TTextForms::Machine() {
    TTextForms forms = MachineNumbersAndTimes();
    // Both patterns give the order day, month, year, which ReadDatePatterns stores once; the
    // second one adds the comma as a separator.
    forms.DatePatterns = {"d MMM yyyy", "dddd, d MMMM yyyy"};
    for (int m = 0; m < 12; ++m) {
        forms.MonthNames[m] = {kEnglishMonths[m], std::string(kEnglishMonths[m], 3)};
    }
    return forms;
}

TCellTextReader::TCellTextReader(const TTextForms& forms, std::shared_ptr<const TLocaleRules> rules)
    : FRules(std::move(rules)) {
    const std::string& dp = forms.DecimalPoint;
    // ReadFloat compares single bytes with FDecimal, so a longer, non-ASCII or digit decimal point
    // cannot be used there and FDecimal keeps its initial value.
    if (dp.size() == 1 && (dp[0] & 0x80) == 0 && !IsDigit(dp[0])) {
        FDecimal = dp[0];
    }
    FPlainDigits = forms.PlainDigits;
    // Lower needs FRules for non-ASCII words, so the rules have to be in place before any pattern
    // or name is read.
    ReadDatePatterns(forms.DatePatterns);
    for (int m = 1; m <= 12; ++m) {
        for (const std::string& name : forms.MonthNames[m - 1]) {
            AddMonthName(m, name);
        }
    }
    ReadTimeForms(forms);
}

TCellTextReader::TCellTextReader(const TDateForm& dates)
    : TCellTextReader(TTextForms::Of(dates), TLocaleRules::Machine()) {}

const TCellTextReader& TCellTextReader::Machine() {
    static const TCellTextReader reader(TTextForms::Machine(), TLocaleRules::Machine());
    return reader;
}

// Stored names and the words of a cell both pass through here, which is what makes plain
// comparison enough. Pure ASCII text does not ask the locale, so its letters lower the same under
// all rules.
std::string TCellTextReader::Lower(std::string_view text) const {
    return IsAscii(text) ? LowerAToZ(text) : FRules->Lower(text);
}

void TCellTextReader::ReadDatePatterns(const std::vector<std::string>& patterns) {
    auto addSeparators = [this](std::string_view literal) {
        for (char ch : literal) {
            bool letterOrDigit =
                IsDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
            // Only ASCII marks become separators, because IsDateSeparator looks at single bytes.
            if ((ch & 0x80) == 0 && !letterOrDigit &&
                FDateSeparators.find(ch) == std::string::npos) {
                FDateSeparators.push_back(ch);
            }
        }
        size_t pos = 0;
        while (pos < literal.size()) {
            size_t end = literal.find(' ', pos);
            if (end == std::string_view::npos) {
                end = literal.size();
            }
            std::string_view word = literal.substr(pos, end - pos);
            size_t first = 0;
            // A literal word, such as the quoted "de" in "d 'de' MMMM", may later stand before a
            // field. Pieces that start with no letter are already covered as separators.
            if (!word.empty() && IsPatternLetter(NextCodePoint(word, first))) {
                FSkippedWords.push_back(Lower(word));
            }
            pos = end + 1;
        }
    };
    for (const std::string& pattern : patterns) {
        TDateOrder order{};
        int found = 0;
        bool seen[3] = {false, false, false};
        WalkPattern(
            pattern,
            [&](uint32_t c, int count) {
                TField field;
                // One or two d's are the day number; longer runs are day names and set no field.
                if (c == 'd' && count <= 2) {
                    field = TField::Day;
                } else if (c == 'M') {
                    field = TField::Month;
                } else if (c == 'y') {
                    field = TField::Year;
                } else {
                    return;  // day names and the like are skipped as words
                }
                int index = static_cast<int>(field);
                // The first appearance of a field fixes its place. The values of TField index
                // seen, so they must stay within 0 to 2.
                if (!seen[index] && found < 3) {
                    seen[index] = true;
                    order.Fields[found++] = field;
                }
            },
            addSeparators);
        // A pattern that lacks a field adds no order, though its separators and words remain in
        // use. Orders are kept in pattern order, which is the order ReadDate tries them in.
        if (found == 3 && std::find(FOrders.begin(), FOrders.end(), order) == FOrders.end()) {
            FOrders.push_back(order);
        }
    }
    if (FOrders.empty()) {
        FOrders.push_back({{TField::Month, TField::Day, TField::Year}});
        FDateSeparators += "/";
    }
}

void TCellTextReader::AddMonthName(int month, std::string_view name) {
    std::string lower = Lower(name);
    auto& names = FMonthNames[month - 1];
    // Long and short names can coincide, as "May" does, and a form may leave a name empty; an
    // empty one is not stored.
    if (!lower.empty() && std::find(names.begin(), names.end(), lower) == names.end()) {
        names.push_back(lower);
    }
}

void TCellTextReader::ReadTimeForms(const TTextForms& forms) {
    const std::string& timePattern = forms.TimePattern;
    size_t hour = timePattern.find_first_of("hH");
    if (hour != std::string::npos) {
        // The separator is the character right after the first run of hour letters: "hh:mm" gives
        // ":", "H.mm" gives ".". A letter or non-ASCII character there leaves FTimeSeparator as it
        // was.
        size_t after = timePattern.find_first_not_of("hH", hour);
        if (after != std::string::npos && (timePattern[after] & 0x80) == 0 &&
            !IsLetter(timePattern[after])) {
            FTimeSeparator = timePattern[after];
        }
    }
    for (const std::string& day : forms.DayNames) {
        FSkippedWords.push_back(Lower(day));
    }
    FAm = Lower(forms.AmText);
    FPm = Lower(forms.PmText);
    FCenturyBase = forms.CenturyBase;
}

bool TCellTextReader::ReadInt(std::string_view text, int32_t& value) {
    long long v = 0;
    // The cast below relies on v being held to the limits passed here; value is untouched on
    // failure.
    if (!ParseDecimal(Trim(text), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), v)) {
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool TCellTextReader::ReadFloat(std::string_view text, double& value) const {
    std::string_view t = Trim(text);
    if (t.empty()) {
        return false;
    }
    // Plain numbers (sign, digits, one decimal point) are read here; anything else goes to
    // the locale's rules, which decide on group separators, exponents and other forms.
    if (FDecimal != 0 && FPlainDigits && t.size() < 64) {
        // Each character of t adds at most one byte, so the size test above keeps n within the
        // buffer.
        char buffer[64];
        size_t n = 0;
        size_t i = 0;
        bool negative = false;
        if (t[0] == '+' || t[0] == '-') {
            negative = t[0] == '-';
            i = 1;
        }
        bool plain = true;
        int digits = 0;
        int points = 0;
        if (negative) {
            buffer[n++] = '-';
        }
        for (; i < t.size(); ++i) {
            char c = t[i];
            if (IsDigit(c)) {
                ++digits;
                buffer[n++] = c;
            } else if (c == FDecimal) {
                ++points;
                // std::from_chars knows only the point, so with a decimal comma "3,5" is handed
                // over as "3.5".
                buffer[n++] = '.';
            } else {
                plain = false;
                break;
            }
        }
        if (plain && digits > 0 && points <= 1) {
            auto [end, ec] = std::from_chars(buffer, buffer + n, value);
            if (ec == std::errc() && end == buffer + n) {
                return true;
            }
        }
    }
    // Text that is not plain, has two points or does not fit a double ends up here. With a decimal
    // point of "." and the machine rules, "1,234" fails above at the comma and is read here as
    // 1234.
    return FRules->ReadNumber(text, value);
}

bool TCellTextReader::IsDateSeparator(char c) const {
    return IsSpace(c) || FDateSeparators.find(c) != std::string::npos;
}

// Gives 1 to 12, or 0 for no match, which callers use as a test.
int TCellTextReader::MonthByName(std::string_view word) const {
    std::string lower = Lower(word);
    for (int m = 0; m < 12; ++m) {
        for (const auto& name : FMonthNames[m]) {
            if (name == lower) {
                return m + 1;
            }
        }
    }
    return 0;
}

bool TCellTextReader::IsSkippedWord(std::string_view word) const {
    std::string lower = Lower(word);
    return std::find(FSkippedWords.begin(), FSkippedWords.end(), lower) != FSkippedWords.end();
}

bool TCellTextReader::ReadDate(std::string_view text, size_t& pos, int64_t& days) const {
    auto wordAt = [&](size_t p) {
        size_t e = p;
        while (e < text.size() && IsLetter(text[e])) {
            ++e;
        }
        return e;
    };
    // Each order starts again from pos, and the first that yields a real date wins. With
    // month-first before day-first, "03/04/2024" is 4 March, while "25/12/2024" fails as month 25
    // and is read by the second order.
    for (const TDateOrder& order : FOrders) {
        size_t p = pos;
        int day = 0;
        int month = 0;
        int year = 0;
        bool ok = true;
        for (int f = 0; f < 3 && ok; ++f) {
            // Separators, day names and literal words may stand before a field.
            size_t before = p;
            for (;;) {
                while (p < text.size() && IsDateSeparator(text[p])) {
                    ++p;
                }
                size_t e = wordAt(p);
                if (e == p) {
                    break;
                }
                std::string_view word = text.substr(p, e - p);
                bool dotted = e < text.size() && text[e] == '.';
                // Month names are tested before skipped words because one word can be both, as
                // Italian "mar" is short for a day and a month; skipping it would lose the month.
                // Names stored with their own dot, such as "janv.", need the dotted look-up.
                if (order.Fields[f] == TField::Month &&
                    (MonthByName(word) != 0 ||
                     (dotted && MonthByName(text.substr(p, e + 1 - p)) != 0))) {
                    break;
                }
                if (!IsSkippedWord(word)) {
                    break;
                }
                p = e;
            }
            if (f > 0 && p == before) {
                ok = false;  // fields need a separator between them
                break;
            }
            switch (order.Fields[f]) {
                case TField::Day:
                    ok = ReadDigits(text, p, 1, 2, day) && day >= 1 && day <= 31;
                    break;
                case TField::Month: {
                    // Digits are accepted for the month even where the pattern spells it out, and
                    // names where it uses digits.
                    if (ReadDigits(text, p, 1, 2, month)) {
                        ok = month >= 1 && month <= 12;
                        break;
                    }
                    size_t e = wordAt(p);
                    if (e == p) {
                        ok = false;
                        break;
                    }
                    // The dotted form is tried first so that a dot belonging to the name is
                    // consumed with it; otherwise the dot is left for the separators.
                    if (e < text.size() && text[e] == '.' &&
                        (month = MonthByName(text.substr(p, e + 1 - p))) != 0) {
                        p = e + 1;
                    } else if ((month = MonthByName(text.substr(p, e - p))) != 0) {
                        p = e;
                    } else {
                        ok = false;
                    }
                    break;
                }
                case TField::Year: {
                    size_t start = p;
                    ok = ReadDigits(text, p, 2, 4, year) && p - start != 3;
                    if (ok && p - start == 2) {
                        // Picks the year with these last two digits in the window that starts at
                        // FCenturyBase. With base 1945, "45" gives 1945 + 0, and "30" gives -15,
                        // wrapped to 85, so 2030. The added 100 is needed because % keeps the
                        // sign.
                        year = FCenturyBase + ((year - FCenturyBase % 100) % 100 + 100) % 100;
                    }
                    ok = ok && year >= 1;
                    break;
                }
            }
        }
        if (!ok) {
            continue;
        }
        if (!IsValidDay(year, month, day)) {
            continue;
        }
        // Refuses a date that runs straight into a word, such as "1 May 2024x".
        if (p < text.size() && IsLetter(text[p])) {
            continue;
        }
        pos = p;
        days = DayNumber(year, month, day);
        return true;
    }
    return false;
}

int TCellTextReader::MatchDayPeriod(std::string_view text, size_t& pos) const {
    size_t e = pos;
    // The word ends at a space or digit, not at punctuation, so "p.m." is compared whole and
    // "PM3:05" still splits before the 3. Plain "am" and "pm" are accepted beside the form's own
    // texts.
    while (e < text.size() && !IsSpace(text[e]) && !IsDigit(text[e])) {
        ++e;
    }
    if (e == pos) {
        return 0;
    }
    std::string word = Lower(text.substr(pos, e - pos));
    int period = 0;
    if (word == FAm || word == "am") {
        period = 1;
    } else if (word == FPm || word == "pm") {
        period = 2;
    }
    if (period != 0) {
        pos = e;
    }
    return period;
}

bool TCellTextReader::ReadTimeAt(std::string_view text, size_t& pos, int64_t& msecs) const {
    size_t p = pos;
    SkipSpaces(text, p);
    // The marker may stand before or after the time; the later look-up runs only if none was found
    // here.
    int period = MatchDayPeriod(text, p);
    SkipSpaces(text, p);
    int h = 0;
    int m = 0;
    int s = 0;
    int ms = 0;
    if (!ReadDigits(text, p, 1, 2, h)) {
        return false;
    }
    if (p >= text.size() || text[p] != FTimeSeparator) {
        return false;
    }
    ++p;
    if (!ReadDigits(text, p, 1, 2, m)) {
        return false;
    }
    // Seconds are taken only when a digit follows the separator. In "10:20:" the last mark stays
    // unread, and ReadTime then refuses the text for what is left over.
    if (p + 1 < text.size() && text[p] == FTimeSeparator && IsDigit(text[p + 1])) {
        ++p;
        if (!ReadDigits(text, p, 1, 2, s)) {
            return false;
        }
        if (p + 1 < text.size() && (text[p] == '.' || text[p] == ',' || text[p] == FDecimal) &&
            IsDigit(text[p + 1])) {
            ++p;
            int scale = 100;
            while (p < text.size() && IsDigit(text[p])) {
                // The scale runs 100, 10, 1, then 0, so ".5" is 500 ms and ".1239" is cut to 123
                // without rounding, however many digits follow.
                ms += (text[p] - '0') * scale;
                scale /= 10;
                ++p;
            }
        }
    }
    size_t afterTime = p;
    SkipSpaces(text, p);
    if (period == 0) {
        period = MatchDayPeriod(text, p);
        if (period == 0) {
            // Without a marker the spaces after the time are given back, so pos ends right behind
            // the last digit.
            p = afterTime;
        }
    }
    if (period != 0) {
        if (h > 12) {
            return false;
        }
        // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
        h = (h % 12) + (period == 2 ? 12 : 0);
    }
    if (h > 23 || m > 59 || s > 59) {
        return false;
    }
    // 14:30:15.25 gives 52215 seconds, so 52215250.
    msecs = ((h * 60 + m) * 60 + s) * 1000LL + ms;
    pos = p;
    return true;
}

bool TCellTextReader::ReadTime(std::string_view text, int64_t& value) const {
    size_t pos = 0;
    int64_t ms = 0;
    if (!ReadTimeAt(text, pos, ms)) {
        return false;
    }
    SkipSpaces(text, pos);
    if (pos != text.size()) {
        return false;
    }
    value = ms;
    return true;
}

bool TCellTextReader::ReadDateTime(std::string_view text, int64_t& value) const {
    // A time alone is stored as day 0, below every date, since DayNumber starts at 1. It is tried
    // first, so text that reads as both counts as a time.
    if (ReadTime(text, value)) {
        return true;
    }
    size_t pos = 0;
    SkipSpaces(text, pos);
    int64_t days = 0;
    if (!ReadDate(text, pos, days)) {
        return false;
    }
    int64_t ms = 0;
    size_t p = pos;
    while (p < text.size() && (IsSpace(text[p]) || text[p] == ',')) {
        ++p;
    }
    if (p < text.size()) {
        // p equal to pos means the rest is stuck to the date with no space or comma between, which
        // is refused. A date with nothing behind it stands for midnight.
        if (p == pos || !ReadTimeAt(text, p, ms)) {
            return false;
        }
        SkipSpaces(text, p);
        if (p != text.size()) {
            return false;
        }
    }
    // Noon on 1 January of year 1 is 1 * 86400000 + 43200000 = 129600000.
    value = days * 86400000LL + ms;
    return true;
}

}  // namespace kestrine
