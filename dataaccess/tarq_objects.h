#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/tarq_strings.h"

namespace kestrine {

// The entry-number string of a record, innermost entry first, each entry followed by ",":
// a non-empty value without its final "," gets one; an empty value stays empty.
std::string NormalIENS(const std::string& iens);

// A component without a broker.
class ENoBrokerLink : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A component whose required property is empty.
class EMissingProp : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TTarqHelpObj;
using TTarqHelpList = std::vector<std::shared_ptr<TTarqHelpObj>>;

// One server error of a reply's error section.
class TTarqErrorObj : public TTarqObject {
  public:
    TTarqStringList& ErrorText() { return FErrorText; }
    const TTarqStringList& ErrorText() const { return FErrorText; }
    const std::string& ErrorNumber() const { return FErrorNumber; }
    void SetErrorNumber(std::string value) { FErrorNumber = std::move(value); }
    const std::string& TarqFile() const { return FTarqFile; }
    void SetTarqFile(std::string value) { FTarqFile = std::move(value); }
    const std::string& TarqField() const { return FTarqField; }
    void SetTarqField(std::string value) { FTarqField = std::move(value); }
    // Kept as the server sent it.
    const std::string& IENS() const { return FIENS; }
    void SetIENS(std::string value) { FIENS = std::move(value); }
    TTarqStringList& Params() { return FParams; }
    const TTarqStringList& Params() const { return FParams; }

    // Shows the error window; its Help button, offered when hlpBtn, shows every help text of
    // hlpLst in order.
    virtual void DisplayError(bool hlpBtn, const TTarqHelpList& hlpLst) const;

  private:
    TTarqStringList FErrorText;
    std::string FErrorNumber;
    std::string FTarqFile;
    std::string FTarqField;
    std::string FIENS;
    TTarqStringList FParams;
};

// One field of a record: where it lives and its value in both forms (or its text lines).
class TTarqFieldObj : public TTarqObject {
  public:
    const std::string& IENS() const { return FIENS; }
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }
    const std::string& TarqField() const { return FTarqField; }
    void SetTarqField(std::string value) { FTarqField = std::move(value); }
    const std::string& TarqDBExternal() const { return FTarqDBExternal; }
    void SetTarqDBExternal(std::string value) { FTarqDBExternal = std::move(value); }
    const std::string& TarqDBInternal() const { return FTarqDBInternal; }
    void SetTarqDBInternal(std::string value) { FTarqDBInternal = std::move(value); }
    bool TarqWordProc() const { return FTarqWordProc; }
    void SetTarqWordProc(bool value) { FTarqWordProc = value; }
    TTarqStringList& TarqWPTextLines() { return FTarqWPTextLines; }
    const TTarqStringList& TarqWPTextLines() const { return FTarqWPTextLines; }

  private:
    std::string FIENS;
    std::string FTarqField;
    std::string FTarqDBExternal;
    std::string FTarqDBInternal;
    bool FTarqWordProc = false;
    TTarqStringList FTarqWPTextLines;
};

// One entry of a listing: its entry number, index values, fields and write identifiers.
class TTarqRecordObj : public TTarqObject {
  public:
    const std::string& IEN() const { return FIEN; }
    void SetIEN(std::string value) { FIEN = std::move(value); }
    TTarqStringList& TarqIXExternalValues() { return FTarqIXExternalValues; }
    const TTarqStringList& TarqIXExternalValues() const { return FTarqIXExternalValues; }
    TTarqStringList& TarqIXInternalValues() { return FTarqIXInternalValues; }
    const TTarqStringList& TarqIXInternalValues() const { return FTarqIXInternalValues; }
    // Field number per line, its field object attached.
    TTarqStringList& TarqFLDValues() { return FTarqFLDValues; }
    const TTarqStringList& TarqFLDValues() const { return FTarqFLDValues; }
    TTarqStringList& TarqWIDValues() { return FTarqWIDValues; }
    const TTarqStringList& TarqWIDValues() const { return FTarqWIDValues; }
    const TTarqObjectPtr& Objects() const { return FObjects; }
    void SetObjects(TTarqObjectPtr value) { FObjects = std::move(value); }

    // The field object attached to fld, or none.
    virtual std::shared_ptr<TTarqFieldObj> GetField(const std::string& fld) const;
    virtual TTarqObjectPtr GetTObject() const { return FObjects; }

  private:
    std::string FIEN;
    TTarqStringList FTarqIXExternalValues;
    TTarqStringList FTarqIXInternalValues;
    TTarqStringList FTarqFLDValues;
    TTarqStringList FTarqWIDValues;
    TTarqObjectPtr FObjects;
};

// One help text of a field.
class TTarqHelpObj : public TTarqObject {
  public:
    TTarqStringList& HelpText() { return FHelpText; }
    const TTarqStringList& HelpText() const { return FHelpText; }
    const std::string& TarqFile() const { return FTarqFile; }
    void SetTarqFile(std::string value) { FTarqFile = std::move(value); }
    const std::string& TarqField() const { return FTarqField; }
    void SetTarqField(std::string value) { FTarqField = std::move(value); }

    // Shows the help window.
    virtual void DisplayHelp() const;

  private:
    TTarqStringList FHelpText;
    std::string FTarqFile;
    std::string FTarqField;
};

// A further value for a filing: file, field, record and the internal value.
class TTarqFDAObj : public TTarqObject {
  public:
    const std::string& TarqFieldNumber() const { return FTarqFieldNumber; }
    void SetTarqFieldNumber(std::string value) { FTarqFieldNumber = std::move(value); }
    const std::string& TarqFileNumber() const { return FTarqFileNumber; }
    void SetTarqFileNumber(std::string value) { FTarqFileNumber = std::move(value); }
    const std::string& IENS() const { return FIENS; }
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }
    const std::string& TarqInternal() const { return FTarqInternal; }
    void SetTarqInternal(std::string value) { FTarqInternal = std::move(value); }

  private:
    std::string FTarqFieldNumber;
    std::string FTarqFileNumber;
    std::string FIENS;
    std::string FTarqInternal;
};

}  // namespace kestrine
