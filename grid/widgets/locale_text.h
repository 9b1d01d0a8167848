#pragma once

#include <QLocale>

#include "grid/cell_text_reader.h"

namespace kestrine {

// The forms and rules of a QLocale: its date and time patterns, month and day names (long,
// short and standalone), its decimal point, and its own reading of numbers and letter case.
TTextForms LocaleForms(const QLocale& locale);
std::shared_ptr<const TLocaleRules> LocaleRules(const QLocale& locale);

// Reads cell texts the way the user's locale (or the one given) writes them. It holds nothing
// beyond what TCellTextReader holds, so it may be kept as one.
class TLocaleTextReader : public TCellTextReader {
  public:
    explicit TLocaleTextReader(const QLocale& locale = QLocale())
        : TCellTextReader(LocaleForms(locale), LocaleRules(locale)) {}
};

}  // namespace kestrine
