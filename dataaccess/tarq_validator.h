#pragma once

#include "dataaccess/tarq_access.h"

namespace kestrine {

// Asks the server whether a value is valid for a field ("WZD VALIDATOR"); a valid value comes
// back in its internal (Results line 0) and external form (line 1).
class TTarqValidator : public TTarqAccess {
  public:
    const std::string& FileNumber() const { return FFile; }
    void SetFileNumber(std::string value) { FFile = std::move(value); }
    const std::string& IENS() const { return FIENS; }
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }
    const std::string& FieldNumber() const { return FField; }
    void SetFieldNumber(std::string value) { FField = std::move(value); }
    const std::string& Value() const { return FValue; }
    void SetValue(std::string value) { FValue = std::move(value); }
    const TTarqStringList& Results() const { return FResults; }

    virtual bool Validate();
    // Empties the four properties and Results.
    virtual void Clear();
    // Clear, then the four (the entry-number string as given).
    virtual void SetUp(const std::string& fileNumber, const std::string& iens,
                       const std::string& fieldNumber, const std::string& value);

  protected:
    std::vector<std::pair<std::string, std::string>> RequiredProperties() const override;
    virtual void LoadValidatorResults();

  private:
    std::string FFile;
    std::string FIENS;
    std::string FField;
    std::string FValue;
    TTarqStringList FResults;
};

// The reply lines after "[Data]" up to the error section or the end.
void AddDataLines(const TReplyLines& lines, TTarqStringList& into);

}  // namespace kestrine
