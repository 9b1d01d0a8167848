/*
 * Starts a program with CreateProcessW, watches it through its process handle and can terminate
 * it. Start resolves the program on PATH, builds the command line, environment and standard
 * handles, and on success stores the handle that marks a child as running. Running and End both
 * finish through Reaped, which records the exit code and closes that handle. The error file stays
 * open after the child ends, so ErrorOutput still works then; the next Start, a move assignment or
 * the destructor closes it.
 */
#include "platform/child_process.h"

#include "platform/windows_api.h"
// after windows.h, which it needs
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <utility>

#include "platform/plain_text.h"
#include "platform/wide_text.h"

namespace kestrine {

namespace {

constexpr std::size_t kErrorOutputLimit = 64 * 1024;
// The exit code of a child we end.
constexpr UINT kEndedExitCode = 10;

// One argument as the C runtime of the child splits its command line again.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) {
        line += L' ';
    }
    // An empty argument needs the quotes too, or it would vanish from the command line.
    // Backslashes alone need none, since they are literal unless a quote follows.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known: before a quote they are
        // doubled and one more escapes the quote, elsewhere they stay as they are. So a\"b, with
        // one backslash, comes out with 1 * 2 + 1 = 3 backslashes before its quote.
        line.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += ch;
    }
    // Backslashes at the end stand before the closing quote and would escape it, so they are
    // doubled: one becomes two.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program a name stands for: itself when it names a folder, else the first folder of PATH
// that holds it (or it with ".exe"). Never the current folder unless PATH names it.
std::wstring FoundProgram(const std::string& name) {
    const std::wstring wide = Widened(name);
    if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
        return wide;
    }
    const wchar_t* path = ::_wgetenv(L"PATH");
    std::wstring folders = path != nullptr ? path : L"";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(L';', start);
        if (end == std::wstring::npos) {
            end = folders.size();
        }
        std::wstring folder = folders.substr(start, end - start);
        start = end + 1;
        // An empty entry would give "\name", a file in the root of the current drive.
        if (folder.empty()) {
            continue;
        }
        const std::wstring candidate = folder + L"\\" + wide;
        // With .exe first, "ssh" finds ssh.exe, while "ssh.exe" is tried as ssh.exe.exe and then
        // as itself.
        for (const std::wstring& tried : {candidate + L".exe", candidate}) {
            if (FileExists(tried)) {
                return tried;
            }
        }
    }
    return {};
}

bool IsSecretVariable(std::wstring_view entry) {
    // The search for = starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose name
    // begins with =; here the name is "=C:". Names are compared without case, as Windows does.
    const std::string name = Narrowed(entry.substr(0, entry.find(L'=', 1)));
    return std::any_of(std::begin(kSecretVariables), std::end(kSecretVariables),
                       [&](const char* variable) { return SameIgnoringCase(name, variable); });
}

// Our environment without the secrets, as a block for CreateProcessW.
std::wstring ChildEnvironment() {
    // The block is one string with embedded nulls: an entry, its terminator, the next entry, and a
    // further null at the end.
    std::wstring block;
    wchar_t* all = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = all; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
        if (!IsSecretVariable(entry)) {
            block += entry;
            block += L'\0';
        }
    }
    if (all != nullptr) {
        ::FreeEnvironmentStringsW(all);
    }
    block += L'\0';
    return block;
}

// A file for the child's standard error that only this user may open, gone once closed: unlike
// a pipe it never fills up. Inheritable, so the child writes to it.
HANDLE OpenErrorFile(std::string& problem) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // GetTempFileNameW with 0 as its number creates the file to reserve the name, so the failure
    // paths below must delete it.
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
        ::GetTempFileNameW(folder, L"kcp", 0, name) == 0) {
        problem = SystemErrorText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        problem = SystemErrorText(::GetLastError());
        ::DeleteFileW(name);
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, TRUE};
    HANDLE file = ::CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &security, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Saved at once, since LocalFree may change the last error.
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        problem = SystemErrorText(error);
        ::DeleteFileW(name);
    }
    return file;
}

HANDLE OpenNul(DWORD access) {
    // Inheritable, because CreateProcessW refuses handles in the inherit list that are not.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
}

// Closes a handle when it goes.
struct THandle {
    HANDLE Value = INVALID_HANDLE_VALUE;
    ~THandle() {
        if (Value != INVALID_HANDLE_VALUE && Value != nullptr) {
            ::CloseHandle(Value);
        }
    }
};

}  // namespace

TChildProcess::~TChildProcess() {
    End();
    CloseErrorFile();
}

// The source is left as if it had started nothing, so its destructor does not terminate the child
// that now belongs here.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : FPid(std::exchange(other.FPid, 0)),
      FReaped(std::exchange(other.FReaped, true)),
      FErrFd(std::exchange(other.FErrFd, -1)),
      FErrorOutput(std::move(other.FErrorOutput)),
      FEndedWith(std::move(other.FEndedWith)),
      FProcess(std::exchange(other.FProcess, nullptr)) {}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
    if (this != &other) {
        End();
        CloseErrorFile();
        FPid = std::exchange(other.FPid, 0);
        FReaped = std::exchange(other.FReaped, true);
        FErrFd = std::exchange(other.FErrFd, -1);
        FErrorOutput = std::move(other.FErrorOutput);
        FEndedWith = std::move(other.FEndedWith);
        FProcess = std::exchange(other.FProcess, nullptr);
    }
    return *this;
}

bool TChildProcess::Start(const std::vector<std::string>& argv, const TChildOptions& options,
                          std::string& problem) {
    // One object can serve several starts: an earlier child is ended and its results dropped
    // before anything is checked, so a failed start leaves no old process id or output behind.
    End();
    CloseErrorFile();
    FPid = 0;
    FErrorOutput.clear();
    FEndedWith.clear();
    if (argv.empty() || argv[0].empty()) {
        problem = "no program given";
        return false;
    }
    if (!options.Passed.empty()) {
        problem = "passing descriptors to a program is not available on Windows";
        return false;
    }
    const std::wstring program = FoundProgram(argv[0]);
    if (program.empty()) {
        problem = SystemErrorText(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::wstring commandLine;
    AppendQuoted(commandLine, program);
    for (std::size_t i = 1; i < argv.size(); ++i) {
        AppendQuoted(commandLine, Widened(argv[i]));
    }

    THandle input{OpenNul(GENERIC_READ)};
    THandle output{OpenNul(GENERIC_WRITE)};
    THandle error;
    if (options.CaptureErrorOutput) {
        error.Value = OpenErrorFile(problem);
        if (error.Value == INVALID_HANDLE_VALUE) {
            return false;
        }
    }
    if (input.Value == INVALID_HANDLE_VALUE || output.Value == INVALID_HANDLE_VALUE) {
        problem = SystemErrorText(::GetLastError());
        return false;
    }
    HANDLE errorTarget =
        options.CaptureErrorOutput ? error.Value : ::GetStdHandle(STD_ERROR_HANDLE);

    // The child inherits these three handles and nothing else of ours.
    std::vector<HANDLE> inherited{input.Value, output.Value};
    if (options.CaptureErrorOutput) {
        inherited.push_back(error.Value);
    }
    // The first call is expected to fail: it just reports the size the buffer must have.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The list lives in this buffer and points to inherited, so both must last until
    // CreateProcessW has returned.
    std::vector<char> attributeBuffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                     nullptr)) {
        problem = SystemErrorText(::GetLastError());
        return false;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.Value;
    startup.StartupInfo.hStdOutput = output.Value;
    startup.StartupInfo.hStdError = errorTarget;
    startup.lpAttributeList = attributes;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (options.Detached) {
        // No console and no window: the child cannot ask anything of the user.
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW;
    }
    std::wstring environment = ChildEnvironment();
    PROCESS_INFORMATION started{};
    const BOOL ok =
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                         environment.data(), nullptr, &startup.StartupInfo, &started);
    const DWORD failure = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    if (!ok) {
        problem = SystemErrorText(failure);
        return false;
    }
    ::CloseHandle(started.hThread);
    // As long as this handle is open, Windows keeps the exit code and does not give the process id
    // to another process.
    FProcess = started.hProcess;
    FPid = static_cast<pid_t>(started.dwProcessId);
    FReaped = false;
    if (options.CaptureErrorOutput) {
        // The descriptor takes over the handle, so _close closes it; the exchange to null keeps
        // error's destructor from closing it a second time.
        FErrFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(std::exchange(error.Value, nullptr)),
                                   _O_RDONLY | _O_BINARY);
    }
    return true;
}

void TChildProcess::Reaped(int status) {
    FReaped = true;
    // Shown unsigned, as Windows codes often have the top bit set: 0xC0000005 arrives as a
    // negative int and is told as "exit code 3221225477".
    FEndedWith = "exit code " + std::to_string(static_cast<unsigned>(status));
    if (FProcess != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(FProcess));
        FProcess = nullptr;
    }
}

bool TChildProcess::Running() {
    if (FPid == 0 || FReaped || FProcess == nullptr) {
        return false;
    }
    // A timeout of 0 asks without waiting. The exit code alone would not do: a running process
    // reports 259, which a program may also return itself.
    if (::WaitForSingleObject(static_cast<HANDLE>(FProcess), 0) != WAIT_OBJECT_0) {
        return true;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(static_cast<HANDLE>(FProcess), &code);
    Reaped(static_cast<int>(code));
    return false;
}

const std::string& TChildProcess::ErrorOutput() {
    if (FErrFd >= 0) {
        // Read from offset 0 on each call, so the text is replaced, not appended to, and a
        // reference returned earlier shows the new content.
        FErrorOutput.resize(kErrorOutputLimit);
        HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(FErrFd));
        OVERLAPPED fromStart{};
        DWORD n = 0;
        if (!::ReadFile(file, FErrorOutput.data(), static_cast<DWORD>(kErrorOutputLimit), &n,
                        &fromStart)) {
            // A failed read, as at the end of an empty file, counts as no output.
            n = 0;
        }
        FErrorOutput.resize(n);
    }
    return FErrorOutput;
}

void TChildProcess::CloseErrorFile() {
    if (FErrFd >= 0) {
        ::_close(FErrFd);
        FErrFd = -1;
    }
}

// Windows has no polite request to end a console program from outside: it is terminated at
// once, grace or not, and waited on.
void TChildProcess::End(std::chrono::milliseconds grace) {
    (void)grace;
    // Running reaps a child that has already ended by itself, so its own exit code is kept.
    if (!Running()) {
        return;
    }
    // TerminateProcess starts the ending and returns, so the wait must come before the exit code
    // is read.
    HANDLE process = static_cast<HANDLE>(FProcess);
    ::TerminateProcess(process, kEndedExitCode);
    ::WaitForSingleObject(process, INFINITE);
    // The child may have ended by itself just before; then its own code is reported, not
    // kEndedExitCode.
    DWORD code = kEndedExitCode;
    ::GetExitCodeProcess(process, &code);
    Reaped(static_cast<int>(code));
}

}  // namespace kestrine
