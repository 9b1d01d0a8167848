#pragma once

#include <optional>
#include <string>

namespace kestrine::cli {

// Broker texts break lines with CR LF (or a lone CR); a terminal wants LF.
std::string WithLineFeeds(const std::string& text);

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
