/*
 * Turns cell text into numbers, times and dates as a locale or a program's own date form writes
 * them. The constructors collect what the readers compare against: decimal point, time separator,
 * field orders, date separators, month names and words to skip. A date is read by trying the
 * collected field orders in turn, so the first that fits wins. The position-based readers work on
 * a copy of the caller's position and store it back on success, which lets a caller try another
 * form from the same place. Date and time results are milliseconds in one scale: the day number
 * times 86400000 plus the time of day.
 */
#include "grid/locale_text.h"

#include <QDate>
#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>

#include "platform/plain_text.h"

namespace kestrine {

namespace {

// Tests the six ASCII space characters. A UTF-8 no-break space is not among them; its bytes count
// as letters in IsLetter.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes from 0x80 up count as letters so that a UTF-8 name with accents or in another script stays
// one word and is not cut inside a character.
bool IsLetter(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

// The result is a view into the caller's text, so it is valid no longer than that text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII text is lowered byte by byte; anything else goes through QString, since bytes of a
// multi-byte character cannot be lowered one at a time. The result must agree with Lower, which
// prepared the stored names it is compared with.
std::string LowerUtf8(std::string_view s) {
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))
            .toLower()
            .toStdString();
    }
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string Lower(const QString& s) {
    return s.toLower().toStdString();
}

// Days since 1 January of year 1, that day being 1 (so a time alone, day 0, sorts first).
int64_t DayNumber(int y, int m, int d) {
    // Years are counted from March, so the leap day falls at the end of a year and month lengths
    // follow the 153/5 formula. For 1 January of year 1, y becomes 0, doy and doe are 306, and 306
    // - 719468 + 719163 gives 1.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t sinceUnixEpoch = era * 146097 + doe - 719468;
    return sinceUnixEpoch + 719163;
}

// Takes the whole run of digits or nothing: a run longer than maxLen fails instead of being split,
// so "2024" is not read as day 20. On failure pos and value keep their values. The callers' limit
// of four digits also keeps the sum far from overflow.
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

// Walks a date or time pattern of QLocale: letter runs are fields, quoted text is literal.
template <typename OnField, typename OnLiteral>
void WalkPattern(const QString& pattern, OnField onField, OnLiteral onLiteral) {
    qsizetype i = 0;
    while (i < pattern.size()) {
        QChar c = pattern[i];
        if (c == u'\'') {
            QString literal;
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == u'\'') {
                    // Inside quotes, a doubled quote stands for one quote character and does not
                    // end the text. Without a closing quote the literal runs to the end of the
                    // pattern.
                    if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                        literal += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += pattern[i++];
            }
            onLiteral(literal);
        } else if (c.isLetter()) {
            qsizetype start = i;
            while (i < pattern.size() && pattern[i] == c) {
                ++i;
            }
            onField(c, static_cast<int>(i - start));
        } else {
            onLiteral(QString(c));
            ++i;
        }
    }
}

}  // namespace

// The short pattern is passed before the long one, so its field order is tried first when a date
// fits both.
TLocaleTextReader::TLocaleTextReader(const QLocale& locale) : locale_(locale) {
    ReadNumberForms();
    ReadDatePatterns(
        {locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat)});
    for (int m = 1; m <= 12; ++m) {
        for (auto type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            AddMonthName(m, locale.monthName(m, type));
            // Some languages inflect a month name beside a day number, so the form used alone is
            // added as well; AddMonthName drops repeats.
            AddMonthName(m, locale.standaloneMonthName(m, type));
        }
    }
    ReadTimeForms();
}

// Dates follow the given form, while numbers, times and day names follow the C locale.
TLocaleTextReader::TLocaleTextReader(const TDateForm& dates) : locale_(QLocale::c()) {
    ReadNumberForms();
    ReadDatePatterns({QString::fromStdString(dates.ShortDateFormat)});
    for (int m = 1; m <= 12; ++m) {
        AddMonthName(m, QString::fromStdString(dates.LongMonthNames[m - 1]));
        AddMonthName(m, QString::fromStdString(dates.ShortMonthNames[m - 1]));
    }
    ReadTimeForms();
}

void TLocaleTextReader::ReadNumberForms() {
    QString dp = locale_.decimalPoint();
    // Only a one-character ASCII decimal point is stored, because ReadFloat compares it with
    // single bytes.
    if (dp.size() == 1 && dp[0].unicode() < 0x80 && !dp[0].isDigit()) {
        decimal_ = static_cast<char>(dp[0].unicode());
    }
    // Tells ReadFloat whether ASCII digits and signs are the locale's own; if not, numbers are
    // left to QLocale.
    plainDigits_ = locale_.zeroDigit() == QStringLiteral("0") &&
                   locale_.negativeSign() == QStringLiteral("-") &&
                   locale_.positiveSign() == QStringLiteral("+");
}

void TLocaleTextReader::ReadDatePatterns(std::initializer_list<QString> patterns) {
    auto addSeparators = [this](const QString& literal) {
        for (QChar ch : literal) {
            if (ch.unicode() < 0x80 && !ch.isLetterOrNumber() &&
                dateSeparators_.find(static_cast<char>(ch.unicode())) == std::string::npos) {
                dateSeparators_.push_back(static_cast<char>(ch.unicode()));
            }
        }
        // Words in a pattern's literals become words ReadDate may pass over, such as "de" in "d
        // 'de' MMMM 'de' yyyy".
        for (const QString& word : literal.split(u' ', Qt::SkipEmptyParts)) {
            if (word.front().isLetter()) {
                skippedWords_.push_back(Lower(word));
            }
        }
    };
    for (const QString& pattern : patterns) {
        TDateOrder order{};
        int found = 0;
        bool seen[3] = {false, false, false};
        WalkPattern(
            pattern,
            [&](QChar c, int count) {
                TField field;
                // One or two letters d are the day number; three or more are a day name and take
                // no part in the order.
                if (c == u'd' && count <= 2) {
                    field = TField::Day;
                } else if (c == u'M') {
                    field = TField::Month;
                } else if (c == u'y') {
                    field = TField::Year;
                } else {
                    return;  // day names and the like are skipped as words
                }
                // The enum value indexes seen, so the three fields must have the values 0 to 2. A
                // field repeated in the pattern keeps its first place.
                int index = static_cast<int>(field);
                if (!seen[index] && found < 3) {
                    seen[index] = true;
                    order.Fields[found++] = field;
                }
            },
            addSeparators);
        // A pattern lacking day, month or year adds no order, though its separators and words have
        // already been collected. An order equal to an earlier one would only repeat the same
        // attempt.
        if (found == 3 && std::find(orders_.begin(), orders_.end(), order) == orders_.end()) {
            orders_.push_back(order);
        }
    }
    // ReadDate needs at least one order to try, so month/day/year with "/" stands in when no
    // pattern gave one.
    if (orders_.empty()) {
        orders_.push_back({{TField::Month, TField::Day, TField::Year}});
        dateSeparators_ += "/";
    }
}

// The month counts from 1. Empty names are dropped and the rest stored in lower case, as
// MonthByName expects.
void TLocaleTextReader::AddMonthName(int month, const QString& name) {
    std::string lower = Lower(name);
    auto& names = monthNames_[month - 1];
    if (!lower.empty() && std::find(names.begin(), names.end(), lower) == names.end()) {
        names.push_back(lower);
    }
}

void TLocaleTextReader::ReadTimeForms() {
    QString timePattern = locale_.timeFormat(QLocale::ShortFormat);
    for (qsizetype i = 0; i < timePattern.size(); ++i) {
        if (timePattern[i] == u'h' || timePattern[i] == u'H') {
            while (i < timePattern.size() && (timePattern[i] == u'h' || timePattern[i] == u'H')) {
                ++i;
            }
            // The character right after the first run of hour letters is the time separator: ":"
            // for "HH:mm", "." for "H.mm". A letter or non-ASCII character there leaves
            // timeSeparator_ as it was.
            if (i < timePattern.size() && !timePattern[i].isLetter() &&
                timePattern[i].unicode() < 0x80) {
                timeSeparator_ = static_cast<char>(timePattern[i].unicode());
            }
            break;
        }
    }
    for (int d = 1; d <= 7; ++d) {
        for (auto type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            skippedWords_.push_back(Lower(locale_.dayName(d, type)));
        }
    }
    am_ = locale_.amText();
    pm_ = locale_.pmText();
    // Start of the hundred years that two-digit years fall into. It is fixed at construction, so a
    // reader kept past New Year goes on using the old range.
    centuryBase_ = QDate::currentDate().year() - 80;
}

bool TLocaleTextReader::ReadInt(std::string_view text, int32_t& value) {
    long long v = 0;
    // The int32_t limits are handed to ParseDecimal as the accepted range, which is what the
    // narrowing cast below relies on.
    if (!ParseDecimal(Trim(text), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), v)) {
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool TLocaleTextReader::ReadFloat(std::string_view text, double& value) const {
    std::string_view t = Trim(text);
    if (t.empty()) {
        return false;
    }
    // Plain numbers (sign, digits, one decimal point) are read here; anything else goes to
    // QLocale, which decides on group separators, exponents and other forms.
    if (decimal_ != 0 && plainDigits_ && t.size() < 64) {
        char buffer[64];
        size_t n = 0;
        size_t i = 0;
        bool negative = false;
        // A plus sign is dropped because std::from_chars does not accept one; a minus is copied.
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
            } else if (c == decimal_) {
                ++points;
                // std::from_chars expects "." whatever the locale, so with a decimal comma "-1,5"
                // becomes "-1.5" in the buffer.
                buffer[n++] = '.';
            } else {
                plain = false;
                break;
            }
        }
        if (plain && digits > 0 && points <= 1) {
            auto [end, ec] = std::from_chars(buffer, buffer + n, value);
            // A number out of range for double, like text with no digits or two points, falls
            // through to QLocale.
            if (ec == std::errc() && end == buffer + n) {
                return true;
            }
        }
    }
    bool ok = false;
    double v =
        locale_.toDouble(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), &ok);
    if (ok) {
        value = v;
    }
    return ok;
}

bool TLocaleTextReader::IsDateSeparator(char c) const {
    return IsSpace(c) || dateSeparators_.find(c) != std::string::npos;
}

// Returns 1 to 12, or 0 when no month has the name.
int TLocaleTextReader::MonthByName(std::string_view word) const {
    std::string lower = LowerUtf8(word);
    for (int m = 0; m < 12; ++m) {
        for (const auto& name : monthNames_[m]) {
            if (name == lower) {
                return m + 1;
            }
        }
    }
    return 0;
}

bool TLocaleTextReader::IsSkippedWord(std::string_view word) const {
    std::string lower = LowerUtf8(word);
    return std::find(skippedWords_.begin(), skippedWords_.end(), lower) != skippedWords_.end();
}

// Reads a date at pos and may leave text after it, which ReadDateTime then takes as the time. pos
// and days change only on success.
bool TLocaleTextReader::ReadDate(std::string_view text, size_t& pos, int64_t& days) const {
    auto wordAt = [&](size_t p) {
        size_t e = p;
        while (e < text.size() && IsLetter(text[e])) {
            ++e;
        }
        return e;
    };
    for (const TDateOrder& order : orders_) {
        // Each order starts again from the caller's position with cleared fields.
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
                // A month name is checked before the skipped words, since a locale may use one
                // short form for both a month and a weekday. The word scan stops at a point, so
                // names stored with one, such as "jan.", are looked up with it included.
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
            // "1Jan2024" fails here, while "1 Jan 2024" passes if the order is day, month, year.
            if (f > 0 && p == before) {
                ok = false;  // fields need a separator between them
                break;
            }
            switch (order.Fields[f]) {
                case TField::Day:
                    ok = ReadDigits(text, p, 1, 2, day) && day >= 1 && day <= 31;
                    break;
                case TField::Month: {
                    if (ReadDigits(text, p, 1, 2, month)) {
                        ok = month >= 1 && month <= 12;
                        break;
                    }
                    size_t e = wordAt(p);
                    if (e == p) {
                        ok = false;
                        break;
                    }
                    // The form with the point goes first so that the point is consumed as part of
                    // the name; otherwise it stays in the text and must count as a separator.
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
                    // Two or four digits are accepted, three are not.
                    ok = ReadDigits(text, p, 2, 4, year) && p - start != 3;
                    if (ok && p - start == 2) {
                        // Moves a two-digit year into the hundred years from centuryBase_. With a
                        // base of 1945, 45 gives offset 0 and 1945, while 44 gives -1, then 99,
                        // and so 2044. The added 100 is needed because % keeps the minus sign.
                        year = centuryBase_ + ((year - centuryBase_ % 100) % 100 + 100) % 100;
                    }
                    ok = ok && year >= 1;
                    break;
                }
            }
        }
        if (!ok) {
            continue;
        }
        // Catches days the month does not have, such as 31 April, which pass the 1 to 31 check; a
        // later order may still fit.
        if (!QDate::isValid(year, month, day)) {
            continue;
        }
        if (p < text.size() && IsLetter(text[p])) {
            continue;
        }
        pos = p;
        days = DayNumber(year, month, day);
        return true;
    }
    return false;
}

// Returns 1 for a morning mark, 2 for an afternoon mark and 0 for neither, moving pos only on a
// match. The word ends at a space or digit, so "a.m." is compared whole and "PM3:05" splits before
// the 3. Plain "am" and "pm" are accepted besides the locale's own texts.
int TLocaleTextReader::MatchDayPeriod(std::string_view text, size_t& pos) const {
    size_t e = pos;
    while (e < text.size() && !IsSpace(text[e]) && !IsDigit(text[e])) {
        ++e;
    }
    if (e == pos) {
        return 0;
    }
    QString word = QString::fromUtf8(text.data() + pos, static_cast<qsizetype>(e - pos));
    int period = 0;
    if (word.compare(am_, Qt::CaseInsensitive) == 0 ||
        word.compare(u"am", Qt::CaseInsensitive) == 0) {
        period = 1;
    } else if (word.compare(pm_, Qt::CaseInsensitive) == 0 ||
               word.compare(u"pm", Qt::CaseInsensitive) == 0) {
        period = 2;
    }
    if (period != 0) {
        pos = e;
    }
    return period;
}

// Reads hours and minutes, with optional seconds and fraction, and a day period before or after
// them. Trailing text is left for the caller to judge; pos and msecs change only on success.
bool TLocaleTextReader::ReadTimeAt(std::string_view text, size_t& pos, int64_t& msecs) const {
    size_t p = pos;
    SkipSpaces(text, p);
    int period = MatchDayPeriod(text, p);
    SkipSpaces(text, p);
    int h = 0;
    int m = 0;
    int s = 0;
    int ms = 0;
    if (!ReadDigits(text, p, 1, 2, h)) {
        return false;
    }
    if (p >= text.size() || text[p] != timeSeparator_) {
        return false;
    }
    ++p;
    if (!ReadDigits(text, p, 1, 2, m)) {
        return false;
    }
    // The separator is taken only when a digit follows, so in "10:30:" the last colon stays unread
    // and ReadTime rejects the text.
    if (p + 1 < text.size() && text[p] == timeSeparator_ && IsDigit(text[p + 1])) {
        ++p;
        if (!ReadDigits(text, p, 1, 2, s)) {
            return false;
        }
        if (p + 1 < text.size() && (text[p] == '.' || text[p] == ',' || text[p] == decimal_) &&
            IsDigit(text[p + 1])) {
            ++p;
            // The first three digits weigh 100, 10 and 1 and later ones 0, so ".25" gives 250 ms
            // and ".1234" gives 123.
            int scale = 100;
            while (p < text.size() && IsDigit(text[p])) {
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
            // With no day period found, the spaces are given back so that pos ends right after the
            // time.
            p = afterTime;
        }
    }
    if (period != 0) {
        if (h > 12) {
            return false;
        }
        // The remainder turns 12 into 0 first: 12 am is hour 0, 12 pm is hour 12 and 3 pm is hour
        // 15.
        h = (h % 12) + (period == 2 ? 12 : 0);
    }
    if (h > 23 || m > 59 || s > 59) {
        return false;
    }
    // 15:04:05.25 gives 54245 seconds, so 54245250. The checks above keep the result below
    // 86400000, one day.
    msecs = ((h * 60 + m) * 60 + s) * 1000LL + ms;
    pos = p;
    return true;
}

// The whole text must be a time, apart from spaces around it.
bool TLocaleTextReader::ReadTime(std::string_view text, int64_t& value) const {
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

bool TLocaleTextReader::ReadDateTime(std::string_view text, int64_t& value) const {
    // A time alone is stored without a day part, so it sorts before every date, the earliest of
    // which has day number 1.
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
        // A time must be set off from the date by a space or comma. A date with nothing after it,
        // or just spaces and commas, counts as midnight.
        if (p == pos || !ReadTimeAt(text, p, ms)) {
            return false;
        }
        SkipSpaces(text, p);
        if (p != text.size()) {
            return false;
        }
    }
    value = days * 86400000LL + ms;
    return true;
}

}  // namespace kestrine
