#include "signon/windows_user_sid.h"

#include <vector>

#include "platform/wide_text.h"
#include "platform/windows_api.h"
// after windows.h, which it needs
#include <sddl.h>

namespace kestrine {

// The user of the process token, in the SID's text form ("S-1-5-21-..."); "" when the token
// cannot be read.
std::string GetWindowsUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return "";
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::string text;
    wchar_t* sid = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        text = Narrowed(sid);
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return text;
}

}  // namespace kestrine
