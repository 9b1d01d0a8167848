#include "dataaccess/tarq_lister.h"

#include <algorithm>

#include "broker/carrowin.h"
#include "broker/params.h"
#include "broker/pieces.h"

namespace kestrine {

namespace {

const std::string kFourBlanks = "    ";

const std::string& Line(const TReplyLines& lines, int index) {
    return lines[static_cast<std::size_t>(index)];
}

// Counts separators plus one, so "7^A^B" has 3 pieces and an empty line has 1.
int PieceCount(const std::string& line) {
    return static_cast<int>(std::count(line.begin(), line.end(), '^')) + 1;
}

// Gives the record's field a value: its existing field object for the number or a new one.
void SetFieldValue(TTarqRecordObj& record, const std::string& field, const std::string& value,
                   const std::string& listIENS, bool internal) {
    // Reusing the object keeps one per field number: a field that comes twice ends with the later
    // value, and a value in the other form stays beside it.
    std::shared_ptr<TTarqFieldObj> object = record.GetField(field);
    if (!object) {
        object = std::make_shared<TTarqFieldObj>();
        record.TarqFLDValues().AddObject(field, object);
    }
    object->SetTarqField(field);
    // The record's own entry number goes in front of the list's IENS: entry "7" under "12," gives
    // "7,12,", and with an empty list IENS it gives "7,".
    object->SetIENS(record.IEN() + "," + listIENS);
    if (internal) {
        object->SetTarqDBInternal(value);
    } else {
        object->SetTarqDBExternal(value);
    }
}

// A display field the record lacks is left out with its separator, while a field with an empty
// value still adds one. The separator after the last value is cut off, so "A" and "B" joined by
// "-" become "A-B".
std::string JoinDisplay(const TTarqRecordObj& record, const TTarqStringList& displayFields,
                        bool internal, const std::string& separator) {
    std::string text;
    for (int i = 0; i < displayFields.Count(); ++i) {
        const std::shared_ptr<TTarqFieldObj> field = record.GetField(displayFields[i]);
        if (field) {
            text += (internal ? field->TarqDBInternal() : field->TarqDBExternal()) + separator;
        }
    }
    if (!text.empty()) {
        text.resize(text.size() - separator.size());
    }
    return text;
}

// Finds the record by its entry number text; an empty number, an unknown one or an attached object
// of another type gives null.
std::shared_ptr<TTarqRecordObj> RecordOf(const TTarqStringList& results, const std::string& ien) {
    if (ien.empty()) {
        return nullptr;
    }
    const int index = results.IndexOf(ien);
    return index < 0 ? nullptr : std::dynamic_pointer_cast<TTarqRecordObj>(results.Objects(index));
}

// The parts of an unpacked reply that the lister and the finder read alike.
struct TUnpackedReply {
    // This is a reference, so the reader must not outlive the broker's reply lines.
    const TReplyLines& Lines;
    std::string ListIENS;
    bool Internal = false;
    int IDPos = -1;
    int IXPos = -1;

    // The field list and count after "BEGIN_IDVALUES", the index count after "BEGIN_IXVALUES".
    // They belong to this reply alone: a section it lacks counts nothing.
    void ReadCounts(std::string& fld, std::int32_t& fldCnt, std::int32_t* ixCnt) {
        fld.clear();
        fldCnt = 0;
        if (ixCnt) {
            *ixCnt = 0;
        }
        IDPos = FindLine(Lines, kBeginIDValues);
        if (IDPos >= 0) {
            CheckLinesFollow(Lines, IDPos, 1, "field list line");
            fld = GetPiece(Line(Lines, IDPos + 1), "^", 1);
            fldCnt = CountPiece(GetPiece(Line(Lines, IDPos + 1), "^", 2));
        }
        if (ixCnt) {
            IXPos = FindLine(Lines, kBeginIXValues);
            if (IXPos >= 0) {
                CheckLinesFollow(Lines, IXPos, 1, "index count line");
                *ixCnt = CountPiece(Line(Lines, IXPos + 1));
            }
        }
    }

    // Entries whose values were asked for need the section that counts them; without it the
    // reply is refused whole, before anything of it is taken as a value.
    void RequireSection(int position, const char* marker) const {
        const int begin = FindLine(Lines, kBeginIENs);
        const bool entries = begin >= 0 && begin + 1 < static_cast<int>(Lines.size()) &&
                             Line(Lines, begin + 1) != kEndIENs;
        if (position < 0 && entries) {
            throw ETarqReplyError(std::string("The reply lists entries without their ") + marker +
                                  " section.");
        }
    }

    // The value lines of entry j (from 1), count per entry, block starting at first; stops at
    // the section's end marker.
    std::vector<std::string> Values(int blockPos, int count, int j, int offset,
                                    const char* endMarker) const {
        std::vector<std::string> values;
        for (int k = 0; k < count; ++k) {
            const long long at = static_cast<long long>(blockPos) +
                                 static_cast<long long>(count) * (j - 1) + offset + k;
            if (at >= static_cast<long long>(Lines.size())) {
                throw ETarqReplyError("The reply ends before the " + std::to_string(count) +
                                      " values of its entry " + std::to_string(j) + ".");
            }
            const std::string& line = Line(Lines, static_cast<int>(at));
            if (line == endMarker) {
                break;
            }
            values.push_back(line);
        }
        return values;
    }

    void LoadIDValues(TTarqRecordObj& record, int j, const std::string& fld, int fldCnt) const {
        const std::vector<std::string> values = Values(IDPos, fldCnt, j, 2, kEndIDValues);
        for (std::size_t i = 0; i < values.size(); ++i) {
            SetFieldValue(record, GetPiece(fld, ";", static_cast<int>(i) + 1), values[i], ListIENS,
                          Internal);
        }
    }

    void LoadIXValues(TTarqRecordObj& record, int j, int ixCnt) const {
        for (const std::string& value : Values(IXPos, ixCnt, j, 2, kEndIXValues)) {
            (Internal ? record.TarqIXInternalValues() : record.TarqIXExternalValues()).Add(value);
        }
    }

    // Each entry number between "BEGIN_IENs" and "END_IENs", with its position from 1.
    template <typename Each>
    void ForEachEntry(Each each) const {
        const int begin = FindLine(Lines, kBeginIENs);
        if (begin < 0) {
            return;
        }
        int j = 0;
        for (int i = begin + 1; i < static_cast<int>(Lines.size()); ++i) {
            if (Line(Lines, i) == kEndIENs) {
                break;
            }
            // The position ties an entry to its values in the other sections, so it must advance
            // for every line between the markers.
            each(Line(Lines, i), ++j);
        }
    }

    // "WID^entry^count" headers between "BEGIN_WIDVALUES" and "END_WIDVALUES".
    void LoadWIDValues(const TTarqStringList& results) const {
        const int begin = FindLine(Lines, kBeginWIDValues);
        if (begin < 0) {
            return;
        }
        const int count = static_cast<int>(Lines.size());
        for (int i = begin + 1; i < count; ++i) {
            const std::string& line = Line(Lines, i);
            if (line == kEndWIDValues) {
                break;
            }
            if (GetPiece(line, "^", 1) != "WID") {
                continue;
            }
            // An entry that is not in Results has its lines passed over; a count of 0 has none.
            const int lines = std::max(CountPiece(GetPiece(line, "^", 3)), 0);
            CheckLinesFollow(Lines, i, lines, "write identifier lines");
            const std::shared_ptr<TTarqRecordObj> record =
                RecordOf(results, GetPiece(line, "^", 2));
            for (int k = 0; k < lines; ++k) {
                ++i;
                if (record) {
                    record->TarqWIDValues().Add(Line(Lines, i));
                }
            }
        }
    }
};

}  // namespace

void SetSubscript(TMult& mult, const std::string& word, const std::string& value) {
    mult["\"" + word + "\""] = value;
}

std::string FieldsText(const TTarqStringList& fieldNumbers) {
    std::string fields;
    for (int i = 0; i < fieldNumbers.Count(); ++i) {
        // Blank lines are dropped: ".01", "" and "2" give ".01;2;".
        if (!fieldNumbers[i].empty()) {
            fields += fieldNumbers[i] + ";";
        }
    }
    return fields;
}

// ---------------------------------------------------------------------------------------------

TTarqLister::TTarqLister() = default;

std::vector<std::pair<std::string, std::string>> TTarqLister::RequiredProperties() const {
    return {{FFile, " File Number"}};
}

void TTarqLister::GetList(TTarqStrings* target) {
    // An empty saved position makes BuildListerParams leave out both FROM subscripts.
    FPFromList.Clear();
    FPFromIEN.clear();
    FResults.Clear();
    if (target) {
        target->Clear();
    }
    CallLister(target);
}

void TTarqLister::GetMore(TTarqStrings* target) {
    // The position must be copied before the call, because LoadResults clears FFromList ahead of
    // reading the next one. FResults and target are left as they are, so the new entries follow
    // the old.
    FPFromList.Assign(FFromList);
    FPFromIEN = FFromIEN;
    CallLister(target);
}

void TTarqLister::CallLister(TTarqStrings* target) {
    FMore = false;
    ClearErrors();
    CheckBrokerLink();
    CheckRequiredProperties();
    BuildListerParams();
    Carrowin()->Call();
    LoadResults(target);
    ParseHelpErrors(*Carrowin());
}

void TTarqLister::BuildListerParams() {
    TCarrowin& broker = *Carrowin();
    broker.SetRemoteProcedure("WZD LISTER");
    broker.SetRpcVersion("1");
    FFlags.clear();
    if (FListerFlags.count(lfInternal)) {
        FFlags += "I";
    }
    if (FListerFlags.count(lfBackwards)) {
        FFlags += "B";
    }
    if (FListerOptions.count(loPackedResults)) {
        FFlags += "P";
    }
    if (FListerOptions.count(loQuickList)) {
        FFlags += "Q";
    }
    FOptions.clear();
    TParamRecord& param = broker.Param()[0];
    param.SetPType(TParamType::list);
    TMult& mult = param.Mult();
    SetSubscript(mult, "FILE", FFile);
    SetSubscript(mult, "FIELDS", FieldsText(FFieldNumbers));
    if (!FFlags.empty()) {
        SetSubscript(mult, "FLAGS", FFlags);
    }
    if (!FIdentifier.empty()) {
        SetSubscript(mult, "ID", FIdentifier);
        FOptions += "WID";
    }
    if (!FIENS.empty()) {
        SetSubscript(mult, "IENS", FIENS);
    }
    if (!FNumber.empty()) {
        SetSubscript(mult, "MAX", FNumber);
    }
    if (FPartList.Count() > 0) {
        SetSubscript(mult, "PART", FPartList[0]);
    }
    if (!FScreen.empty()) {
        SetSubscript(mult, "SCREEN", FScreen);
    }
    if (!FIndex.empty()) {
        SetSubscript(mult, "XREF", FIndex);
    }
    if (FPFromList.Count() > 0) {
        SetSubscript(mult, "FROM", FPFromList[0]);
    }
    if (!FPFromIEN.empty()) {
        mult["\"FROM\",\"IEN\""] = FPFromIEN;
    }
    // WID is already there when an identifier was set; the test keeps it from being added twice.
    // With an identifier and both return options the text is "WIDIX".
    if (FListerOptions.count(loReturnWriteIDs) && FOptions.find("WID") == std::string::npos) {
        FOptions += "WID";
    }
    if (FListerOptions.count(loReturnIXValues) && FOptions.find("IX") == std::string::npos) {
        FOptions += "IX";
    }
    // Unlike the finder, the lister sends OPTIONS even when it is empty.
    SetSubscript(mult, "OPTIONS", FOptions);
}

void TTarqLister::ReadMisc(const TReplyLines& lines) {
    if (lines.empty() || lines[0] != kMisc) {
        return;
    }
    // The section's presence alone marks that more entries follow. The line after it holds the
    // position for the next call: from "A^B^42", "B" goes into FFromList and "42" into FFromIEN.
    FMore = true;
    if (lines.size() > 1) {
        FFromList.Add(GetPiece(lines[1], "^", 2));
        FFromIEN = GetPiece(lines[1], "^", 3);
    }
}

void TTarqLister::AddEntry(std::shared_ptr<TTarqRecordObj> record, TTarqStrings* target) {
    FResults.AddObject(record->IEN(), record);
    if (target) {
        // The target shares the record with FResults, and its text is computed now, so a later
        // change of the display fields does not alter it.
        target->AddObject(DisplayText(*record), record);
    }
}

void TTarqLister::LoadResults(TTarqStrings* target) {
    // Cleared even when the reply is empty, so afterwards FromList holds a position only if this
    // reply supplied one.
    FFromList.Clear();
    const TReplyLines& lines = Carrowin()->Results();
    if (lines.empty()) {
        return;
    }
    if (!FListerOptions.count(loPackedResults)) {
        LoadUnpackedResults(target);
        return;
    }
    ReadMisc(lines);
    const int dataLine = (lines[0] == kMisc) ? 2 : 0;
    if (dataLine >= static_cast<int>(lines.size()) || Line(lines, dataLine) != kBeginData) {
        return;
    }
    const bool internal = FListerFlags.count(lfInternal) > 0;
    const int fieldCount = FFieldNumbers.Count();
    for (int i = dataLine + 1; i < static_cast<int>(lines.size()); ++i) {
        const std::string& line = Line(lines, i);
        if (line == kEndData) {
            break;
        }
        auto record = std::make_shared<TTarqRecordObj>();
        record->SetIEN(GetPiece(line, "^", 1));
        for (int f = 0; f < fieldCount; ++f) {
            // Piece 1 is the entry number, so field f stands in piece f + 2, in the order of
            // FFieldNumbers.
            SetFieldValue(*record, FFieldNumbers[f], GetPiece(line, "^", f + 2), FIENS, internal);
        }
        if (FListerOptions.count(loReturnWriteIDs)) {
            // Pieces beyond the fields are write identifiers: with two fields, "7^A^B^C" has four
            // pieces and only piece 4, "C", is added.
            for (int p = fieldCount + 2; p <= PieceCount(line); ++p) {
                record->TarqWIDValues().Add(GetPiece(line, "^", p));
            }
        }
        AddEntry(std::move(record), target);
    }
}

void TTarqLister::LoadUnpackedResults(TTarqStrings* target) {
    const TReplyLines& lines = Carrowin()->Results();
    TUnpackedReply reply{lines, FIENS, FListerFlags.count(lfInternal) > 0};
    reply.ReadCounts(FFLD, FFLDCnt, &FIXcnt);
    if (!FieldsText(FFieldNumbers).empty()) {
        reply.RequireSection(reply.IDPos, kBeginIDValues);
    }
    if (FListerOptions.count(loReturnIXValues)) {
        reply.RequireSection(reply.IXPos, kBeginIXValues);
    }
    ReadMisc(lines);
    reply.ForEachEntry([&](const std::string& ien, int j) {
        auto record = std::make_shared<TTarqRecordObj>();
        record->SetIEN(ien);
        if (FIXcnt > 0) {
            reply.LoadIXValues(*record, j, FIXcnt);
        }
        if (FFLDCnt > 0) {
            reply.LoadIDValues(*record, j, FFLD, FFLDCnt);
        }
        AddEntry(std::move(record), target);
    });
    reply.LoadWIDValues(FResults);
}

void TTarqLister::AddIXValue(TTarqRecordObj& record, const std::string& line) {
    record.TarqIXExternalValues().Add(GetPiece(line, "^", 2));
}

std::string TTarqLister::DisplayText(const TTarqRecordObj& record) const {
    const std::string separator = FDelimiter ? std::string(1, *FDelimiter) : kFourBlanks;
    return JoinDisplay(record, FDisplayFields, FListerFlags.count(lfInternal) > 0, separator);
}

// The continuation position is copied too, so GetMore on this object goes on where source stopped.
// Results and More() are not touched.
void TTarqLister::CopyTo(const TTarqLister& source) {
    FFile = source.FFile;
    FIENS = source.FIENS;
    FListerFlags = source.FListerFlags;
    FNumber = source.FNumber;
    FFromList.Assign(source.FFromList);
    FPartList.Assign(source.FPartList);
    FIndex = source.FIndex;
    FScreen = source.FScreen;
    FIdentifier = source.FIdentifier;
    FFromIEN = source.FFromIEN;
    FDisplayFields.Assign(source.FDisplayFields);
    FFieldNumbers.Assign(source.FFieldNumbers);
    SetCarrowin(source.Carrowin());
    FListerOptions = source.FListerOptions;
}

std::shared_ptr<TTarqRecordObj> TTarqLister::GetRecord(const std::string& ien) const {
    return RecordOf(FResults, ien);
}

// ---------------------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> TTarqFinder::RequiredProperties() const {
    return {{FFileNumber, " File Number"}, {FValue, " Value"}};
}

void TTarqFinder::GetFinderList(TTarqStrings* target) {
    FResults.Clear();
    if (target) {
        target->Clear();
    }
    CallFinder(target);
}

void TTarqFinder::CallFinder(TTarqStrings* target) {
    FMore = false;
    ClearErrors();
    CheckBrokerLink();
    CheckRequiredProperties();
    BuildFinderParams();
    Carrowin()->Call();
    LoadFinderResults(target);
    ParseHelpErrors(*Carrowin());
}

void TTarqFinder::BuildFinderParams() {
    TCarrowin& broker = *Carrowin();
    broker.SetRemoteProcedure("WZD FINDER");
    broker.SetRpcVersion("1");
    FFlags.clear();
    const std::pair<TFinderFlag, char> letters[] = {{fnfAllowNumeric, 'A'},
                                                    {fnfMultipleIndex, 'M'},
                                                    {fnfOnlyExact, 'O'},
                                                    {fnfQuickLookup, 'Q'},
                                                    {fnfXactMatch, 'X'}};
    // The letters follow the order of this table, whatever order the flags were set in:
    // fnfXactMatch and fnfAllowNumeric give "AX".
    for (const auto& [flag, letter] : letters) {
        if (FFinderFlags.count(flag)) {
            FFlags += letter;
        }
    }
    FOptions.clear();
    TParamRecord& param = broker.Param()[0];
    param.SetPType(TParamType::list);
    TMult& mult = param.Mult();
    SetSubscript(mult, "FILE", FFileNumber);
    SetSubscript(mult, "FIELDS", FieldsText(FFieldNumbers));
    SetSubscript(mult, "VALUE", FValue);
    if (!FFlags.empty()) {
        SetSubscript(mult, "FLAGS", FFlags);
    }
    if (!FScreen.empty()) {
        SetSubscript(mult, "SCREEN", FScreen);
    }
    if (!FTarqIndex.empty()) {
        SetSubscript(mult, "XREF", FTarqIndex);
    }
    if (!FIdentifier.empty()) {
        SetSubscript(mult, "ID", FIdentifier);
        FOptions += "WID";
    }
    if (FFinderOptions.count(foReturnWriteIDs) && FOptions.find("WID") == std::string::npos) {
        FOptions += "WID";
    }
    if (!FOptions.empty()) {
        SetSubscript(mult, "OPTIONS", FOptions);
    }
    if (!FIENS.empty()) {
        SetSubscript(mult, "IENS", FIENS);
    }
    if (!FNumber.empty()) {
        SetSubscript(mult, "MAX", FNumber);
    }
}

void TTarqFinder::LoadFinderResults(TTarqStrings* target) {
    const TReplyLines& lines = Carrowin()->Results();
    if (lines.empty()) {
        return;
    }
    TUnpackedReply reply{lines, FIENS, false};
    reply.ReadCounts(FFLD, FFLDCnt, nullptr);
    if (!FieldsText(FFieldNumbers).empty()) {
        reply.RequireSection(reply.IDPos, kBeginIDValues);
    }
    if (lines[0] == kMisc) {
        FMore = true;
    }
    reply.ForEachEntry([&](const std::string& ien, int j) {
        auto record = std::make_shared<TTarqRecordObj>();
        record->SetIEN(ien);
        if (FFLDCnt > 0) {
            reply.LoadIDValues(*record, j, FFLD, FFLDCnt);
        }
        FResults.AddObject(ien, record);
        if (target) {
            target->AddObject(DisplayText(*record), record);
        }
    });
    reply.LoadWIDValues(FResults);
}

std::string TTarqFinder::DisplayText(const TTarqRecordObj& record) const {
    return JoinDisplay(record, FDisplayFields, false, kFourBlanks);
}

std::shared_ptr<TTarqRecordObj> TTarqFinder::GetRecord(const std::string& ien) const {
    return RecordOf(FResults, ien);
}

}  // namespace kestrine
