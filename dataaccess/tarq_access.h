#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "broker/carrowin.h"
#include "dataaccess/tarq_component.h"
#include "dataaccess/tarq_objects.h"

namespace kestrine {

// Section markers of the replies, compared as whole lines.
inline constexpr const char* kBeginErrors = "[BEGIN_qoERRORS]";
inline constexpr const char* kEndErrors = "[END_qoERRORS]";
inline constexpr const char* kBeginHelp = "[BEGIN_qoHELP]";
inline constexpr const char* kEndHelp = "[END_qoHELP]";
inline constexpr const char* kMisc = "[Misc]";
inline constexpr const char* kBeginData = "[BEGIN_qoDATA]";
inline constexpr const char* kEndData = "[END_qoDATA]";
inline constexpr const char* kData = "[Data]";
inline constexpr const char* kBeginIENs = "BEGIN_IENs";
inline constexpr const char* kEndIENs = "END_IENs";
inline constexpr const char* kBeginIDValues = "BEGIN_IDVALUES";
inline constexpr const char* kEndIDValues = "END_IDVALUES";
inline constexpr const char* kBeginIXValues = "BEGIN_IXVALUES";
inline constexpr const char* kEndIXValues = "END_IXVALUES";
inline constexpr const char* kBeginWIDValues = "BEGIN_WIDVALUES";
inline constexpr const char* kEndWIDValues = "END_WIDVALUES";

// A reply whose count (of text lines, parameter lines, fields or index values) points past its
// end. What was read before the count stays loaded.
class ETarqReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using TReplyLines = std::vector<std::string>;
using TTarqErrorList = std::vector<std::shared_ptr<TTarqErrorObj>>;

// Position of the first line equal to marker at or after from, -1 when none.
int FindLine(const TReplyLines& lines, const std::string& marker, int from = 0);
// A count piece: a whole number, else the platform's conversion error; empty counts as 0.
int CountPiece(const std::string& piece);
// Throws ETarqReplyError unless count lines follow index.
void CheckLinesFollow(const TReplyLines& lines, int index, int count, const std::string& what);

// The base of every access component: the broker it calls through and the errors and help
// texts of its last call.
class TTarqAccess : public TTarqComponent, private TCarrowinFreeNotify {
  public:
    TTarqAccess() = default;
    ~TTarqAccess() override;

    TTarqErrorList& ErrorList() { return FErrorList; }
    const TTarqErrorList& ErrorList() const { return FErrorList; }
    TTarqHelpList& HelpList() { return FHelpList; }
    const TTarqHelpList& HelpList() const { return FHelpList; }
    bool HelpBtn() const { return FHelpBtn; }
    void SetHelpBtn(bool value) { FHelpBtn = value; }
    TCarrowin* Carrowin() const { return FCarrowin; }
    // The component forgets the broker when the broker is destroyed.
    void SetCarrowin(TCarrowin* broker);

    // Reads one section starting at its begin marker; index is left on the last line read.
    virtual void LoadErrors(const TReplyLines& lines, int& index);
    virtual void AddError(std::shared_ptr<TTarqErrorObj> error);
    virtual void LoadHelp(const TReplyLines& lines, int& index);
    virtual void AddHelp(std::shared_ptr<TTarqHelpObj> help);
    virtual void ClearHelp();
    // Shows every error, one window after the other.
    virtual void DisplayErrors();
    // Empties the error list, then the help list.
    virtual void ClearErrors();
    // Reads the help and error sections of the broker's last reply.
    virtual void ParseHelpErrors(const TCarrowin& broker);
    // Reads the help text whose header is lines[index]; index is left on its last line.
    virtual std::shared_ptr<TTarqHelpObj> LoadOneHelp(const TReplyLines& lines, int& index,
                                                      const std::string& header);

  protected:
    // Raises ENoBrokerLink without a broker; otherwise readies the broker for a call.
    void CheckBrokerLink();
    // The required properties, in the order they are tested, with the text that names each.
    virtual std::vector<std::pair<std::string, std::string>> RequiredProperties() const {
        return {};
    }
    // Raises EMissingProp naming the last empty required property.
    void CheckRequiredProperties() const;

  private:
    void CarrowinFreed(TCarrowin& broker) override;

    TTarqErrorList FErrorList;
    TTarqHelpList FHelpList;
    bool FHelpBtn = false;
    TCarrowin* FCarrowin = nullptr;
};

}  // namespace kestrine
