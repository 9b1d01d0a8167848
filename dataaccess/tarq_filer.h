#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/tarq_access.h"

namespace kestrine {

class TTarqControl;

enum TFilerStatus { Edited, Not_Edited };
enum TFilerFlag { ffLock };
using TFilerFlags = std::set<TFilerFlag>;
enum TFilerOption { foNotEditable, foProcessProblemList };
using TFilerOptions = std::set<TFilerOption>;

// A control whose value is missing, with the text the problem list shows for it.
struct TTarqProblem {
    std::string Text;
    TTarqControl* Control = nullptr;
};

// Collects the controls whose values changed and files them, with further values, in one call
// ("WZD FILER").
class TTarqFiler : public TTarqAccess {
  public:
    ~TTarqFiler() override;

    TFilerStatus Status() const { return FStatus; }
    // Data lines of the last filing: placeholder^entry number.
    const TTarqStringList& NewIENs() const { return FNewIENs; }
    const TFilerFlags& FilerFlags() const { return FFilerFlags; }
    void SetFilerFlags(TFilerFlags value) { FFilerFlags = std::move(value); }
    const std::vector<TTarqProblem>& DataProblemList() const { return FDataProblemList; }
    const TFilerOptions& FilerOptions() const { return FFilerOptions; }
    void SetFilerOptions(TFilerOptions value) { FFilerOptions = std::move(value); }
    // "", "AddEntry" or "EditEntry".
    const std::string& Mode() const { return FMode; }
    const std::vector<TTarqControl*>& Controls() const { return FTarqCtrlsList; }
    const std::vector<TTarqControl*>& ChangedControls() const { return FChangedCtrlsList; }

    virtual void SetModeFromIENS(const std::string& iens);
    virtual void AddProblem(const std::string& text, TTarqControl* control);
    // Empties the changes, the problems, the further values and the entry-number pairs.
    virtual void Clear();
    virtual void AddFDA(const std::string& fileNumber, const std::string& iens,
                        const std::string& fieldNumber, const std::string& value);
    virtual void AddChgdControl(TTarqControl* control);
    virtual void RemoveChgdControl(TTarqControl* control);
    virtual void RemoveCtrl(TTarqControl* control);
    virtual void AddCtrl(TTarqControl* control);
    // True when a control lacks a required value.
    virtual bool DataProblemCheck();
    // Files the changes; true when filed without server errors or with nothing to file.
    virtual bool Update();
    // The entry number the last filing gave the placeholder, or empty.
    virtual std::string FindIen(const std::string& placeHolder) const;
    virtual bool AnythingToFile();
    virtual void ProcessDataProblemList();
    virtual void AddIEN(const std::string& placeHolder, const std::string& ien);

  private:
    void ValidateActiveControl();
    bool HoldsChanges() const;

    TFilerStatus FStatus = Not_Edited;
    TTarqStringList FNewIENs;
    TTarqStringList FPlaceHolder;
    std::vector<TTarqControl*> FTarqCtrlsList;
    std::vector<TTarqControl*> FChangedCtrlsList;
    std::vector<std::unique_ptr<TTarqFDAObj>> FFDAList;
    TFilerFlags FFilerFlags;
    std::string FFlags;
    std::string FMode;
    std::vector<TTarqProblem> FDataProblemList;
    TFilerOptions FFilerOptions;
    bool FProblemWindowShown = false;
    TTarqStringList FIENsList;
};

}  // namespace kestrine
