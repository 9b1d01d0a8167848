/*
 * Turns a QLocale into what a cell text reader is built from. The forms are plain UTF-8 strings
 * copied out once, while lower casing and number reading stay behind a rules object that calls Qt
 * each time.
 */
#include "grid/widgets/locale_text.h"

#include <QDate>
#include <QString>

namespace kestrine {

namespace {

class TQtLocaleRules : public TLocaleRules {
  public:
    explicit TQtLocaleRules(const QLocale& locale) : FLocale(locale) {}

    std::string Lower(std::string_view text) const override {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
            .toLower()
            .toStdString();
    }

    bool ReadNumber(std::string_view text, double& value) const override {
        bool ok = false;
        double v = FLocale.toDouble(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), &ok);
        // The caller's value is written only on success, so unreadable text leaves it unchanged.
        if (ok) {
            value = v;
        }
        return ok;
    }

  private:
    QLocale FLocale;
};

}  // namespace

TTextForms LocaleForms(const QLocale& locale) {
    TTextForms forms;
    forms.DecimalPoint = locale.decimalPoint().toStdString();
    // All three must match: a locale with its own digits, or with a minus sign other than the
    // ASCII hyphen, gives false.
    forms.PlainDigits = locale.zeroDigit() == QStringLiteral("0") &&
                        locale.negativeSign() == QStringLiteral("-") &&
                        locale.positiveSign() == QStringLiteral("+");
    forms.DatePatterns = {locale.dateFormat(QLocale::ShortFormat).toStdString(),
                          locale.dateFormat(QLocale::LongFormat).toStdString()};
    // Qt counts months from 1 and the array from 0. Each month gets four names, and equal ones are
    // not removed.
    for (int m = 1; m <= 12; ++m) {
        for (auto type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            forms.MonthNames[m - 1].push_back(locale.monthName(m, type).toStdString());
            forms.MonthNames[m - 1].push_back(locale.standaloneMonthName(m, type).toStdString());
        }
    }
    // Qt's day 1 is Monday. Long and short names alternate, so the list holds fourteen entries and
    // Tuesday's begin at index 2.
    for (int d = 1; d <= 7; ++d) {
        for (auto type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            forms.DayNames.push_back(locale.dayName(d, type).toStdString());
        }
    }
    forms.TimePattern = locale.timeFormat(QLocale::ShortFormat).toStdString();
    forms.AmText = locale.amText().toStdString();
    forms.PmText = locale.pmText().toStdString();
    // Worked out when the forms are built, so a reader that is kept does not move on with the
    // year: built in 2030, it holds 1950.
    forms.CenturyBase = QDate::currentDate().year() - 80;
    return forms;
}

std::shared_ptr<const TLocaleRules> LocaleRules(const QLocale& locale) {
    return std::make_shared<const TQtLocaleRules>(locale);
}

}  // namespace kestrine
