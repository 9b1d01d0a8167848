#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace kestrine {

class TCarrowin;

// Where the token service is and how to reach it. The endpoint is the data of the first value of
// the local-machine key "Software\Orvane\Common\IAM"; the rest are settings of this program:
//   local machine "Software\Orvane\Common\IAMService": DefaultHost (the endpoint's host when the
//     IAM key names none; "localhost"), IssuerHost ("localhost"), TimeLimit (seconds, 30),
//     CAFile (a PEM file trusted besides the system's store), BindCredential (the application
//     credential of the identity binding, agreed with the server; no built-in value)
//   current user "Software\Orvane\Common\IAMClient": Certificate and PrivateKey (PEM files
//     that identify the user to the token service)
inline constexpr const char* kIAMKey = "Software\\Orvane\\Common\\IAM";
inline constexpr const char* kIAMServiceKey = "Software\\Orvane\\Common\\IAMService";
inline constexpr const char* kIAMClientKey = "Software\\Orvane\\Common\\IAMClient";
inline constexpr int kDefaultSTSPort = 9301;
inline constexpr const char* kSTSPath = "/STS/RequestSecurityToken";
inline constexpr const char* kIssuerPath = "/Issuer/smtoken/SAML2";
inline constexpr int kDefaultTokenTimeLimit = 30;

// The attribute markers of the identity values in a token.
inline constexpr const char* kUPNMarker = "<saml:Attribute Name=\"upn\"";
inline constexpr const char* kSubjectIdMarker = "urn:oasis:names:tc:xspa:1.0:subject:subject-id";
inline constexpr const char* kSECIDMarker = "urn:zu:vrm:iam:secid";

// One post of the token request, as the transport is to send it.
struct TTokenPost {
    std::string Endpoint;
    // One byte per character of the request text.
    std::string Body;
    // "Name: value" header lines.
    std::string Header;
    int TimeLimitSeconds = kDefaultTokenTimeLimit;
    // PEM files; empty when not configured.
    std::string ClientCertificate;
    std::string PrivateKey;
    std::string CAFile;
};

// Sends the token request over HTTPS. The answer counts only when the server was verified, it
// answered with a success status within the time limit, its content type is XML or absent and
// it is a well-formed XML document whose root is not "html": then its source text; in every
// other case "". The program installs one; without
// one there is no token.
class TTokenTransport {
  public:
    virtual ~TTokenTransport() = default;
    virtual std::string Post(const TTokenPost& post) = 0;
};

// The process-wide transport (not owned; nullptr when none).
TTokenTransport* TokenTransport();
void SetTokenTransport(TTokenTransport* transport);

// The token text of the current request (emptied at the start of every request and once a
// token component has taken it).
const std::string& TokenRequestText();
void SetTokenRequestText(std::string text);

// The endpoint: the first value's data of the IAM key, else https://DefaultHost:9301/STS/...
std::string GetSTSServer();
// The computer's fully qualified DNS name; "" when it cannot be read. Taken from the host name
// and the hosts file, never from the name service, so reading it never leaves the machine.
std::string GetLocalComputerName();
// The canonical name of host in a hosts file: the first name of the first line that lists it;
// host itself when it holds a dot or no line lists it.
std::string CanonicalHostName(const std::string& host, std::istream& hosts);
// Tests give the computer a name of their own (nullptr goes back to the system's).
void SetComputerNameSource(std::function<std::string()> source);
// The running program's file name without its folder.
std::string ProgramFileName();

// The WS-Trust request, one line.
std::string BuildTokenRequest(std::string_view computerName, std::string_view programName,
                              std::string_view issuerHost);
// One byte per character of text (the low byte of each UTF-16 unit).
std::string CreatePost(std::string_view text);
// The text of the first attribute value after marker; "" without the marker.
std::string TokenAttribute(std::string_view token, std::string_view marker);

// The whole request: the answer without line breaks, or "".
std::string GetMyToken();

// The token service's token and the identity values taken from it, obtained on creation.
class TZNVNerraToken {
  public:
    TZNVNerraToken();
    TZNVNerraToken(const TZNVNerraToken&) = delete;
    TZNVNerraToken& operator=(const TZNVNerraToken&) = delete;

    const std::string& NerraToken() const { return FNerraTokenValue; }
    const std::string& NerraADUPN() const { return FNerraADUPNValue; }
    const std::string& NerraLogonName() const { return FNerraLogonNameValue; }
    const std::string& NerraSECID() const { return FNerraSECIDValue; }

  private:
    std::string FNerraTokenValue;
    std::string FNerraADUPNValue;
    std::string FNerraLogonNameValue;
    std::string FNerraSECIDValue;
};

// "YQS IAM BIND USER" with the SECID, the application credential and the ADUPN, when the broker
// holds a SECID. Reports nothing; every error is absorbed.
void BindIdentity(TCarrowin& broker);

// Makes the sign-on ask the token service and bind the identity.
void InstallTokenSignOn();

}  // namespace kestrine
