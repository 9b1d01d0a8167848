/*
 * Sends a file, record, field and value to the server and reports whether the value is acceptable.
 * Validate clears old errors, checks the broker and the required properties, fills the call's list
 * parameter, and then reads the reply into the results and the help and error objects. A first
 * result line of "^" means the value was rejected.
 */
#include "dataaccess/tarq_validator.h"

#include "broker/carrowin.h"
#include "broker/params.h"
#include "dataaccess/tarq_lister.h"

namespace kestrine {

void AddDataLines(const TReplyLines& lines, TTarqStringList& into) {
    const int data = FindLine(lines, kData);
    // Without a data section the target list is left untouched.
    if (data < 0) {
        return;
    }
    for (std::size_t i = static_cast<std::size_t>(data) + 1; i < lines.size(); ++i) {
        if (lines[i] == kBeginErrors) {
            break;
        }
        into.Add(lines[i]);
    }
}

std::vector<std::pair<std::string, std::string>> TTarqValidator::RequiredProperties() const {
    // The value is not listed, so an empty one does not count as a missing property.
    return {{FFile, " File Number"}, {FField, " Field Number"}, {FIENS, " Record Number (IENS)"}};
}

void TTarqValidator::Clear() {
    FFile.clear();
    FIENS.clear();
    FField.clear();
    FValue.clear();
    FResults.Clear();
}

void TTarqValidator::SetUp(const std::string& fileNumber, const std::string& iens,
                           const std::string& fieldNumber, const std::string& value) {
    Clear();
    FFile = fileNumber;
    FIENS = iens;
    FField = fieldNumber;
    FValue = value;
}

bool TTarqValidator::Validate() {
    ClearErrors();
    CheckBrokerLink();
    CheckRequiredProperties();
    TCarrowin& broker = *Carrowin();
    broker.SetRemoteProcedure("WZD VALIDATOR");
    broker.SetRpcVersion("1");
    TParamRecord& param = broker.Param()[0];
    param.SetValue(".WZD");
    param.SetPType(TParamType::list);
    SetSubscript(param.Mult(), "FILE", FFile);
    SetSubscript(param.Mult(), "IENS", FIENS);
    SetSubscript(param.Mult(), "FIELD", FField);
    SetSubscript(param.Mult(), "VALUE", FValue);
    broker.Call();
    LoadValidatorResults();
    ParseHelpErrors(broker);
    // A reply without data lines fails here with the list's index error.
    return FResults[0] != "^";
}

void TTarqValidator::LoadValidatorResults() {
    // AddDataLines only appends, so results of an earlier validation must go first.
    FResults.Clear();
    AddDataLines(Carrowin()->Results(), FResults);
}

}  // namespace kestrine
