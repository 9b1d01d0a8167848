#pragma once

#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "broker/control_text.h"

namespace kestrine::cli {

// Broker texts break lines with CR LF (or a lone CR); a terminal wants LF.
std::string WithLineFeeds(const std::string& text);

// A stream buffer that writes through to another one, escaped as EscapeControls does (TAB and
// LF kept). A
// character cut between two writes is escaped whole.
class TControlEscapingBuf : public std::streambuf {
  public:
    explicit TControlEscapingBuf(std::streambuf* target) : FTarget(target) {}
    ~TControlEscapingBuf() override;
    TControlEscapingBuf(const TControlEscapingBuf&) = delete;
    TControlEscapingBuf& operator=(const TControlEscapingBuf&) = delete;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    // Writes the lead byte held back from the last write as it stands.
    void Release();

    std::streambuf* FTarget;
    bool FLeadHeld = false;
};

// For its lifetime, a stream that goes to a terminal (the descriptor is one) escapes control
// characters; one that goes to a file or a pipe is left byte for byte.
class TTerminalStreamGuard {
  public:
    TTerminalStreamGuard(std::ostream& stream, int fd);
    ~TTerminalStreamGuard();
    TTerminalStreamGuard(const TTerminalStreamGuard&) = delete;
    TTerminalStreamGuard& operator=(const TTerminalStreamGuard&) = delete;

  private:
    std::ostream& FStream;
    std::streambuf* FSaved = nullptr;
    std::optional<TControlEscapingBuf> FEscaping;
};

// Where kestrine-cli asks the user something: the controlling terminal, never standard input
// or output, which scripts use for other things.
class TTerminal {
  public:
    virtual ~TTerminal() = default;
    // False when there is nobody to ask.
    virtual bool Available() = 0;
    virtual void Write(const std::string& text) = 0;
    // One line typed after prompt, without its line break; nothing at end of input.
    virtual std::optional<std::string> ReadLine(const std::string& prompt) = 0;
    // The same with echo off, for codes.
    virtual std::optional<std::string> ReadSecret(const std::string& prompt) = 0;
};

// The process's controlling terminal (/dev/tty). Echo is turned back on however the read ends,
// a stop signal included.
class TTtyTerminal : public TTerminal {
  public:
    TTtyTerminal();
    ~TTtyTerminal() override;
    TTtyTerminal(const TTtyTerminal&) = delete;
    TTtyTerminal& operator=(const TTtyTerminal&) = delete;

    bool Available() override { return FFd >= 0; }
    void Write(const std::string& text) override;
    std::optional<std::string> ReadLine(const std::string& prompt) override;
    std::optional<std::string> ReadSecret(const std::string& prompt) override;

  private:
    std::optional<std::string> Read();

    int FFd = -1;
};

}  // namespace kestrine::cli
