#include "dataaccess/tarq_gets.h"

#include <algorithm>

#include "broker/carrowin.h"
#include "broker/params.h"
#include "broker/pieces.h"
#include "dataaccess/tarq_control.h"
#include "dataaccess/tarq_lister.h"

namespace kestrine {

TTarqGets::~TTarqGets() = default;

std::vector<std::pair<std::string, std::string>> TTarqGets::RequiredProperties() const {
    return {{FFile, " File Number"}, {FIENS, " Record Number (IENS)"}};
}

// Control and field are each listed once. Two controls on the same field cause one request for it,
// and FillData fills both from the one result.
void TTarqGets::AddCtrl(TTarqControl* control, const std::string& field) {
    if (std::find(FTarqObjects.begin(), FTarqObjects.end(), control) == FTarqObjects.end()) {
        FTarqObjects.push_back(control);
    }
    AddField(field);
}

void TTarqGets::RemoveCtrl(TTarqControl* control, const std::string& field) {
    FTarqObjects.erase(std::remove(FTarqObjects.begin(), FTarqObjects.end(), control),
                       FTarqObjects.end());
    RemoveField(field);
}

void TTarqGets::AddField(const std::string& field) {
    if (FFields.IndexOf(field) < 0) {
        FFields.Add(field);
    }
}

void TTarqGets::RemoveField(const std::string& field) {
    const int index = FFields.IndexOf(field);
    if (index >= 0) {
        FFields.Delete(index);
    }
}

std::shared_ptr<TTarqFieldObj> TTarqGets::GetField(const std::string& field) const {
    const int index = FResults.IndexOf(field);
    // Null means the last read brought no such field; FillData then leaves the control as it was.
    return index < 0 ? nullptr : std::dynamic_pointer_cast<TTarqFieldObj>(FResults.Objects(index));
}

void TTarqGets::BuildGetsParams() {
    // Both texts are built afresh for each call, since the code below appends to them.
    FFlags.clear();
    FOptions.clear();
    CheckRequiredProperties();
    TCarrowin& broker = *Carrowin();
    broker.SetRemoteProcedure("WZD GETS ENTRY DATA");
    broker.SetRpcVersion("1");
    TParamRecord& param = broker.Param()[0];
    param.SetPType(TParamType::list);
    TMult& mult = param.Mult();
    SetSubscript(mult, "FILE", FFile);
    SetSubscript(mult, "FIELDS", FieldsText(FFields));
    SetSubscript(mult, "IENS", FIENS);
    // FillControl stores both forms of a value, so one registered control is enough to request
    // "IE" whatever FGetsFlags says. Without controls the flags decide: gfExternal alone gives
    // "E".
    const bool controls = !FTarqObjects.empty();
    if (controls || FGetsFlags.count(gfInternal)) {
        FFlags += "I";
    }
    if (controls || FGetsFlags.count(gfExternal)) {
        FFlags += "E";
    }
    if (!FFlags.empty()) {
        SetSubscript(mult, "FLAGS", FFlags);
    }
    FOptions = "U";
    if (FGetsOptions.count(goDDHelp)) {
        FOptions += "?";
    }
    SetSubscript(mult, "OPTIONS", FOptions);
}

void TTarqGets::GetData() {
    ClearErrors();
    CheckBrokerLink();
    BuildGetsParams();
    Carrowin()->Call();
    LoadGetsResults();
    ParseHelpErrors(*Carrowin());
    if (FGetsOptions.count(goDDHelp)) {
        LoadControlHelp();
    }
}

void TTarqGets::LoadGetsResults() {
    FResults.Clear();
    ErrorList().clear();
    LoadGetsData();
}

void TTarqGets::LoadGetsData() {
    const TReplyLines& lines = Carrowin()->Results();
    const int count = static_cast<int>(lines.size());
    for (int i = 1; i < count; ++i) {
        const std::string& header = lines[static_cast<std::size_t>(i)];
        if (header == kEndData || header == kBeginErrors || header == kBeginHelp) {
            break;
        }
        auto field = std::make_shared<TTarqFieldObj>();
        field->SetIENS(GetPiece(header, "^", 2));
        field->SetTarqField(GetPiece(header, "^", 3));
        const std::string kinds = GetPiece(header, "^", 4);
        if (kinds.find('W') != std::string::npos) {
            // Piece 5 tells how many text lines follow. They are taken by count, so a text line
            // that looks like an end marker does not stop the loop. The check comes first because
            // the inner loop does not test the reply's length itself.
            const int textLines = CountPiece(GetPiece(header, "^", 5));
            CheckLinesFollow(lines, i, textLines, "word-processing lines of a field");
            field->SetTarqWordProc(true);
            for (int k = 0; k < textLines; ++k) {
                field->TarqWPTextLines().Add(lines[static_cast<std::size_t>(++i)]);
            }
        } else if (kinds.find('B') != std::string::npos) {
            CheckLinesFollow(lines, i, 2, "value lines of a field");
            // The external value comes before the internal one in the reply.
            field->SetTarqDBExternal(lines[static_cast<std::size_t>(++i)]);
            field->SetTarqDBInternal(lines[static_cast<std::size_t>(++i)]);
        }
        FResults.AddObject(field->TarqField(), field);
    }
}

void TTarqGets::LoadControlHelp() {
    const TReplyLines& lines = Carrowin()->Results();
    // Without a help section the controls keep the help objects they have.
    const int begin = FindLine(lines, kBeginHelp, 1);
    if (begin < 0) {
        return;
    }
    for (TTarqControl* control : FTarqObjects) {
        if (control->Kind() == TTarqControlKind::Label) {
            continue;
        }
        // For file 5 and field .01 the key is "5^.01^?". The search restarts after the section's
        // first line for each control, so the order of the help entries does not matter.
        const std::string key = control->TarqFile() + "^" + control->TarqField() + "^?";
        for (int i = begin + 1; i < static_cast<int>(lines.size()); ++i) {
            const std::string& line = lines[static_cast<std::size_t>(i)];
            if (line == kEndHelp) {
                break;
            }
            if (line.find(key) != std::string::npos) {
                control->SetHelpObject(LoadOneHelp(lines, i, line));
                break;
            }
        }
    }
}

// Takes one of three ways: a plain control shows the external text, a LookUp box is refilled by a
// finder, and other boxes select among the items they already hold. The two kinds of box then
// share the closing steps.
void TTarqGets::FillControl(TTarqControl& control, const TTarqFieldObj& field) {
    auto* list = dynamic_cast<TTarqListControl*>(&control);
    if (!list) {
        control.SetIENS(field.IENS());
        control.ShowLoadedText(field.TarqDBExternal());
        control.SetTarqCtrlInternal(field.TarqDBInternal());
        control.SetTarqDBInternal(control.TarqCtrlInternal());
        // Read back from the control after the text is shown, so the loaded value is recorded in
        // the form the control gives it.
        control.SetTarqDBExternal(control.ControlText());
        control.SetTarqCtrlExternal(control.TarqDBExternal());
        return;
    }
    TTarqLister* lister = list->TarqLister();
    int index = -1;
    if (control.Kind() == TTarqControlKind::LookUp) {
        list->Items().Clear();
        // Without an internal value or a lister the box stays empty, the index becomes -1 and the
        // external text is shown as it is.
        if (!field.TarqDBInternal().empty() && lister) {
            // The finder takes over the lister's settings so that it searches the same file with
            // the same fields. An internal value of 25 makes the screen "I Y=25", which ties the
            // search to the stored entry and not to its text alone.
            TTarqFinder finder;
            finder.SetName(Name() + "Finder");
            finder.SetDisplayFields(lister->DisplayFields());
            finder.SetFieldNumbers(lister->FieldNumbers());
            finder.SetFileNumber(lister->FileNumber());
            finder.SetTarqIndex(lister->TarqIndex());
            finder.SetIdentifier(lister->Identifier());
            finder.SetIENS(lister->IENS());
            finder.SetCarrowin(lister->Carrowin());
            finder.SetScreen("I Y=" + field.TarqDBInternal());
            finder.SetValue(field.TarqDBExternal());
            if (lister->ListerOptions().count(loReturnWriteIDs)) {
                finder.SetFinderOptions({foReturnWriteIDs});
            }
            finder.GetFinderList(&list->Items());
            if (!finder.ErrorList().empty()) {
                finder.DisplayErrors();
                // The items are already cleared here, but the control keeps its former IENS and
                // values, which are set only further down.
                return;
            }
        }
        control.SetIENS(field.IENS());
        index = list->Items().IndexOf(field.TarqDBExternal());
    } else {
        // Sorting must come before the search: a position found in the lister's results is used as
        // an item index, so both lists have to be in the same order.
        if (list->Sorted()) {
            list->SortResults();
        }
        control.SetIENS(field.IENS());
        // Without a lister the box's own items are searched for the external value.
        index = lister ? lister->Results().IndexOf(field.TarqDBInternal())
                       : list->Items().IndexOf(field.TarqDBExternal());
    }
    list->SetItemIndex(index);
    // A value that is not among the items is still shown, as plain text.
    if (index < 0) {
        control.ShowLoadedText(field.TarqDBExternal());
    }
    // Taken from the field and not from the box, so the stored values are complete even when no
    // item matched.
    control.SetTarqCtrlInternal(field.TarqDBInternal());
    control.SetTarqDBInternal(field.TarqDBInternal());
    control.SetTarqDBExternal(field.TarqDBExternal());
    control.SetTarqCtrlExternal(field.TarqDBExternal());
}

void TTarqGets::FillData() {
    // A copy: filling a box may run a finder whose error window lets the user change links.
    const std::vector<TTarqControl*> controls = FTarqObjects;
    for (TTarqControl* control : controls) {
        const std::shared_ptr<TTarqFieldObj> field = GetField(control->TarqField());
        if (field) {
            FillControl(*control, *field);
        }
    }
}

void TTarqGets::GetAndFill() {
    GetData();
    FillData();
}

void TTarqGets::FillAllControls(const std::string& iens, const std::string& internal,
                                const std::string& external) {
    TTarqFieldObj field;
    field.SetIENS(iens);
    field.SetTarqDBInternal(internal);
    field.SetTarqDBExternal(external);
    // A copy for the same reason as in FillData.
    const std::vector<TTarqControl*> controls = FTarqObjects;
    for (TTarqControl* control : controls) {
        FillControl(*control, field);
    }
}

void TTarqGets::ClearCtrlData() {
    FillAllControls("", "", "");
}

void TTarqGets::SetUpNewEntry(const std::string& placeHolder) {
    ClearCtrlData();
    // Must come after ClearCtrlData, which overwrites the entry string of the controls it fills.
    StuffIENS(placeHolder);
}

// Changes the controls only. The component's own IENS stays, so a later GetData still reads the
// record set there.
void TTarqGets::StuffIENS(const std::string& entry) {
    for (TTarqControl* control : FTarqObjects) {
        control->SetIENS(entry);
    }
}

}  // namespace kestrine
