#include "signon/token_sign_on.h"

#include <strings.h>
#include <unistd.h>
#ifdef _WIN32
#include "platform/wide_text.h"
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "broker/carrowin.h"
#include "broker/pieces.h"
#include "broker/registry.h"
#include "signon/sign_on.h"
#include "signon/signon_process_state.h"

namespace kestrine {

namespace {

// The DNS name buffer of the platform's computer-name call.
constexpr std::size_t kComputerNameLimit = 260;

// This and the next two functions return references into the process state, so assigning to their
// result changes the state itself.
TTokenTransport*& TransportSlot() {
    return SignonProcessState().TokenTransport;
}

std::string& RequestTextStore() {
    return SignonProcessState().TokenRequestText;
}

std::function<std::string()>& ComputerNameSource() {
    return SignonProcessState().ComputerNameSource;
}

#ifdef _WIN32
std::string SystemComputerName() {
    wchar_t name[256];
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!::GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size) || size == 0) {
        return "";
    }
    const std::string text = Narrowed(std::wstring_view(name, size));
    return text.size() < kComputerNameLimit ? text : std::string();
}
#else
std::string SystemComputerName() {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "";
    }
    std::ifstream hosts("/etc/hosts");
    const std::string name = CanonicalHostName(host, hosts);
    return name.size() < kComputerNameLimit ? name : std::string();
}
#endif

std::string ServiceSetting(const char* name, const std::string& fallback) {
    // An empty value counts as not set, so a setting cannot be blanked to switch its fallback off.
    const std::string value = ReadRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, name);
    return value.empty() ? fallback : value;
}

// A time limit that is not a whole number of seconds from 1 on falls back to the default.
int TimeLimitSetting() {
    const std::string text =
        ReadRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "TimeLimit");
    try {
        const int seconds = StrToInt(text);
        // "45" gives 45, while "0" and "-5" give the default of 30.
        return seconds > 0 ? seconds : kDefaultTokenTimeLimit;
    } catch (const EConvertError&) {
        return kDefaultTokenTimeLimit;
    }
}

// Decodes one UTF-8 sequence at text[i]; a byte that starts no valid sequence stands for itself.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
    // The caller must pass i below text.size(). On return i has moved by at least one byte, which
    // is what ends the loop in CreatePost.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead >= 0xF0 && lead < 0xF8   ? 3
                              : lead >= 0xE0 && lead < 0xF0 ? 2
                              : lead >= 0xC0 && lead < 0xE0 ? 1
                                                            : 0;
    // Keeps the payload bits of the lead byte. For the bytes C3 A9, extra is 1 and C3 & 3F leaves
    // 03; the loop then makes (03 << 6) | 29 = E9.
    std::uint32_t code = lead & (0x7F >> extra);
    // A plain byte, or a sequence cut off by the end of the text, is taken as a single byte, so
    // the loop below never reads past the end.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return lead;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        // Not a continuation byte: only the lead is consumed, and decoding resumes at the byte
        // after it.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += extra + 1;
    return code;
}

}  // namespace

TTokenTransport* TokenTransport() {
    return TransportSlot();
}

void SetTokenTransport(TTokenTransport* transport) {
    TransportSlot() = transport;
}

const std::string& TokenRequestText() {
    return RequestTextStore();
}

void SetTokenRequestText(std::string text) {
    RequestTextStore() = std::move(text);
}

std::string GetSTSServer() {
    std::vector<std::string> values;
    ReadRegistryValueList(RegistryRoot::LocalMachine, kIAMKey, values);
    if (!values.empty()) {
        // The entry has the form name=data and is split at the first "=", so data that holds
        // further "=" signs stays whole. An entry without data falls through to the default.
        const std::size_t equals = values.front().find('=');
        if (equals != std::string::npos && equals + 1 < values.front().size()) {
            return values.front().substr(equals + 1);
        }
    }
    return "https://" + ServiceSetting("DefaultHost", "localhost") + ":" +
           std::to_string(kDefaultSTSPort) + kSTSPath;
}

std::string GetLocalComputerName() {
    const std::function<std::string()>& source = ComputerNameSource();
    return source ? source() : SystemComputerName();
}

std::string CanonicalHostName(const std::string& host, std::istream& hosts) {
    if (host.find('.') != std::string::npos) {
        return host;
    }
    for (std::string line; std::getline(hosts, line);) {
        // Cuts off a comment. Without a "#", find gives npos and substr keeps the whole line.
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string address;
        std::string canonical;
        // Blank lines, comment lines and lines with an address but no name are passed over.
        if (!(fields >> address >> canonical)) {
            continue;
        }
        std::string name = canonical;
        do {
            if (strcasecmp(name.c_str(), host.c_str()) == 0) {
                return canonical;
            }
        } while (fields >> name);
    }
    return host;
}

void SetComputerNameSource(std::function<std::string()> source) {
    ComputerNameSource() = std::move(source);
}

std::string ProgramFileName() {
#ifdef _WIN32
    wchar_t path[MAX_PATH + 1];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return Narrowed(std::filesystem::path(std::wstring_view(path, n)).filename().wstring());
#else
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !program.filename().empty()) {
        return program.filename().string();
    }
    return program_invocation_short_name;
#endif
}

std::string BuildTokenRequest(std::string_view computerName, std::string_view programName,
                              std::string_view issuerHost) {
    // The wsa prefix is declared on two separate elements below, because a declaration reaches
    // only its own element and what lies inside it.
    const std::string wsa = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
    std::string text;
    text += "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"";
    text += " xmlns:ns=\"http://docs.oasis-open.org/ws-sx/ws-trust/200512\">";
    text += "<soapenv:Header/>";
    text += "<soapenv:Body><ns:RequestSecurityToken>";
    text +=
        "<ns:Base><wss:TLS xmlns:wss=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/></ns:Base>";
    text += "<wsp:AppliesTo xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\">";
    text += "<wsa:EndpointReference xmlns:wsa=\"" + wsa + "\"><wsa:Address>https://";
    text.append(computerName).append("/Carrowin/").append(programName);
    text += "</wsa:Address></wsa:EndpointReference></wsp:AppliesTo>";
    text += "<ns:Issuer><wsa:Address xmlns:wsa=\"" + wsa + "\">https://";
    text.append(issuerHost).append(kIssuerPath);
    text += "</wsa:Address></ns:Issuer>";
    text +=
        "<ns:RequestType>http://schemas.xmlsoap.org/ws/2005/02/trust/Validate "
        "</ns:RequestType>";
    text += "</ns:RequestSecurityToken></soapenv:Body></soapenv:Envelope>";
    return text;
}

std::string CreatePost(std::string_view text) {
    std::string bytes;
    // The input's size is enough: no sequence yields more bytes than it takes up, and a four-byte
    // one yields two.
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = NextCodePoint(text, i);
        if (code > 0xFFFF) {
            // Two UTF-16 units: the surrogates' low bytes.
            code -= 0x10000;
            // U+1F600 less 0x10000 is 0xF600; the units are D83D and DE00, so the bytes 3D and 00
            // are sent.
            bytes += static_cast<char>((0xD800 + (code >> 10)) & 0xFF);
            bytes += static_cast<char>((0xDC00 + (code & 0x3FF)) & 0xFF);
        } else {
            // Characters up to U+00FF keep their value, so C3 A9 becomes E9. Higher ones lose
            // their upper byte: U+20AC becomes AC.
            bytes += static_cast<char>(code & 0xFF);
        }
    }
    return bytes;
}

std::string TokenAttribute(std::string_view token, std::string_view marker) {
    // Checked up front so that a token without the marker gives "" whatever GetPiece makes of a
    // missing separator.
    if (token.find(marker) == std::string_view::npos) {
        return "";
    }
    const std::string after = GetPiece(token, marker, 2);
    // Cutting at the first closing tag before looking for the opening one keeps the values of
    // later attributes out of the result.
    const std::string value = GetPiece(after, "</saml:AttributeValue>", 1);
    return GetPiece(value, "<saml:AttributeValue>", 2);
}

std::string GetMyToken() {
    // Empties the stored text first, so an answer from an earlier request is not left there if
    // this one fails.
    SetTokenRequestText("");
    TTokenPost post;
    post.Endpoint = GetSTSServer();
    const std::string computer = GetLocalComputerName();
    const std::string program = ProgramFileName();
    post.Body =
        CreatePost(BuildTokenRequest(computer, program, ServiceSetting("IssuerHost", "localhost")));
    post.Header = "Content-Type: text/plain\n\r";
    post.TimeLimitSeconds = TimeLimitSetting();
    post.ClientCertificate =
        ReadRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "Certificate");
    post.PrivateKey = ReadRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "PrivateKey");
    post.CAFile = ReadRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "CAFile");
    TTokenTransport* transport = TokenTransport();
    // Without a transport the answer is empty, and the token and its identity values end up empty
    // too.
    const std::string answer = transport != nullptr ? transport->Post(post) : std::string();
    return StripLineBreaks(answer);
}

TZNVNerraToken::TZNVNerraToken() {
    // The request window: its creation stores the answer as the request's token text.
    SetTokenRequestText(GetMyToken());
    // The member takes its own copy, so emptying the shared text at the end leaves it intact. The
    // three values below are cut from that copy.
    FNerraTokenValue = TokenRequestText();
    FNerraADUPNValue = TokenAttribute(FNerraTokenValue, kUPNMarker);
    FNerraLogonNameValue = TokenAttribute(FNerraTokenValue, kSubjectIdMarker);
    FNerraSECIDValue = TokenAttribute(FNerraTokenValue, kSECIDMarker);
    SetTokenRequestText("");
}

void BindIdentity(TCarrowin& broker) {
    // Without a SECID there is nobody to bind, and no call is made.
    if (broker.NerraSECID().empty()) {
        return;
    }
    try {
        SetLiteral(broker, 0, broker.NerraSECID());
        SetLiteral(
            broker, 1,
            ReadRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "BindCredential"));
        // The third literal is set only when there is an ADUPN; the first two positions stay the
        // same either way.
        if (!broker.NerraADUPN().empty()) {
            SetLiteral(broker, 2, broker.NerraADUPN());
        }
        broker.SetRemoteProcedure("YQS IAM BIND USER");
        broker.Call();
    } catch (const std::exception&) {
        // The binding is a courtesy to the server; the sign-on stands either way.
    }
}

void InstallTokenSignOn() {
    SignOnHooks().RequestNerraToken = [](TCarrowin&) {
        TZNVNerraToken token;
        // The braces fill TNerraTokenValues by position, so this order has to follow its
        // declaration.
        return TNerraTokenValues{token.NerraToken(), token.NerraSECID(), token.NerraADUPN(),
                                 token.NerraLogonName()};
    };
    SignOnHooks().BindIdentity = BindIdentity;
}

}  // namespace kestrine
