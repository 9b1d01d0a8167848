#include "dataaccess/tarq_access.h"

#include "broker/carrowin.h"
#include "broker/pieces.h"

namespace kestrine {

int FindLine(const TReplyLines& lines, const std::string& marker, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)] == marker) {
            return i;
        }
    }
    return -1;
}

int CountPiece(const std::string& piece) {
    return piece.empty() ? 0 : StrToInt(piece);
}

void CheckLinesFollow(const TReplyLines& lines, int index, int count, const std::string& what) {
    // Added as long long so that a huge count cannot overflow. With index 4 and count 3 the last
    // line needed is 7, so a reply of 8 lines passes and one of 7 throws. A count of zero or less
    // always passes.
    const long long last = static_cast<long long>(index) + count;
    if (count > 0 && last >= static_cast<long long>(lines.size())) {
        throw ETarqReplyError("The reply ends before the " + std::to_string(count) + " " + what +
                              " announced on its line " + std::to_string(index + 1) + ".");
    }
}

TTarqAccess::~TTarqAccess() {
    SetCarrowin(nullptr);
}

void TTarqAccess::SetCarrowin(TCarrowin* broker) {
    if (broker == FCarrowin) {
        return;
    }
    if (FCarrowin) {
        FCarrowin->RemoveFreeNotification(this);
    }
    FCarrowin = broker;
    if (FCarrowin) {
        FCarrowin->FreeNotification(this);
    }
}

void TTarqAccess::CarrowinFreed(TCarrowin& broker) {
    if (FCarrowin == &broker) {
        FCarrowin = nullptr;
    }
}

void TTarqAccess::LoadErrors(const TReplyLines& lines, int& index) {
    const int count = static_cast<int>(lines.size());
    // Without an end marker the loop stops quietly at the last line of the reply.
    while (index + 1 < count) {
        ++index;
        const std::string& header = lines[static_cast<std::size_t>(index)];
        if (header == kEndErrors) {
            return;
        }
        auto error = std::make_shared<TTarqErrorObj>();
        error->SetErrorNumber(GetPiece(header, "^", 1));
        error->SetTarqFile(GetPiece(header, "^", 3));
        error->SetIENS(GetPiece(header, "^", 4));
        error->SetTarqField(GetPiece(header, "^", 5));
        const int textLines = CountPiece(GetPiece(header, "^", 2));
        const int paramLines = CountPiece(GetPiece(header, "^", 6));
        CheckLinesFollow(lines, index, paramLines, "parameter lines of an error");
        // The text starts after the parameters, so the check does too. A negative parameter count
        // reads no lines and must not shift the start back.
        CheckLinesFollow(lines, index + std::max(paramLines, 0), textLines,
                         "text lines of an error");
        for (int i = 0; i < paramLines; ++i) {
            error->Params().Add(lines[static_cast<std::size_t>(++index)]);
        }
        for (int i = 0; i < textLines; ++i) {
            error->ErrorText().Add(lines[static_cast<std::size_t>(++index)]);
        }
        // Added only once complete: if a count check throws, the errors read before stay in the
        // list and the broken one is left out.
        AddError(std::move(error));
    }
}

void TTarqAccess::AddError(std::shared_ptr<TTarqErrorObj> error) {
    FErrorList.push_back(std::move(error));
}

// On entry index must stand on the header, as the text is read from the line after it. Piece 4 of
// the header holds the number of text lines.
std::shared_ptr<TTarqHelpObj> TTarqAccess::LoadOneHelp(const TReplyLines& lines, int& index,
                                                       const std::string& header) {
    auto help = std::make_shared<TTarqHelpObj>();
    help->SetTarqFile(GetPiece(header, "^", 1));
    help->SetTarqField(GetPiece(header, "^", 2));
    const int textLines = CountPiece(GetPiece(header, "^", 4));
    CheckLinesFollow(lines, index, textLines, "lines of a help text");
    for (int i = 0; i < textLines; ++i) {
        help->HelpText().Add(lines[static_cast<std::size_t>(++index)]);
    }
    return help;
}

void TTarqAccess::LoadHelp(const TReplyLines& lines, int& index) {
    const int count = static_cast<int>(lines.size());
    while (index + 1 < count) {
        ++index;
        const std::string& header = lines[static_cast<std::size_t>(index)];
        if (header == kEndHelp) {
            break;
        }
        AddHelp(LoadOneHelp(lines, index, header));
    }
    // Looks at the whole list, so help texts loaded earlier and not cleared also turn the button
    // on.
    FHelpBtn = !FHelpList.empty();
}

void TTarqAccess::AddHelp(std::shared_ptr<TTarqHelpObj> help) {
    FHelpList.push_back(std::move(help));
}

void TTarqAccess::ClearHelp() {
    FHelpList.clear();
    // The Help button offers this list; without texts it has nothing to show.
    FHelpBtn = false;
}

void TTarqAccess::DisplayErrors() {
    // A copy: a window may start another call of this component.
    const TTarqErrorList errors = FErrorList;
    const TTarqHelpList help = FHelpList;
    for (const auto& error : errors) {
        error->DisplayError(FHelpBtn, help);
    }
}

void TTarqAccess::ClearErrors() {
    FErrorList.clear();
    ClearHelp();
}

// Each section is searched from the first line, so their order in the reply does not matter, and a
// missing one is skipped. New entries are added to the lists; ClearErrors must run first if only
// this reply should count.
void TTarqAccess::ParseHelpErrors(const TCarrowin& broker) {
    const TReplyLines& lines = broker.Results();
    int index = FindLine(lines, kBeginHelp);
    if (index >= 0) {
        LoadHelp(lines, index);
    }
    index = FindLine(lines, kBeginErrors);
    if (index >= 0) {
        LoadErrors(lines, index);
    }
}

void TTarqAccess::CheckBrokerLink() {
    if (!FCarrowin) {
        throw ENoBrokerLink("\"" + Name() +
                            " is not associated with a Broker link.\r\n"
                            "Please contact developer for assistance");
    }
    // Set again on every check, so values left on the broker by an earlier call do not carry over.
    FCarrowin->SetClearResults(true);
    FCarrowin->SetClearParameters(true);
    FCarrowin->SetRpcVersion("1");
}

void TTarqAccess::CheckRequiredProperties() const {
    std::string missing;
    for (const auto& [value, text] : RequiredProperties()) {
        if (value.empty()) {
            // Later entries overwrite earlier ones, so the last empty property is named. Its text
            // is joined directly to the component's name and must bring its own separator.
            missing = text;
        }
    }
    if (!missing.empty()) {
        throw EMissingProp(Name() + missing + " is not initialized");
    }
}

}  // namespace kestrine
