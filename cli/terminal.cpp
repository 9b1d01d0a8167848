#include "cli/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace kestrine::cli {

namespace {

constexpr unsigned char kC1Lead = 0xC2;  // UTF-8 of U+0080..U+00BF starts with it

void AppendEscaped(std::string& out, unsigned char c) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

bool IsC0OrDel(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

bool IsC1(unsigned char c) {
    return c >= 0x80 && c <= 0x9F;
}

// The length of the UTF-8 sequence starting at text[i] when it is whole and well formed, else 0.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// What a signal handler needs to turn echo back on.
volatile sig_atomic_t gEchoOffFd = -1;
termios gSavedMode;

void RestoreAndRaise(int signal) {
    if (gEchoOffFd >= 0) {
        tcsetattr(gEchoOffFd, TCSAFLUSH, &gSavedMode);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A stop by Ctrl-Z is left alone: echo stays off, so reading goes on safely after fg.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Echo off for its lifetime; the old mode back at the end or on a stop signal.
class TEchoOff {
  public:
    explicit TEchoOff(int fd) : FFd(fd) {
        if (tcgetattr(fd, &gSavedMode) != 0) {
            return;
        }
        termios quiet = gSavedMode;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        struct sigaction action {};
        action.sa_handler = RestoreAndRaise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &action, &FOld[i]);
        }
        gEchoOffFd = fd;
        FActive = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff() {
        if (gEchoOffFd < 0) {
            return;
        }
        tcsetattr(FFd, TCSAFLUSH, &gSavedMode);
        gEchoOffFd = -1;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &FOld[i], nullptr);
        }
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

    bool Active() const { return FActive; }

  private:
    int FFd;
    bool FActive = false;
    struct sigaction FOld[std::size(kStopSignals)] = {};
};

}  // namespace

TTtyTerminal::TTtyTerminal() {
    FFd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

TTtyTerminal::~TTtyTerminal() {
    if (FFd >= 0) {
        close(FFd);
    }
}

void TTtyTerminal::Write(const std::string& prompt) {
    // A prompt may hold server text (the division names).
    const std::string text = EscapeControls(prompt);
    std::size_t done = 0;
    while (FFd >= 0 && done < text.size()) {
        const ssize_t n = write(FFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> TTtyTerminal::Read() {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = read(FFd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
}

std::optional<std::string> TTtyTerminal::ReadLine(const std::string& prompt) {
    if (FFd < 0) {
        return std::nullopt;
    }
    Write(prompt);
    return Read();
}

std::optional<std::string> TTtyTerminal::ReadSecret(const std::string& prompt) {
    if (FFd < 0) {
        return std::nullopt;
    }
    TEchoOff quiet(FFd);
    if (!quiet.Active()) {
        return std::nullopt;  // never read a code while it would show
    }
    Write(prompt);
    return Read();
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (IsC0OrDel(c)) {
                AppendEscaped(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(text, i);
        if (length == 2 && c == kC1Lead && IsC1(static_cast<unsigned char>(text[i + 1]))) {
            AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
        } else if (length == 0 && IsC1(c)) {
            AppendEscaped(out, c);  // a stray byte an 8-bit terminal would obey
        } else {
            out.append(text.substr(i, std::max<std::size_t>(length, 1)));
        }
        i += std::max<std::size_t>(length, 1);
    }
    return out;
}

TControlEscapingBuf::~TControlEscapingBuf() {
    Release();
}

void TControlEscapingBuf::Release() {
    if (FLeadHeld) {
        FLeadHeld = false;
        FTarget->sputc(static_cast<char>(kC1Lead));
    }
}

TControlEscapingBuf::int_type TControlEscapingBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TControlEscapingBuf::xsputn(const char* data, std::streamsize size) {
    if (size <= 0) {
        return 0;
    }
    std::string text;
    if (FLeadHeld) {
        FLeadHeld = false;
        text += static_cast<char>(kC1Lead);
    }
    text.append(data, static_cast<std::size_t>(size));
    if (static_cast<unsigned char>(text.back()) == kC1Lead) {
        // Its second byte tells whether it is a C1 control: wait for it.
        text.pop_back();
        FLeadHeld = true;
    }
    const std::string shown = EscapeControls(text);
    const auto length = static_cast<std::streamsize>(shown.size());
    return FTarget->sputn(shown.data(), length) == length ? size : 0;
}

int TControlEscapingBuf::sync() {
    return FTarget->pubsync();
}

TTerminalStreamGuard::TTerminalStreamGuard(std::ostream& stream, int fd) : FStream(stream) {
    if (isatty(fd) == 1) {
        FEscaping.emplace(stream.rdbuf());
        FSaved = stream.rdbuf(&*FEscaping);
    }
}

TTerminalStreamGuard::~TTerminalStreamGuard() {
    if (FSaved != nullptr) {
        FStream.flush();
        FStream.rdbuf(FSaved);
        FEscaping.reset();
        FStream.flush();
    }
}

std::string WithLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

}  // namespace kestrine::cli
