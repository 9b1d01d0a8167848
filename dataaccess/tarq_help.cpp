/*
 * Asks the server for a field's dictionary help and shows it. BuildHelpParams fills the broker
 * call, GetHelp sends it and reads the reply, and GetAndDisplayHelp keeps the result in FHelpObj,
 * which DisplayHelp puts on the panel or in the help window.
 */
#include "dataaccess/tarq_help.h"

#include "broker/carrowin.h"
#include "broker/params.h"
#include "dataaccess/tarq_lister.h"

namespace kestrine {

std::vector<std::pair<std::string, std::string>> TTarqHelp::RequiredProperties() const {
    return {{FFileNumber, " File Number"}, {FFieldNumber, " Field Number"}};
}

void TTarqHelp::BuildHelpParams() {
    CheckBrokerLink();
    CheckRequiredProperties();
    TCarrowin& broker = *Carrowin();
    broker.SetRemoteProcedure("WZD GET DD HELP");
    broker.SetRpcVersion("1");
    // The default is stored in the member, so HelpFlags() returns "?" after a call made without
    // flags.
    if (FHelpFlags.empty()) {
        FHelpFlags = "?";
    }
    TParamRecord& param = broker.Param()[0];
    param.SetPType(TParamType::list);
    SetSubscript(param.Mult(), "FILE", FFileNumber);
    SetSubscript(param.Mult(), "FIELD", FFieldNumber);
    SetSubscript(param.Mult(), "FLAGS", FHelpFlags);
}

std::shared_ptr<TTarqHelpObj> TTarqHelp::GetHelp() {
    BuildHelpParams();
    Carrowin()->Call();
    const TReplyLines& lines = Carrowin()->Results();
    std::shared_ptr<TTarqHelpObj> help;
    for (int i = 1; i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)] == kEndHelp) {
            break;
        }
        help = LoadOneHelp(lines, i, lines[static_cast<std::size_t>(i)]);
    }
    return help;
}

void TTarqHelp::GetAndDisplayHelp() {
    // A reply without help sets FHelpObj to null, so earlier help is not shown again.
    FHelpObj = GetHelp();
    if (FHelpObj) {
        DisplayHelp();
    }
}

void TTarqHelp::DisplayHelp() {
    if (!FHelpObj) {
        return;
    }
    if (FDisplayPanel) {
        // A help text without lines leaves the panel empty.
        const TTarqStringList& text = FHelpObj->HelpText();
        FDisplayPanel->SetCaption(text.Count() > 0 ? text[0] : std::string());
    } else {
        FHelpObj->DisplayHelp();
    }
}

void TTarqHelp::DisplyHlp(const TTarqHelpObj* help) {
    if (FDisplayPanel && help && help->HelpText().Count() > 0) {
        FDisplayPanel->SetCaption(help->HelpText()[0]);
    }
}

}  // namespace kestrine
