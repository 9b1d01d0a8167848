// The list parameter of a data-access request as the record procedures read it, on any pairs
// of subscript and value. The list keeps every pair in order, reads only chr(1) as an empty
// value, and a list sent again with its empty values as chr(1) reads the same; a quoted word
// finds the first value under it. A filer value splits into exactly file, field, IENS and the
// rest, which joined again are the value; a subscript taken for "IENs","n" is exactly that.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sim/record_procedures.h"

using kestrine::sim::AskedEntryPlaceholder;
using kestrine::sim::FilerValueText;
using kestrine::sim::ReadRecordList;
using kestrine::sim::RecordList;
using kestrine::sim::SimParam;
using kestrine::sim::SimRequest;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

void Check(bool property) {
    if (!property) {
        std::abort();
    }
}

SimRequest RequestWith(const Pairs& list, std::size_t index) {
    SimRequest request;
    request.Kind = "rpc";
    request.Procedure = "WZD FILER";
    request.Params.resize(index + 1);
    request.Params[index].Type = kestrine::sim::kTypeList;
    request.Params[index].Mult = list;
    return request;
}

void CheckSplit(const std::string& value) {
    const std::optional<FilerValueText> text = kestrine::sim::SplitFilerValue(value);
    std::size_t carets = 0;
    for (const char c : value) {
        carets += c == '^' ? 1 : 0;
    }
    Check(text.has_value() == (carets >= 3));
    if (!text) {
        return;
    }
    for (const std::string* part : {&text->File, &text->Field, &text->IENS}) {
        Check(part->find('^') == std::string::npos);
    }
    Check(text->File + "^" + text->Field + "^" + text->IENS + "^" + text->Internal == value);
}

void CheckPlaceholder(const std::string& subscript) {
    const std::string head = "\"IENs\",\"";
    if (const std::optional<std::string> placeholder = AskedEntryPlaceholder(subscript)) {
        Check(placeholder->size() > 1 && placeholder->front() == '+');
        const std::string n = placeholder->substr(1);
        Check(n.find('"') == std::string::npos);
        Check(head + n + "\"" == subscript);
    }
    // Any number text without a quote, written as the client writes it, is taken back.
    if (!subscript.empty() && subscript.find('"') == std::string::npos) {
        Check(AskedEntryPlaceholder(head + subscript + "\"") == "+" + subscript);
    }
}

}  // namespace

// Pairs of lines: subscript, value, subscript, value, ...; the first byte picks the parameter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrine::fuzz::TFuzzInput input(data, size);
    const std::size_t index = input.Byte() % 3;
    Pairs sent;
    std::vector<std::string> lines;
    std::string_view rest = input.Rest();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        sent.emplace_back(lines[i], lines[i + 1]);
    }

    const RecordList list = ReadRecordList(RequestWith(sent, index), index);
    Check(list.All().size() == sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        Check(list.All()[i].first == sent[i].first);
        Check(list.All()[i].second == (sent[i].second == "\x01" ? "" : sent[i].second));
    }
    // Another parameter's list is no list of this one.
    Check(ReadRecordList(RequestWith(sent, index), index + 1).All().empty());

    // Sent again as a client sends it, an empty value as chr(1): the same list.
    Pairs again;
    for (const auto& [subscript, value] : list.All()) {
        again.emplace_back(subscript, value.empty() ? "\x01" : value);
    }
    Check(ReadRecordList(RequestWith(again, 0), 0).All() == list.All());

    for (const auto& [subscript, value] : list.All()) {
        if (subscript.size() >= 2 && subscript.front() == '"' && subscript.back() == '"') {
            const std::string word = subscript.substr(1, subscript.size() - 2);
            std::optional<std::string> first;
            for (const auto& [s, v] : list.All()) {
                if (s == subscript) {
                    first = v;
                    break;
                }
            }
            Check(list.Find(word) == first);
        }
        CheckPlaceholder(subscript);
        CheckSplit(value);
    }
    return 0;
}
