#include "broker/request_writer.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "broker/codepage.h"
#include "broker/errors.h"

namespace kestrine {

namespace {

std::size_t DecimalDigits(std::size_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Appends the length field of LPack for a string of length bytes.
void AppendLength(std::string& out, std::size_t length, int width) {
    std::size_t digits = DecimalDigits(length);
    if (width < 0 || digits > static_cast<std::size_t>(width)) {
        throw EGeneralError(
            "In generation of message to server, call to LPack where Length of string of " +
            std::to_string(digits) + " chars exceeds number of chars for output length (" +
            std::to_string(width) + ")");
    }
    out.append(static_cast<std::size_t>(width) - digits, '0');
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, length).ptr);
}

// LPack of the wire form of a UTF-8 text, appended.
void AppendLPackText(std::string& out, std::string_view utf8, int width) {
    AppendLength(out, WireLength(utf8), width);
    AppendWire(out, utf8);
}

void CheckSPackLength(std::size_t length) {
    if (length > 255) {
        throw EGeneralError(
            "In generation of message to server, call to SPack with Length of string of " +
            std::to_string(length) + " chars which exceeds max of 255 chars");
    }
}

void AppendSPack(std::string& out, std::string_view wire) {
    CheckSPackLength(wire.size());
    out.push_back(static_cast<char>(static_cast<unsigned char>(wire.size())));
    out.append(wire);
}

// SPack of the wire form of a UTF-8 text, appended.
void AppendSPackText(std::string& out, std::string_view utf8) {
    const std::size_t length = WireLength(utf8);
    CheckSPackLength(length);
    out.push_back(static_cast<char>(static_cast<unsigned char>(length)));
    AppendWire(out, utf8);
}

// Room for a request: UTF-8 sizes are at least the wire sizes, so one allocation is enough.
std::size_t RequestSizeHint(std::string_view api, std::string_view rpcVersion,
                            const TParams* params, int width) {
    const std::size_t field = static_cast<std::size_t>(std::max(width, 1));
    std::size_t size = 24 + api.size() + rpcVersion.size();
    for (std::size_t i = 0; params != nullptr && i < params->Count(); ++i) {
        const TParamRecord* record = params->Slot(i);
        if (record == nullptr) {
            continue;
        }
        if (record->PType() == TParamType::list || record->PType() == TParamType::global) {
            const TMult& mult = record->Mult();
            for (std::size_t k = 0; k < mult.Count(); ++k) {
                size += mult.SubscriptAt(k).size() + mult.ValueAt(k).size() + 2 * field + 2;
            }
            size += field + 2;
        } else {
            size += record->Value().size() + field + 2;
        }
    }
    return size;
}

void AppendHeader(std::string& out, std::string_view prefix, int countWidth, char kind) {
    out += prefix;
    out += std::to_string(countWidth);
    out += '0';
    out += kind;
}

// Entries of a list or global parameter in list order, up to the first empty subscript.
void AppendEntries(std::string& out, TMult& mult, int width) {
    bool any = false;
    for (std::size_t i = 0; i < mult.Count(); ++i) {
        const std::string& subscript = mult.SubscriptAt(i);
        if (subscript.empty()) {
            break;
        }
        if (any) {
            out += 't';
        }
        // The server cannot tell an empty value from a missing one.
        if (mult.ValueAt(i).empty()) {
            mult.SetValueAt(i, "\x01");
        }
        AppendLPackText(out, subscript, width);
        AppendLPackText(out, mult.ValueAt(i), width);
        any = true;
    }
    if (!any) {
        AppendLength(out, 0, width);
    }
}

}  // namespace

std::string LPack(std::string_view wire, int width) {
    std::string out;
    out.reserve(wire.size() + static_cast<std::size_t>(std::max(width, 0)));
    AppendLength(out, wire.size(), width);
    out.append(wire);
    return out;
}

std::string SPack(std::string_view wire) {
    std::string out;
    AppendSPack(out, wire);
    return out;
}

std::string BuildPar(std::string_view api, std::string_view rpcVersion, TParams* params,
                     int countWidth) {
    std::string out;
    out.reserve(RequestSizeHint(api, rpcVersion, params, countWidth));
    AppendHeader(out, "[ZNV]11", countWidth, '2');
    AppendSPackText(out, rpcVersion);
    AppendSPackText(out, api);
    out += '5';
    const std::size_t sectionStart = out.size();
    const std::size_t count = params ? params->Count() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        TParamRecord* record = params->Slot(i);
        if (record == nullptr) {
            continue;  // an empty slot is an undefined parameter
        }
        switch (record->PType()) {
            case TParamType::literal:
            case TParamType::reference:
            case TParamType::stream:
                out += static_cast<char>('0' + static_cast<int>(record->PType()));
                AppendLPackText(out, record->Value(), countWidth);
                out += 'f';
                break;
            case TParamType::list:
            case TParamType::global:
                out += static_cast<char>('0' + static_cast<int>(record->PType()));
                AppendEntries(out, record->Mult(), countWidth);
                out += 'f';
                break;
            case TParamType::empty:
                out += "4f";
                break;
            case TParamType::undefined:
                break;
        }
    }
    if (out.size() == sectionStart) {
        out += "4f";
    }
    out += kEndOfMessage;
    return out;
}

std::string BuildConnectCommand(std::string_view clientAddress, std::string_view clientName,
                                int countWidth) {
    std::string out;
    AppendHeader(out, "[ZNV]10", countWidth, '4');
    AppendSPack(out, "TCPConnect");
    out += "50";
    AppendLPackText(out, clientAddress, countWidth);
    out += "f0";
    AppendLPackText(out, "0", countWidth);
    out += "f0";
    AppendLPackText(out, clientName, countWidth);
    out += 'f';
    out += kEndOfMessage;
    return out;
}

std::string BuildDisconnectCommand(int countWidth) {
    std::string out;
    AppendHeader(out, "[ZNV]10", countWidth, '4');
    AppendSPack(out, "#BYE#");
    out += kEndOfMessage;
    return out;
}

}  // namespace kestrine
