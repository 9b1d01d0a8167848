#pragma once

#include "dataaccess/tarq_access.h"
#include "dataaccess/tarq_user_interface.h"

namespace kestrine {

// Fetches the data-dictionary help of a field ("WZD GET DD HELP") and shows it, on a panel or
// in the help window.
class TTarqHelp : public TTarqAccess {
  public:
    const std::string& FileNumber() const { return FFileNumber; }
    void SetFileNumber(std::string value) { FFileNumber = std::move(value); }
    const std::string& FieldNumber() const { return FFieldNumber; }
    void SetFieldNumber(std::string value) { FFieldNumber = std::move(value); }
    const std::string& HelpFlags() const { return FHelpFlags; }
    void SetHelpFlags(std::string value) { FHelpFlags = std::move(value); }
    TTarqDisplayPanel* DisplayPanel() const { return FDisplayPanel; }
    void SetDisplayPanel(TTarqDisplayPanel* panel) { FDisplayPanel = panel; }
    const std::shared_ptr<TTarqHelpObj>& HelpObj() const { return FHelpObj; }
    void SetHelpObj(std::shared_ptr<TTarqHelpObj> help) { FHelpObj = std::move(help); }

    // The last help text of the reply, or none.
    virtual std::shared_ptr<TTarqHelpObj> GetHelp();
    virtual void GetAndDisplayHelp();
    virtual void DisplayHelp();
    // Shows the first line of help on the panel; nothing without a panel or a line.
    virtual void DisplyHlp(const TTarqHelpObj* help);

  protected:
    std::vector<std::pair<std::string, std::string>> RequiredProperties() const override;
    virtual void BuildHelpParams();

  private:
    std::string FFileNumber;
    std::string FFieldNumber;
    std::string FHelpFlags;
    TTarqDisplayPanel* FDisplayPanel = nullptr;
    std::shared_ptr<TTarqHelpObj> FHelpObj;
};

}  // namespace kestrine
