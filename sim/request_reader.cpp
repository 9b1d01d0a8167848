/*
 * Parses requests from a byte stream that may be cut anywhere. Feed appends to buffer_, and Next
 * runs a state machine over it, one Stage per element of the format, until a request is complete,
 * the input runs out or an error is found. stage_, pos_, lengthRead_ and the half-built current_
 * survive between calls, so parsing resumes where it stopped. Memory is counted along the way
 * through Charge and WithinBudget. Once error_ is set, Feed and Next do nothing more, and Finish
 * resets the state for the following request.
 */
#include "sim/request_reader.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/code_page.h"

namespace kestrine::sim {
namespace {

constexpr std::string_view kPrefix = "[ZNV]1";
constexpr char kEnd = '\x04';

// Heap bytes a string holds beyond its own object (none while it fits in place).
std::size_t HeapOf(const std::string& s) {
    // The capacity of an empty string is what fits in place; a larger one means a heap block, with
    // one more byte for the terminator.
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

// A byte as a reader of an error text can see it.
std::string Shown(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
        return std::string("'") + c + "'";
    }
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", u);
    return text;
}

}  // namespace

// The index is the type digit minus '0', so type 2 is "list"; a number outside 0 to 5 gives an
// empty name.
std::string TypeName(int type) {
    static const char* const kNames[] = {"literal", "reference", "list",
                                         "global",  "empty",     "stream"};
    return type >= 0 && type <= 5 ? kNames[type] : "";
}

// When the budget refuses the room, the bytes are not appended; error_ is set, and the following
// Next reports Malformed.
void RequestReader::Feed(std::string_view bytes) {
    if (!error_.empty()) {
        return;
    }
    const std::size_t needed = buffer_.size() + bytes.size();
    if (needed > buffer_.capacity()) {
        // The room is counted before it is taken, so the budgets bound what is allocated and
        // not only what is kept.
        const std::size_t room = std::max(needed, 2 * buffer_.capacity());
        // Doubling keeps many small feeds from moving the buffer each time. With 900 bytes in a
        // capacity of 1000, 300 more need 1200 but ask for 2000, so 2001 plus parsed_ is checked.
        if (!WithinBudget(room + 1 + parsed_)) {
            return;
        }
        buffer_.reserve(room);
    }
    buffer_.append(bytes);
}

// Starts at start_, not pos_, so bytes already parsed are included. After Discard there is nothing
// left to return, so a record of a failed request must be taken before it.
std::string RequestReader::Pending(std::size_t max) const {
    return buffer_.substr(start_, max);
}

std::size_t RequestReader::HeldBytes() const {
    return HeapOf(buffer_) + parsed_;
}

// For format errors only. Budget errors are set in WithinBudget, with overBudget_, and both end
// the reader because error_ is no longer empty.
RequestReader::Status RequestReader::Fail(std::string why) {
    error_ = "Malformed request: " + std::move(why);
    return Status::Malformed;
}

RequestReader::Step RequestReader::ReadByte(char& c) {
    if (pos_ >= buffer_.size()) {
        return Step::More;
    }
    c = buffer_[pos_++];
    return Step::Ok;
}

// parsed_ only grows while a request is read; Finish and Discard set it back to 0.
bool RequestReader::Charge(std::size_t bytes) {
    parsed_ += bytes;
    return WithinBudget();
}

bool RequestReader::WithinBudget() {
    return WithinBudget(HeldBytes());
}

// held is the whole amount, not an increment. The request's own budget is tested first, so a
// request over it does not touch the shared one.
bool RequestReader::WithinBudget(std::size_t held) {
    if (held > budget_) {
        overBudget_ = true;
        error_ = "Request refused: reading it would take more than the memory budget of " +
                 std::to_string(budget_) + " bytes";
        return false;
    }
    if (!share_.Resize(held)) {
        overBudget_ = true;
        error_ = "Request refused: reading it would take more than the memory budget of " +
                 std::to_string(share_.Limit()) + " bytes shared by all requests being read";
        return false;
    }
    return true;
}

// Meant for a reader that has failed: stage_ and lengthRead_ stay as they were, and it is error_
// that keeps Next from reading on with them.
void RequestReader::Discard() {
    // Swapped with a temporary because clear() may keep the allocated room.
    std::string().swap(buffer_);
    current_ = SimRequest{};
    subscript_ = std::string();
    start_ = pos_ = 0;
    parsed_ = 0;
    share_.Resize(0);
}

RequestReader::Step RequestReader::TakeField(std::string& out) {
    // Nothing is consumed until the whole field is there. lengthRead_ stays true meanwhile, so the
    // next call returns here without reading the length again.
    if (buffer_.size() - pos_ < length_) {
        return Step::More;
    }
    out = WireToUtf8(std::string_view(buffer_).substr(pos_, length_));
    pos_ += length_;
    lengthRead_ = false;
    // The charge is for the UTF-8 result, which can be longer than the wire bytes; a string that
    // fits in place adds nothing.
    return Charge(HeapOf(out)) ? Step::Ok : Step::Bad;
}

// A field with one binary count byte, so 0 to 255 wire bytes: the byte 0x0A followed by
// "TCPConnect".
RequestReader::Step RequestReader::ReadSPack(std::string& out) {
    if (!lengthRead_) {
        if (pos_ >= buffer_.size()) {
            return Step::More;
        }
        // Without the cast, a count above 127 would be negative where char is signed and turn into
        // a huge length.
        length_ = static_cast<unsigned char>(buffer_[pos_++]);
        lengthRead_ = true;
    }
    return TakeField(out);
}

// A field whose length is written in width_ decimal digits: with width 3, "005hello" gives
// "hello".
RequestReader::Step RequestReader::ReadLPack(std::string& out) {
    if (!lengthRead_) {
        const std::size_t avail = buffer_.size() - pos_;
        const std::size_t seen = std::min<std::size_t>(avail, width_);
        // The digits that have arrived are checked before the rest is waited for, so a wrong byte
        // fails at once.
        for (std::size_t k = 0; k < seen; ++k) {
            const char c = buffer_[pos_ + k];
            if (c < '0' || c > '9') {
                Fail("length field has " + Shown(c) + " where a digit belongs");
                return Step::Bad;
            }
        }
        if (avail < static_cast<std::size_t>(width_)) {
            return Step::More;
        }
        std::size_t length = 0;
        // The width is at most 9 digits, so the length is at most 999999999 and cannot overflow.
        for (int k = 0; k < width_; ++k) {
            length = length * 10 + static_cast<std::size_t>(buffer_[pos_ + k] - '0');
        }
        pos_ += width_;
        // Checked before waiting for the field, so the reader does not go on buffering toward a
        // length it would refuse. With width 8, "16777216" is still accepted and "16777217" is
        // not.
        if (length > kMaxFieldBytes || (pos_ - start_) + length > kMaxRequestBytes) {
            Fail("field length " + std::to_string(length) + " exceeds the limit of " +
                 std::to_string(kMaxFieldBytes) + " bytes");
            return Step::Bad;
        }
        length_ = length;
        lengthRead_ = true;
    }
    return TakeField(out);
}

RequestReader::Status RequestReader::Finish(SimRequest& request) {
    if (keepRaw_) {
        // Charged before the copy is made. The copy runs from the prefix through the end byte, and
        // must be taken before the erase below removes those bytes.
        if (!Charge(pos_ - start_ + 1)) {
            return Status::Malformed;
        }
        current_.RawBytes = buffer_.substr(start_, pos_ - start_);
    }
    // The two connection commands are told apart by name only; another command name keeps the kind
    // "command".
    if (!rpc_) {
        if (current_.Procedure == "TCPConnect") {
            current_.Kind = "connect";
        } else if (current_.Procedure == "#BYE#") {
            current_.Kind = "disconnect";
        } else {
            current_.Kind = "command";
        }
    }
    // "54f" is how a call without parameters is sent; a lone empty parameter looks the same.
    if (current_.Params.size() == 1 && current_.Params[0].Type == kTypeEmpty) {
        current_.Params.clear();
    }
    request = std::move(current_);
    current_ = SimRequest{};
    // The parsed memory now belongs to the caller, so it no longer counts here.
    parsed_ = 0;
    // Only the finished request is removed. Bytes of a following one stay at the front, which is
    // why start_ and pos_ go back to 0.
    buffer_.erase(0, pos_);
    if (buffer_.empty()) {
        // Between requests nothing is held: a large request's room is not kept for the small
        // ones after, and a quiet connection takes nothing of the shared budget.
        std::string().swap(buffer_);
    }
    share_.Resize(HeldBytes());
    start_ = pos_ = 0;
    stage_ = Stage::Prefix;
    ++completed_;
    return Status::Complete;
}

// One Feed may bring several requests, so call this until it stops returning Complete; request is
// written only then. As an example, "[ZNV]1" "0" "3" "0" "4", the count byte 5, "#BYE#" and 0x04
// pass through Prefix, CountWidth, Fixed, Kind, Name and CommandEnd, and Finish makes it a
// "disconnect".
RequestReader::Status RequestReader::Next(SimRequest& request) {
    if (!error_.empty()) {
        return Status::Malformed;
    }
    for (;;) {
        char c = 0;
        Step step = Step::Ok;
        switch (stage_) {
            case Stage::Prefix: {
                const std::size_t avail = buffer_.size() - pos_;
                // Compares as much of the prefix as has arrived, so a wrong first byte fails
                // without waiting for the rest.
                const std::size_t n = std::min(avail, kPrefix.size());
                if (std::string_view(buffer_).substr(pos_, n) != kPrefix.substr(0, n)) {
                    return Fail(completed_ > 0
                                    ? "bytes after the end of a request do not start a new request"
                                    : "request does not begin with \"[ZNV]1\"");
                }
                // The type byte after the prefix is needed too, hence "<=". pos_ has not moved, so
                // the next call compares the prefix again.
                if (avail <= kPrefix.size()) {
                    return Status::Incomplete;
                }
                c = buffer_[pos_ + kPrefix.size()];
                if (c != '0' && c != '1') {
                    return Fail("unknown message type " + Shown(c) + " after \"[ZNV]1\"");
                }
                rpc_ = c == '1';
                current_ = SimRequest{};
                current_.Kind = rpc_ ? "rpc" : "command";
                pos_ += kPrefix.size() + 1;
                stage_ = Stage::CountWidth;
                break;
            }
            case Stage::CountWidth:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    if (c < '1' || c > '9') {
                        return Fail("count width " + Shown(c) + " is not a digit from 1 to 9");
                    }
                    // The width holds for each ReadLPack field of this request.
                    width_ = c - '0';
                    stage_ = Stage::Fixed;
                }
                break;
            case Stage::Fixed:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    if (c != '0') {
                        return Fail("expected '0' after the count width, found " + Shown(c));
                    }
                    stage_ = Stage::Kind;
                }
                break;
            case Stage::Kind:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    const char expected = rpc_ ? '2' : '4';
                    if (c != expected) {
                        return Fail(std::string("expected message kind '") + expected +
                                    "', found " + Shown(c));
                    }
                    stage_ = rpc_ ? Stage::Version : Stage::Name;
                }
                break;
            case Stage::Version:
                step = ReadSPack(current_.Version);
                if (step == Step::Ok) {
                    stage_ = Stage::Name;
                }
                break;
            case Stage::Name:
                step = ReadSPack(current_.Procedure);
                if (step == Step::Ok) {
                    // A call must have a parameter section, while a command may end right after
                    // its name.
                    stage_ = rpc_ ? Stage::Section : Stage::CommandEnd;
                }
                break;
            case Stage::Section:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    if (c != '5') {
                        return Fail("expected the parameter section '5', found " + Shown(c));
                    }
                    chunks_ = 0;
                    stage_ = Stage::ParamType;
                }
                break;
            case Stage::CommandEnd:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    if (c == kEnd) {
                        return Finish(request);
                    }
                    if (c != '5') {
                        return Fail("expected the parameter section or the end byte, found " +
                                    Shown(c));
                    }
                    chunks_ = 0;
                    stage_ = Stage::ParamType;
                }
                break;
            case Stage::ParamType:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    // The end byte is looked for only between parameters. Inside a field a 0x04 is
                    // plain content, since fields are taken by length.
                    if (c == kEnd) {
                        if (chunks_ == 0) {
                            return Fail("parameter section holds no parameter");
                        }
                        return Finish(request);
                    }
                    if (c < '0' || c > '5') {
                        return Fail("parameter type code " + Shown(c) + " out of range");
                    }
                    ++chunks_;
                    SimParam param;
                    param.Type = c - '0';
                    const std::size_t before = current_.Params.capacity();
                    current_.Params.push_back(std::move(param));
                    // Charges only the growth of the vector: from capacity 4 to 8 it costs four
                    // SimParam, and a push that fits costs nothing.
                    if (!Charge((current_.Params.capacity() - before) * sizeof(SimParam))) {
                        return Status::Malformed;
                    }
                    // Lists and globals hold entries, an empty parameter goes straight to its
                    // closing 'f', and the rest hold one value. With width 3, a literal "hello" is
                    // "0005hellof".
                    switch (current_.Params.back().Type) {
                        case kTypeList:
                        case kTypeGlobal:
                            firstEntry_ = true;
                            stage_ = Stage::Subscript;
                            break;
                        case kTypeEmpty:
                            stage_ = Stage::ChunkEnd;
                            break;
                        default:
                            stage_ = Stage::Value;
                            break;
                    }
                }
                break;
            case Stage::Value:
                step = ReadLPack(current_.Params.back().Value);
                if (step == Step::Ok) {
                    stage_ = Stage::ChunkEnd;
                }
                break;
            case Stage::ChunkEnd:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    if (c != 'f') {
                        return Fail("expected 'f' at the end of parameter " +
                                    std::to_string(chunks_) + ", found " + Shown(c));
                    }
                    stage_ = Stage::ParamType;
                }
                break;
            // With width 3, a list of "1"="a" and "2"="b" is "20011001at0012001bf": type,
            // subscript and value, 't', subscript and value, 'f'.
            case Stage::Subscript:
                // Kept in a member because the entry's value may arrive only in a later Feed.
                step = ReadLPack(subscript_);
                if (step == Step::Ok) {
                    if (!subscript_.empty()) {
                        stage_ = Stage::EntryValue;
                    } else if (firstEntry_) {
                        stage_ = Stage::ChunkEnd;  // "000": a list without entries
                    } else {
                        return Fail("empty subscript in parameter " + std::to_string(chunks_));
                    }
                }
                break;
            case Stage::EntryValue: {
                // A local is enough here: ReadLPack writes to it only when the whole field is
                // buffered, so an interrupted read loses nothing.
                std::string value;
                step = ReadLPack(value);
                if (step == Step::Ok) {
                    auto& mult = current_.Params.back().Mult;
                    const std::size_t before = mult.capacity();
                    mult.emplace_back(std::move(subscript_), std::move(value));
                    // The heap bytes of the subscript stay charged in parsed_, because the entry
                    // owns them now.
                    subscript_ = std::string();
                    if (!Charge((mult.capacity() - before) * sizeof(mult.back()))) {
                        return Status::Malformed;
                    }
                    stage_ = Stage::EntrySeparator;
                }
                break;
            }
            case Stage::EntrySeparator:
                step = ReadByte(c);
                if (step == Step::Ok) {
                    if (c == 't') {
                        firstEntry_ = false;
                        stage_ = Stage::Subscript;
                    } else if (c == 'f') {
                        // This 'f' already closes the parameter, so ChunkEnd is skipped; that
                        // stage serves the list without entries.
                        stage_ = Stage::ParamType;
                    } else {
                        return Fail("expected 't' or 'f' after a list entry of parameter " +
                                    std::to_string(chunks_) + ", found " + Shown(c));
                    }
                }
                break;
        }
        if (step == Step::Bad) {
            return Status::Malformed;
        }
        if (step == Step::More) {
            // Before waiting for more, the share is brought up to what is really held, buffer
            // capacity included.
            if (!WithinBudget()) {
                return Status::Malformed;
            }
            // Needed besides the check in ReadLPack: a long run of "4f" parameters has no length
            // fields and would never meet that one.
            if (buffer_.size() - start_ > kMaxRequestBytes) {
                return Fail("request exceeds the limit of " + std::to_string(kMaxRequestBytes) +
                            " bytes");
            }
            return Status::Incomplete;
        }
    }
}

}  // namespace kestrine::sim
