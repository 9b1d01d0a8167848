#include "signon/token_sign_on.h"

#include <gtest/gtest.h>

#include <sstream>

#include "broker/registry.h"
#include "tests/signon/sign_on_fixture.h"

namespace kestrine::test {
namespace {

// A transport that records each post and answers with a set text.
class TRecordingTransport : public TTokenTransport {
  public:
    std::string Post(const TTokenPost& post) override {
        Posts.push_back(post);
        return Answer;
    }
    std::vector<TTokenPost> Posts;
    // Empty unless a test sets it, and an empty answer yields an empty token.
    std::string Answer;
};

class TokenSignOnTest : public SignOnTest {
  protected:
    TokenSignOnTest() {
        SetTokenTransport(&Transport);
        SetComputerNameSource([] { return std::string("ws1.clinic.example"); });
    }
    // The service gives a token with a SECID, which the server refuses.
    void RefuseATokenWithASecid() {
        InstallTokenSignOn();
        Transport.Answer =
            "<r><saml:Attribute Name=\"urn:zu:vrm:iam:secid\"><saml:AttributeValue>9"
            "</saml:AttributeValue></r>";
        Reply("YQS ESSO VALIDATE", {"0", "0", "0", ""});
    }
    TRecordingTransport Transport;
};

// Writes a machine-wide service setting. The client certificate and private key are read from the
// current user's key instead, so tests write those directly.
void SetService(const char* name, const std::string& value) {
    WriteRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, name, value);
}

TEST_F(TokenSignOnTest, EndpointIsTheFirstValueOfTheKeyElseTheDefault) {
    EXPECT_EQ(GetSTSServer(), "https://localhost:9301/STS/RequestSecurityToken");
    SetService("DefaultHost", "sts.clinic.example");
    EXPECT_EQ(GetSTSServer(), "https://sts.clinic.example:9301/STS/RequestSecurityToken");

    // An empty first value is no endpoint, whatever follows.
    WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Primary", "");
    // "Backup" sorts before "Primary" but is written after it, so the last check below can tell
    // listing order from name order.
    WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Backup", "https://b.example/sts");
    EXPECT_EQ(GetSTSServer(), "https://sts.clinic.example:9301/STS/RequestSecurityToken");

    // Two values: the one listed first counts, whatever the names.
    WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Primary", "https://a.example/sts");
    EXPECT_EQ(GetSTSServer(), "https://a.example/sts");
}

TEST_F(TokenSignOnTest, RequestIsOneLineWithTheNamespacesAndElementsInOrder) {
    SetService("IssuerHost", "issuer.clinic.example");
    SetService("TimeLimit", "7");
    WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "Certificate", "me.pem");
    WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "PrivateKey", "me.key");
    SetService("CAFile", "ca.pem");
    // The transport has no answer set, so the token is empty, yet the post is still made and
    // recorded.
    EXPECT_EQ(GetMyToken(), "");

    ASSERT_EQ(Transport.Posts.size(), 1u);
    const TTokenPost& post = Transport.Posts[0];
    // The body is compared as exact text, so attribute order, namespace placement and even the
    // blank after "Validate" count.
    const std::string expected =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ns=\"http://docs.oasis-open.org/ws-sx/ws-trust/200512\"><soapenv:Header/>"
        "<soapenv:Body><ns:RequestSecurityToken><ns:Base><wss:TLS "
        "xmlns:wss=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/></ns:Base><wsp:AppliesTo "
        "xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\"><wsa:EndpointReference "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><wsa:Address>"
        "https://ws1.clinic.example/Carrowin/" +
        ProgramFileName() +
        "</wsa:Address></wsa:EndpointReference></wsp:AppliesTo><ns:Issuer><wsa:Address "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
        "https://issuer.clinic.example/Issuer/smtoken/SAML2</wsa:Address></ns:Issuer>"
        "<ns:RequestType>http://schemas.xmlsoap.org/ws/2005/02/trust/Validate </ns:RequestType>"
        "</ns:RequestSecurityToken></soapenv:Body></soapenv:Envelope>";
    EXPECT_EQ(post.Body, expected);
    EXPECT_EQ(post.Header, "Content-Type: text/plain\n\r");
    EXPECT_EQ(post.Endpoint, "https://localhost:9301/STS/RequestSecurityToken");
    EXPECT_EQ(post.TimeLimitSeconds, 7);
    EXPECT_EQ(post.ClientCertificate, "me.pem");
    EXPECT_EQ(post.PrivateKey, "me.key");
    EXPECT_EQ(post.CAFile, "ca.pem");
    // The expected body takes its name from this same function, so a wrong name would match on
    // both sides; this check pins it.
    EXPECT_EQ(ProgramFileName(), "test_signon");
}

TEST_F(TokenSignOnTest, TimeLimitSettingFallsBackToThirtySeconds) {
    // Only a whole positive number counts: "12x" is not read as 12, and "0" and "-5" give 30 too.
    for (const char* text : {"", "0", "-5", "ten", "12x"}) {
        SCOPED_TRACE(text);
        SetService("TimeLimit", text);
        GetMyToken();
        // Posts pile up over the loop, so the newest one belongs to this text.
        EXPECT_EQ(Transport.Posts.back().TimeLimitSeconds, 30);
    }
}

TEST(ComputerName, CanonicalNameFromTheHostsFile) {
    const std::string hosts =
        "127.0.0.1 localhost\n"
        "# 10.0.0.9 ws1.old.example ws1\n"
        "10.0.0.5\tws1.clinic.example  WS1 ws1-alias # the workstation\n"
        "10.0.0.6 ws1.second.example ws1\n"
        "broken-line\n";
    const std::pair<std::string, std::string> cases[] = {
        {"ws1", "ws1.clinic.example"},
        {"ws1-alias", "ws1.clinic.example"},
        {"ws1.clinic.example", "ws1.clinic.example"},
        {"host.with.dots", "host.with.dots"},
        {"unlisted", "unlisted"},
        {"localhost", "localhost"},
    };
    for (const auto& [host, canonical] : cases) {
        SCOPED_TRACE(host);
        // Reading uses up the stream, so each case needs a fresh one.
        std::istringstream in(hosts);
        EXPECT_EQ(CanonicalHostName(host, in), canonical);
    }
}

TEST(TokenPost, OneBytePerCharacter) {
    // Latin-1 characters keep their byte; beyond, the low byte of each UTF-16 unit.
    EXPECT_EQ(CreatePost("ab\xC3\xA9"), "ab\xE9");
    EXPECT_EQ(CreatePost("\xE2\x82\xAC"), std::string("\xAC"));             // U+20AC
    // The length is given because the expected text ends in a zero byte, which would otherwise cut
    // it to one character.
    EXPECT_EQ(CreatePost("\xF0\x9F\x98\x80"), std::string("\x3D\x00", 2));  // D83D DE00
    EXPECT_EQ(CreatePost("\xFFx"), "\xFFx");  // not UTF-8: the byte as it stands
}

// A repeated attribute gives its first value, here a@x and not b@x. The name must match in full,
// so "upnx" does not count as "upn". The samples are fragments, so the search cannot rely on
// well-formed XML.
TEST(TokenAttribute, FirstValueAfterTheMarker) {
    const std::string upn = "<saml:Attribute Name=\"upn\">";
    const std::pair<std::string, std::string> cases[] = {
        {upn + "<saml:AttributeValue>a@x</saml:AttributeValue></saml:Attribute>" + upn +
             "<saml:AttributeValue>b@x</saml:AttributeValue>",
         "a@x"},
        {"<saml:Attribute Name=\"upnx\"><saml:AttributeValue>c</saml:AttributeValue>", ""},
        {"no attributes at all", ""},
        {"", ""},
    };
    for (const auto& [token, value] : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(TokenAttribute(token, kUPNMarker), value);
    }
}

TEST_F(TokenSignOnTest, TokenComponentTakesTheAnswerWithoutLineBreaks) {
    Transport.Answer =
        "<r>\r\n<saml:Attribute Name=\"upn\"><saml:AttributeValue>pat@x</saml:AttributeValue>\r\n"
        "<saml:Attribute Name=\"urn:oasis:names:tc:xspa:1.0:subject:subject-id\">"
        "<saml:AttributeValue>Pat</saml:AttributeValue>\n"
        "<saml:Attribute Name=\"urn:zu:vrm:iam:secid\"><saml:AttributeValue>77"
        "</saml:AttributeValue></r>\r\n";
    // Leftover request text is planted so that the check for an empty text below proves it was
    // cleared.
    SetTokenRequestText("left from before");
    TZNVNerraToken token;
    EXPECT_EQ(token.NerraToken().find_first_of("\r\n"), std::string::npos);
    // The line break between the two tags is dropped, not replaced by a blank.
    EXPECT_EQ(token.NerraToken().substr(0, 6), "<r><sa");
    EXPECT_EQ(token.NerraADUPN(), "pat@x");
    EXPECT_EQ(token.NerraLogonName(), "Pat");
    EXPECT_EQ(token.NerraSECID(), "77");
    EXPECT_EQ(TokenRequestText(), "");

    // Without a transport the component still constructs, with an empty token and empty
    // attributes.
    SetTokenTransport(nullptr);
    TZNVNerraToken none;
    EXPECT_EQ(none.NerraToken(), "");
    EXPECT_EQ(none.NerraSECID(), "");
}

// ---- identity binding -----------------------------------------------------------------------

TEST_F(TokenSignOnTest, BindingSendsSecidCredentialAndUpnWhenThereAreThey) {
    SetService("BindCredential", "AGREED-CREDENTIAL-20");
    struct Case {
        std::string SECID, ADUPN;
        std::vector<std::string> Sent;  // empty: no call
    };
    // The SECID decides whether a call is made at all. A missing UPN shortens the parameter list
    // to two instead of sending an empty third value.
    const Case cases[] = {
        {"SEC-1", "jane@x", {"SEC-1", "AGREED-CREDENTIAL-20", "jane@x"}},
        {"SEC-1", "", {"SEC-1", "AGREED-CREDENTIAL-20"}},
        {"", "jane@x", {}},
    };
    TCarrowin& broker = ConnectedBroker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SECID + "/" + c.ADUPN);
        // All cases share one connection, so earlier requests must go before counting.
        Sim->ClearRequests();
        broker.SetNerraSECID(c.SECID);
        broker.SetNerraADUPN(c.ADUPN);
        BindIdentity(broker);
        const std::vector<sim::SimRequest> sent = Requests("YQS IAM BIND USER");
        if (c.Sent.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        std::vector<std::string> values;
        for (const sim::SimParam& p : sent[0].Params) {
            EXPECT_EQ(p.Type, sim::kTypeLiteral);
            values.push_back(p.Value);
        }
        EXPECT_EQ(values, c.Sent);
    }
}

TEST_F(TokenSignOnTest, BindingFailureIsAbsorbed) {
    ReplySecurity("YQS IAM BIND USER", "No such option");
    TCarrowin& broker = ConnectedBroker();
    broker.SetNerraSECID("SEC-1");
    EXPECT_NO_THROW(BindIdentity(broker));
    // Shows that the call really was made and refused, so the silence is not due to a skipped
    // binding.
    EXPECT_EQ(Requests("YQS IAM BIND USER").size(), 1u);
    EXPECT_TRUE(broker.Connected());
    EXPECT_TRUE(Ui.Messages.empty());
}

// ---- in the sign-on step --------------------------------------------------------------------

TEST_F(TokenSignOnTest, NoAnswerGoesOnToTheWindow) {
    // The empty answer leaves no token, so neither validation nor binding is sent and the sign-on
    // window is shown once.
    InstallTokenSignOn();
    TCarrowin& broker = NewBroker();
    EXPECT_THROW(broker.SetConnected(true), EBrokerError);
    EXPECT_EQ(Transport.Posts.size(), 1u);
    EXPECT_EQ(Ui.SignonWindowsShown, 1);
    EXPECT_TRUE(Requests("YQS ESSO VALIDATE").empty());
    EXPECT_TRUE(Requests("YQS IAM BIND USER").empty());
}

TEST_F(TokenSignOnTest, ProductionAccountIsNotBound) {
    RefuseATokenWithASecid();
    Ui.SignonScript = [](TScriptedSignonUserInterface::TScriptedSignonWindow& w,
                         TSignonWindowActions& actions) {
        w.Access = "ACC1";
        w.Verify = "VER1!";
        actions.btnOkClick();
    };
    for (const char* production : {"1", "0"}) {
        SCOPED_TRACE(production);
        Sim->ClearRequests();
        Reply("YQS SIGNON SETUP", {"ORVANE-TEST", "VOL1", "UCI1", "", "", "0", "D", production});
        TCarrowin& broker = NewBroker();
        broker.SetConnected(true);
        ASSERT_TRUE(broker.Connected());
        EXPECT_EQ(Requests("YQS IAM BIND USER").size(), production[0] == '1' ? 0u : 1u);
    }
}

// A refused token and a window that signs nobody on: the connection closes without binding.
TEST_F(TokenSignOnTest, NoBindingWithoutAWindowSignOn) {
    RefuseATokenWithASecid();
    using Window = TScriptedSignonUserInterface::TScriptedSignonWindow;
    const struct {
        const char* Name;
        std::function<void(Window&, TSignonWindowActions&)> Script;
        std::vector<std::string> AVReply;
    } cases[] = {
        {"cancelled",
         [](Window&, TSignonWindowActions& actions) { actions.btnCancelClick(); },
         {"1"}},
        {"codes refused, then cancelled",
         [](Window& w, TSignonWindowActions& actions) {
             w.Access = "ACC1";
             w.Verify = "WRONG";
             actions.btnOkClick();
             if (!w.Closed) {
                 actions.btnCancelClick();
             }
         },
         {"0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim->ClearRequests();
        Reply("YQS AV CODE", c.AVReply);
        Ui.SignonScript = c.Script;
        TCarrowin& broker = NewBroker();
        EXPECT_THROW(broker.SetConnected(true), EBrokerError);
        EXPECT_EQ(Requests("YQS ESSO VALIDATE").size(), 1u);
        EXPECT_EQ(Requests("#BYE#").size(), 1u);
        EXPECT_TRUE(Requests("YQS IAM BIND USER").empty());
    }
}

}  // namespace
}  // namespace kestrine::test
