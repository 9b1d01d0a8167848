/*
 * Declares two broker clients that fetch entries as record objects: one lists a file part by part,
 * the other looks a value up. A caller sets the properties, then calls GetList or GetFinderList,
 * which empty Results and fill it anew; GetRecord then picks a record by its number. For a
 * listing, More() tells whether the reply announced further entries, and GetMore fetches them from
 * the position kept in FromList and FromIEN. The protected virtual methods are steps of a call, so
 * a subclass can replace building or loading alone.
 */
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "dataaccess/tarq_access.h"

namespace kestrine {

class TMult;

// lfInternal also decides which form of a value is stored and displayed, so changing it after a
// listing makes DisplayText look at the form that was not filled.
enum TListerFlag { lfBackwards, lfInternal };
using TListerFlags = std::set<TListerFlag>;
// loPackedResults chooses the reply layout and with it the loader: LoadResults reads packed lines
// itself and otherwise hands over to LoadUnpackedResults.
enum TListerOption { loPackedResults, loReturnWriteIDs, loReturnIXValues, loQuickList };
using TListerOptions = std::set<TListerOption>;
enum TFinderFlag { fnfAllowNumeric, fnfMultipleIndex, fnfOnlyExact, fnfQuickLookup, fnfXactMatch };
using TFinderFlags = std::set<TFinderFlag>;
enum TFinderOption { foReturnWriteIDs };
using TFinderOptions = std::set<TFinderOption>;

// Writes value under the quoted word ("FILE" becomes the subscript "FILE" with its quotes).
void SetSubscript(TMult& mult, const std::string& word, const std::string& value);
// Every non-empty line followed by ";".
std::string FieldsText(const TTarqStringList& fieldNumbers);

// Lists the entries of a file in index order, a part at a time ("WZD LISTER").
class TTarqLister : public TTarqAccess {
  public:
    TTarqLister();

    const std::string& FileNumber() const { return FFile; }
    void SetFileNumber(std::string value) { FFile = std::move(value); }
    const std::string& IENS() const { return FIENS; }
    // A missing final comma is added, so "12" is kept as "12,"; a record's number can then be put
    // in front of it.
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }
    const std::string& Number() const { return FNumber; }
    void SetNumber(std::string value) { FNumber = std::move(value); }
    const std::string& TarqIndex() const { return FIndex; }
    void SetTarqIndex(std::string value) { FIndex = std::move(value); }
    const std::string& Screen() const { return FScreen; }
    void SetScreen(std::string value) { FScreen = std::move(value); }
    const std::string& Identifier() const { return FIdentifier; }
    void SetIdentifier(std::string value) { FIdentifier = std::move(value); }
    // The separator of the display text; none: four blanks.
    std::optional<char> Delimiter() const { return FDelimiter; }
    void SetDelimiter(std::optional<char> value) { FDelimiter = value; }
    const std::string& FromIEN() const { return FFromIEN; }
    // GetMore starts from this value together with the first line of FromList; GetList ignores
    // both.
    void SetFromIEN(std::string value) { FFromIEN = std::move(value); }
    // Belongs to the last call. GetMore does not consult it, so the caller should test it first.
    bool More() const { return FMore; }
    // Entry number per line, its record attached.
    TTarqStringList& Results() { return FResults; }
    const TTarqStringList& Results() const { return FResults; }
    const TTarqStringList& DisplayFields() const { return FDisplayFields; }
    // A number here that the record has no field for adds nothing to the display text.
    virtual void SetDisplayFields(const TTarqStrings& value) { FDisplayFields.Assign(value); }
    const TTarqStringList& FieldNumbers() const { return FFieldNumbers; }
    // The order matters for a packed reply, whose values are matched to these numbers by position.
    virtual void SetFieldNumbers(const TTarqStrings& value) { FFieldNumbers.Assign(value); }
    const TListerFlags& ListerFlags() const { return FListerFlags; }
    void SetListerFlags(TListerFlags value) { FListerFlags = std::move(value); }
    TTarqStringList& FromList() { return FFromList; }
    const TTarqStringList& FromList() const { return FFromList; }
    const TTarqStringList& PartList() const { return FPartList; }
    virtual void SetPartList(const TTarqStrings& value) { FPartList.Assign(value); }
    TTarqStringList& PartListLines() { return FPartList; }
    const TListerOptions& ListerOptions() const { return FListerOptions; }
    void SetListerOptions(TListerOptions value) { FListerOptions = std::move(value); }

    // A fresh listing from the start; target (when given) gets a display text per entry.
    virtual void GetList(TTarqStrings* target);
    // The next part after the last one, appended.
    virtual void GetMore(TTarqStrings* target);
    // Takes over the listing settings of source.
    virtual void CopyTo(const TTarqLister& source);
    // The record attached to ien in Results, or none.
    virtual std::shared_ptr<TTarqRecordObj> GetRecord(const std::string& ien) const;
    virtual std::string DisplayText(const TTarqRecordObj& record) const;

  protected:
    std::vector<std::pair<std::string, std::string>> RequiredProperties() const override;
    virtual void CallLister(TTarqStrings* target);
    virtual void BuildListerParams();
    virtual void LoadResults(TTarqStrings* target);
    virtual void LoadUnpackedResults(TTarqStrings* target);
    virtual void AddIXValue(TTarqRecordObj& record, const std::string& line);

  private:
    // Call this once the record's fields are set, since the display text for target is made from
    // them.
    void AddEntry(std::shared_ptr<TTarqRecordObj> record, TTarqStrings* target);
    // Acts only on a misc section at the very start of the reply; otherwise FMore and the position
    // stay as they are.
    void ReadMisc(const TReplyLines& lines);

    std::string FFile;
    std::string FIENS;
    // Rebuilt for each call from ListerFlags and ListerOptions.
    std::string FFlags;
    // Sent as MAX; an empty value leaves that subscript out.
    std::string FNumber = "*";
    std::string FIndex;
    std::string FScreen;
    std::string FIdentifier;
    std::optional<char> FDelimiter;
    std::string FFromIEN;
    // With FPFromList, the position the current call sends, held apart from FFromList and
    // FFromIEN, which the reply to that call can overwrite.
    std::string FPFromIEN;
    std::string FOptions;
    // Field list as the reply gives it, separated by ";". Value i of an entry, counted from 0,
    // belongs to piece i + 1.
    std::string FFLD;
    bool FMore = false;
    TTarqStringList FResults;
    TTarqStringList FDisplayFields{".01"};
    TTarqStringList FFieldNumbers{".01"};
    TListerFlags FListerFlags;
    TTarqStringList FFromList;
    TTarqStringList FPFromList;
    TTarqStringList FPartList;
    TListerOptions FListerOptions;
    // Values per entry in the reply's field section, which is also the step from one entry's block
    // to the next.
    std::int32_t FFLDCnt = 0;
    std::int32_t FIXcnt = 0;
};

// Looks entries of a file up by a value ("WZD FINDER").
class TTarqFinder : public TTarqAccess {
  public:
    const std::string& FileNumber() const { return FFileNumber; }
    void SetFileNumber(std::string value) { FFileNumber = std::move(value); }
    const std::string& IENS() const { return FIENS; }
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }
    const std::string& Number() const { return FNumber; }
    void SetNumber(std::string value) { FNumber = std::move(value); }
    const std::string& TarqIndex() const { return FTarqIndex; }
    void SetTarqIndex(std::string value) { FTarqIndex = std::move(value); }
    const std::string& Screen() const { return FScreen; }
    void SetScreen(std::string value) { FScreen = std::move(value); }
    const std::string& Identifier() const { return FIdentifier; }
    void SetIdentifier(std::string value) { FIdentifier = std::move(value); }
    const std::string& Value() const { return FValue; }
    void SetValue(std::string value) { FValue = std::move(value); }
    bool More() const { return FMore; }
    TTarqStringList& Results() { return FResults; }
    const TTarqStringList& Results() const { return FResults; }
    const TTarqStringList& DisplayFields() const { return FDisplayFields; }
    virtual void SetDisplayFields(const TTarqStrings& value) { FDisplayFields.Assign(value); }
    const TTarqStringList& FieldNumbers() const { return FFieldNumbers; }
    virtual void SetFieldNumbers(const TTarqStrings& value) { FFieldNumbers.Assign(value); }
    const TFinderFlags& FinderFlags() const { return FFinderFlags; }
    void SetFinderFlags(TFinderFlags value) { FFinderFlags = std::move(value); }
    const TFinderOptions& FinderOptions() const { return FFinderOptions; }
    void SetFinderOptions(TFinderOptions value) { FFinderOptions = std::move(value); }

    // Looks Value up; Results and target are emptied first.
    virtual void GetFinderList(TTarqStrings* target);
    // Searches Results only and makes no broker call.
    virtual std::shared_ptr<TTarqRecordObj> GetRecord(const std::string& ien) const;
    // Joins external values with four blanks; the finder has no delimiter property.
    virtual std::string DisplayText(const TTarqRecordObj& record) const;

  protected:
    // A lookup needs both the file number and the value.
    std::vector<std::pair<std::string, std::string>> RequiredProperties() const override;
    virtual void CallFinder(TTarqStrings* target);
    virtual void LoadFinderResults(TTarqStrings* target);
    virtual void BuildFinderParams();

  private:
    std::string FFileNumber;
    std::string FIENS;
    std::string FFlags;
    std::string FNumber = "*";
    std::string FTarqIndex;
    std::string FScreen;
    std::string FIdentifier;
    std::string FOptions;
    std::string FFLD;
    std::string FValue;
    bool FMore = false;
    TTarqStringList FResults;
    TTarqStringList FDisplayFields{".01"};
    TTarqStringList FFieldNumbers{".01"};
    std::int32_t FFLDCnt = 0;
    TFinderFlags FFinderFlags;
    TFinderOptions FFinderOptions;
};

}  // namespace kestrine
