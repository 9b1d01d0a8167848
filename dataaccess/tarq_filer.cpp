#include "dataaccess/tarq_filer.h"

#include <algorithm>

#include "broker/carrowin.h"
#include "broker/params.h"
#include "broker/pieces.h"
#include "broker/user_interface.h"
#include "dataaccess/tarq_control.h"
#include "dataaccess/tarq_user_interface.h"
#include "dataaccess/tarq_validator.h"

namespace kestrine {

namespace {

// Does nothing for a control that is not listed, so callers need not check first. The others keep
// their order.
void RemoveFrom(std::vector<TTarqControl*>& list, TTarqControl* control) {
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

bool Holds(const std::vector<TTarqControl*>& list, const TTarqControl* control) {
    return std::find(list.begin(), list.end(), control) != list.end();
}

}  // namespace

TTarqFiler::~TTarqFiler() {
    TarqUserInterface().ForgetFiler(*this);
}

void TTarqFiler::SetModeFromIENS(const std::string& iens) {
    // Adding wins: in a batch holding "+1," and "12,", the first sets AddEntry and the second
    // cannot turn it back to EditEntry.
    if (FMode == "AddEntry") {
        return;
    }
    FMode = iens.find_first_of("?+") != std::string::npos ? "AddEntry" : "EditEntry";
}

void TTarqFiler::AddProblem(const std::string& text, TTarqControl* control) {
    FDataProblemList.push_back({text, control});
}

void TTarqFiler::Clear() {
    FChangedCtrlsList.clear();
    FDataProblemList.clear();
    FFDAList.clear();
    FIENsList.Clear();
    FStatus = Not_Edited;
}

void TTarqFiler::AddFDA(const std::string& fileNumber, const std::string& iens,
                        const std::string& fieldNumber, const std::string& value) {
    auto fda = std::make_unique<TTarqFDAObj>();
    fda->SetTarqFileNumber(fileNumber);
    fda->SetIENS(iens);
    fda->SetTarqFieldNumber(fieldNumber);
    fda->SetTarqInternal(value);
    FFDAList.push_back(std::move(fda));
}

void TTarqFiler::AddChgdControl(TTarqControl* control) {
    // A control changed several times is listed once, at its first position, and so is sent once
    // with its latest value.
    if (!Holds(FChangedCtrlsList, control)) {
        FChangedCtrlsList.push_back(control);
    }
    FStatus = Edited;
}

void TTarqFiler::RemoveChgdControl(TTarqControl* control) {
    RemoveFrom(FChangedCtrlsList, control);
}

void TTarqFiler::RemoveCtrl(TTarqControl* control) {
    RemoveFrom(FTarqCtrlsList, control);
    // A control that goes away takes its problem with it.
    FDataProblemList.erase(
        std::remove_if(FDataProblemList.begin(), FDataProblemList.end(),
                       [&](const TTarqProblem& p) { return p.Control == control; }),
        FDataProblemList.end());
}

void TTarqFiler::AddCtrl(TTarqControl* control) {
    if (!Holds(FTarqCtrlsList, control)) {
        FTarqCtrlsList.push_back(control);
    }
}

bool TTarqFiler::DataProblemCheck() {
    FDataProblemList.clear();
    // A changed control is usually registered too; this list makes sure it is asked once. Changed
    // controls come first, so their problems head the list.
    std::vector<TTarqControl*> asked;
    auto ask = [&](TTarqControl* control) {
        if (Holds(asked, control)) {
            return;
        }
        asked.push_back(control);
        if (!control->FieldCheck()) {
            AddProblem(control->TarqDisplayName().empty() ? "<<<none defined>>"
                                                          : control->TarqDisplayName(),
                       control);
        }
    };
    for (TTarqControl* control : FChangedCtrlsList) {
        ask(control);
    }
    for (TTarqControl* control : FTarqCtrlsList) {
        ask(control);
    }
    // Taken before the window may open, so the result reports this check whatever happens to the
    // list afterwards.
    const bool problems = !FDataProblemList.empty();
    if (problems && FFilerOptions.count(foProcessProblemList)) {
        ProcessDataProblemList();
    }
    if (!problems && FProblemWindowShown) {
        TarqUserInterface().CloseProblemList(*this);
    }
    return problems;
}

void TTarqFiler::ProcessDataProblemList() {
    if (FDataProblemList.empty()) {
        return;
    }
    FProblemWindowShown = true;
    TarqUserInterface().ShowProblemList(*this);
}

void TTarqFiler::ValidateActiveControl() {
    if (!Owner()) {
        return;
    }
    // The control that still has the focus has not been left, so its last change may not have been
    // validated yet. Labels take no input and are skipped.
    TTarqControl* active = Owner()->ActiveTarqControl();
    if (active && active->Kind() != TTarqControlKind::Label) {
        active->AutoValidate();
    }
}

bool TTarqFiler::HoldsChanges() const {
    return !FChangedCtrlsList.empty() || !FFDAList.empty();
}

bool TTarqFiler::AnythingToFile() {
    ValidateActiveControl();
    return HoldsChanges();
}

bool TTarqFiler::Update() {
    FFlags.clear();
    ValidateActiveControl();
    if (!HoldsChanges() || FFilerOptions.count(foNotEditable)) {
        return true;
    }
    ClearErrors();
    CheckBrokerLink();
    THourglassScope hourglass;
    FNewIENs.Clear();
    FPlaceHolder.Clear();
    // The mode belongs to one filing: after entries were added, an edit goes out as an edit,
    // with its lock flag.
    FMode.clear();
    TCarrowin& broker = *Carrowin();
    broker.SetRemoteProcedure("WZD FILER");
    broker.SetRpcVersion("1");
    TParamRecord& values = broker.Param()[1];
    values.SetPType(TParamType::list);
    int n = 0;
    auto add = [&](const std::string& value) {
        const std::string subscript = std::to_string(++n);
        values.Mult()[subscript] = value;
        SetModeFromIENS(GetPiece(values.Mult().MultArray(subscript), "^", 3));
    };
    for (TTarqControl* control : FChangedCtrlsList) {
        add(control->TarqFile() + "^" + control->TarqField() + "^" + control->IENS() + "^" +
            control->TarqCtrlInternal());
    }
    for (const auto& fda : FFDAList) {
        if (!fda->TarqFileNumber().empty()) {
            add(fda->TarqFileNumber() + "^" + fda->TarqFieldNumber() + "^" + fda->IENS() + "^" +
                fda->TarqInternal());
        }
    }
    TParamRecord& mode = broker.Param()[0];
    mode.SetPType(TParamType::literal);
    mode.SetValue(FMode == "AddEntry" ? "ADD" : (FMode == "EditEntry" ? "EDIT" : ""));
    TParamRecord& flags = broker.Param()[2];
    flags.SetPType(TParamType::literal);
    flags.SetValue(FMode == "EditEntry" && FFilerFlags.count(ffLock) ? FFlags + "K" : "");
    for (int i = 0; i < FIENsList.Count(); ++i) {
        const std::string& pair = FIENsList[i];
        values.Mult()["\"IENs\",\"" + GetPiece(pair, "^", 1) + "\""] = GetPiece(pair, "^", 2);
    }
    broker.Call();
    AddDataLines(broker.Results(), FNewIENs);
    for (int i = 0; i < FNewIENs.Count(); ++i) {
        FPlaceHolder.Add(GetPiece(FNewIENs[i], "^", 1));
    }
    ParseHelpErrors(broker);
    const bool filed = ErrorList().empty();
    Clear();
    return filed;
}

// Works on the lines of the last filing, which Clear leaves alone and the next filing replaces.
// Look up new entry numbers before filing again.
std::string TTarqFiler::FindIen(const std::string& placeHolder) const {
    for (int i = 0; i < FNewIENs.Count(); ++i) {
        if (GetPiece(FNewIENs[i], "^", 1) == placeHolder) {
            return GetPiece(FNewIENs[i], "^", 2);
        }
    }
    return "";
}

void TTarqFiler::AddIEN(const std::string& placeHolder, const std::string& ien) {
    // Keeps only what follows the first plus sign: "+1" and "?+1" with entry 25 both store "1^25",
    // as does a plain "1".
    const std::size_t plus = placeHolder.find('+');
    const std::string n =
        plus == std::string::npos ? placeHolder : placeHolder.substr(plus + 1, 255);
    FIENsList.Add(n + "^" + ien);
}

}  // namespace kestrine
