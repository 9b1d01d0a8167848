#include "cli/terminal.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>

#include "platform/windows_api.h"
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/secret_file.h"

namespace kestrine::cli {

namespace {

// What a typed line gets room for before it must grow.
constexpr std::size_t kLineRoom = 256;

#ifdef _WIN32
// Echo off on the console for its lifetime, the old mode back at the end; Windows ends the
// process on Ctrl-C without the console's mode changed for good.
class TEchoOff {
  public:
    explicit TEchoOff(int fd) : FConsole(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) {
        if (FConsole == INVALID_HANDLE_VALUE || !::GetConsoleMode(FConsole, &FSaved)) {
            return;
        }
        FActive = ::SetConsoleMode(FConsole, FSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~TEchoOff() {
        if (FActive) {
            ::SetConsoleMode(FConsole, FSaved);
        }
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

    bool Active() const { return FActive; }

  private:
    HANDLE FConsole;
    DWORD FSaved = 0;
    bool FActive = false;
};
#else
// What a signal handler needs to turn echo back on.
volatile sig_atomic_t gEchoOffFd = -1;
termios gSavedMode;

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent can see which. The raised signal stays pending until this handler returns.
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
        // The handlers and the descriptor are in place before echo goes off; otherwise a stop
        // signal in between would leave the terminal silent.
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
        // Still -1 when the mode could not be read; then no handler was replaced and there is
        // nothing to put back.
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

#endif

}  // namespace

TTtyTerminal::TTtyTerminal() {
#ifdef _WIN32
    // The console's input; prompts go to its output (Write).
    FFd = _wopen(L"CONIN$", _O_RDWR | _O_BINARY);
#else
    FFd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
#endif
}

TTtyTerminal::~TTtyTerminal() {
    if (FFd >= 0) {
        close(FFd);
    }
}

void TTtyTerminal::Write(const std::string& prompt) {
    // A prompt may hold server text (the division names).
    const std::string text = EscapeControls(prompt);
#ifdef _WIN32
    const int out = _wopen(L"CONOUT$", _O_WRONLY | _O_BINARY);
    std::size_t done = 0;
    while (out >= 0 && done < text.size()) {
        const int n = _write(out, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (out >= 0) {
        _close(out);
    }
#else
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
#endif
}

std::optional<std::string> TTtyTerminal::Read() {
    // Room for any code up front, and a wiped old buffer whenever it must grow anyway, so that
    // a typed code leaves no copy behind; the line is moved out, never copied.
    std::string line;
    line.reserve(kLineRoom);
    for (;;) {
        char c = 0;
        const auto n = read(FFd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (line.empty()) {
                return std::nullopt;
            }
            return std::optional<std::string>(std::move(line));
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return std::optional<std::string>(std::move(line));
        }
        if (line.size() == line.capacity()) {
            std::string larger;
            larger.reserve(2 * line.capacity());
            larger = line;
            WipeSecret(line);
            line.swap(larger);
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
    // Comes before the prompt: the switch discards input typed ahead, and what is typed once the
    // prompt shows must already be hidden.
    TEchoOff quiet(FFd);
    if (!quiet.Active()) {
        return std::nullopt;  // never read a code while it would show
    }
    Write(prompt);
    return Read();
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
            // A CR before an LF is dropped and a lone one becomes LF, so "a\r\nb\rc" gives
            // "a\nb\nc".
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

}  // namespace kestrine::cli
