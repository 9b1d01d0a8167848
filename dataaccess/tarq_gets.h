#pragma once

#include <set>
#include <vector>

#include "dataaccess/tarq_access.h"

namespace kestrine {

class TTarqControl;

enum TGetsFlag { gfExternal, gfInternal };
using TGetsFlags = std::set<TGetsFlag>;
enum TGetsOption { goDDHelp };
using TGetsOptions = std::set<TGetsOption>;

// Reads the field values of one record ("WZD GETS ENTRY DATA") and puts them into the controls
// registered with it.
class TTarqGets : public TTarqAccess {
  public:
    ~TTarqGets() override;

    const std::string& FileNumber() const { return FFile; }
    void SetFileNumber(std::string value) { FFile = std::move(value); }
    const std::string& IENS() const { return FIENS; }
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }
    // Field number per line, its field object attached.
    const TTarqStringList& Results() const { return FResults; }
    const TTarqStringList& FieldNumbers() const { return FFields; }
    virtual void SetFieldNumbers(const TTarqStrings& value) { FFields.Assign(value); }
    const TGetsFlags& GetsFlags() const { return FGetsFlags; }
    void SetGetsFlags(TGetsFlags value) { FGetsFlags = std::move(value); }
    const TGetsOptions& GetsOptions() const { return FGetsOptions; }
    void SetGetsOptions(TGetsOptions value) { FGetsOptions = std::move(value); }
    const std::vector<TTarqControl*>& Controls() const { return FTarqObjects; }

    virtual void GetData();
    virtual void FillData();
    virtual void GetAndFill();
    // Every control emptied, with an empty entry-number string.
    virtual void ClearCtrlData();
    // Emptied controls for a new entry named by placeHolder (for example "+1,").
    virtual void SetUpNewEntry(const std::string& placeHolder);
    virtual void StuffIENS(const std::string& entry);
    virtual void AddCtrl(TTarqControl* control, const std::string& field);
    virtual void RemoveCtrl(TTarqControl* control, const std::string& field);
    virtual void AddField(const std::string& field);
    virtual void RemoveField(const std::string& field);
    virtual std::shared_ptr<TTarqFieldObj> GetField(const std::string& field) const;

  protected:
    std::vector<std::pair<std::string, std::string>> RequiredProperties() const override;
    virtual void LoadGetsResults();
    virtual void FillAllControls(const std::string& iens, const std::string& internal,
                                 const std::string& external);
    virtual void BuildGetsParams();
    virtual void LoadControlHelp();
    virtual void LoadGetsData();
    // Puts one field's values into one control.
    virtual void FillControl(TTarqControl& control, const TTarqFieldObj& field);

  private:
    std::string FFile;
    std::string FIENS;
    std::string FFlags;
    std::string FOptions;
    TTarqStringList FResults;
    TTarqStringList FFields{".01"};
    std::vector<TTarqControl*> FTarqObjects;
    TGetsFlags FGetsFlags{gfExternal, gfInternal};
    TGetsOptions FGetsOptions;
};

}  // namespace kestrine
