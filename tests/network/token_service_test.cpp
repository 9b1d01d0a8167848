// Token sign-on over real TLS on loopback: the broker's Qt transport against the simulator's token
// service, with certificates made for the test run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "broker/registry.h"
#include "signon/network/qt_token_transport.h"
#include "signon/sign_on.h"
#include "signon/token_sign_on.h"
#include "sim/demo_certificates.h"
#include "sim/demo_data.h"
#include "sim/token_service.h"
#include "tests/broker/sim_broker_fixture.h"
#include "tests/signon/scripted_signon_ui.h"

namespace kestrine::test {
namespace {

using Window = TScriptedSignonUserInterface::TScriptedSignonWindow;

// Every tag is closed, so this page parses as XML. A refusal of it therefore rests on its type or
// its html root, not on broken markup.
constexpr const char* kSignInPage = "<html><body><p>Sign in</p></body></html>";

// Two authorities for the whole run: ours, which the service trusts, and a stranger's.
const sim::DemoAuthority& Authority() {
    // Built at the first call and kept for the whole run. The certificate authority the service is
    // given and the client certificates issued later must come from this one object, or they would
    // not chain to each other.
    static const sim::DemoAuthority authority("Test token CA");
    return authority;
}
const sim::DemoAuthority& Stranger() {
    // Its certificate for user 101 carries the same number and name as the good one and differs in
    // the signer, so the signer is what gets it refused.
    static const sim::DemoAuthority authority("Stranger CA");
    return authority;
}

// Records what the broker hands to the transport, then sends it for real.
class TRecordingQtTransport : public TQtTokenTransport {
  public:
    std::string Post(const TTokenPost& post) override {
        // Stored before the send, so a post whose sending throws is still on record.
        Posts.push_back(post);
        return TQtTokenTransport::Post(post);
    }
    std::vector<TTokenPost> Posts;
};

// Each test starts with a running TLS service and registry settings that let user 101 sign on. A
// test then spoils one setting or changes the service's answer, makes a broker and connects. The
// request goes through Transport to Service, and the token from the answer goes on to the
// simulated server as the parameter of YQS ESSO VALIDATE. Tests can thus check the same sign-on at
// three places: Transport.Posts, Service->Requests() and Requests().
class TokenServiceTest : public SimBrokerTestWith<TScriptedSignonUserInterface> {
  protected:
    TokenServiceTest() {
        sim::SeedDemoData(Sim->Users());
        InstallSignOn();
        InstallTokenSignOn();
        // Members are constructed before this body runs, so the address of Transport is already
        // good although it is declared further down.
        SetTokenTransport(&Transport);
        // A fixed name keeps the posted address independent of the machine running the test; the
        // first test looks for it in the request body.
        SetComputerNameSource([] { return std::string("ws1.clinic.example"); });

        sim::TokenServiceOptions options;
        options.Server = Authority().IssueServer({"127.0.0.1"});
        options.ClientAuthorityPem = Authority().CertificatePem();
        options.ReadTimeoutMs = 5000;
        Service = std::make_unique<sim::TokenService>(Sim.Server(), options);
        // The port is known only once the service has started, so Endpoint has to be written after
        // this.
        const int port = Service->Start();
        // The same text is written to the broker's BindCredential setting below. If the two
        // differ, the binding test no longer finds its credential accepted.
        Sim->Tokens().SetBindCredential("AGREED-CREDENTIAL-20");

        const sim::PemCredential pat = Authority().IssueClient(101, "Pat Plain");
        WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Endpoint",
                            "https://127.0.0.1:" + std::to_string(port) + kSTSPath);
        SetServiceSetting("CAFile", File("ca.pem", Authority().CertificatePem()));
        SetServiceSetting("BindCredential", "AGREED-CREDENTIAL-20");
        UseClient(pat);
    }
    // The body runs before the base class is destroyed, so the service stops while the simulated
    // server it was given still exists.
    ~TokenServiceTest() override { Service->Stop(); }

    std::string File(const std::string& name, const std::string& text) {
        // A second call with the same name yields the same path, so UseClient can switch users by
        // replacing the contents of user.pem and user.key.
        const std::string path = (Settings.Folder() / name).string();
        sim::WritePrivateFile(path, text);
        return path;
    }
    void SetServiceSetting(const char* name, const std::string& value) {
        WriteRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, name, value);
    }
    // Writes certificate and key together, since TLS needs the private key that belongs to the
    // certificate presented.
    void UseClient(const sim::PemCredential& client) {
        WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "Certificate",
                            File("user.pem", client.Certificate));
        WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "PrivateKey",
                            File("user.key", client.PrivateKey));
    }

    // The token the broker sent for validation, from its pieces.
    std::string SentToken(std::size_t n = 0) {
        // The checked at() throws when there were fewer than n + 1 validation calls, which fails
        // the test instead of reading past the end.
        const sim::SimRequest request = Requests("YQS ESSO VALIDATE").at(n);
        std::string token;
        for (const auto& [subscript, piece] : request.Params.at(0).Mult) {
            token += piece;
        }
        return token;
    }

    TRecordingQtTransport Transport;
    std::unique_ptr<sim::TokenService> Service;
};

// No window script is set, so the sign-on has to come from the certificate and token alone.
TEST_F(TokenServiceTest, TokenSignsOnWithoutAnyWindow) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected()) << broker.CarrowinError();
    EXPECT_EQ(Ui.SignonWindowsShown, 0);
    EXPECT_EQ(Ui.NotificationsShown, 1);
    EXPECT_EQ(broker.User().Name(), "PLAIN,PAT");
    EXPECT_EQ(broker.LogIn().Mode(), lmNerra);
    EXPECT_EQ(broker.NerraADUPN(), "pat.plain@demo.orvane.example");
    EXPECT_EQ(broker.NerraLogonName(), "Pat Plain");
    EXPECT_EQ(broker.NerraSECID(), "1000000101");
    EXPECT_EQ(broker.NerraToken(), "");  // emptied once connected
    EXPECT_EQ(Service->TokensIssued(), 1);
    EXPECT_TRUE(Requests("YQS IAM BIND USER").empty());

    // The service got the broker's bytes exactly, as a POST of text.
    ASSERT_EQ(Transport.Posts.size(), 1u);
    const std::vector<sim::TokenService::Received> received = Service->Requests();
    ASSERT_EQ(received.size(), 1u);
    // Compares the body recorded ahead of Qt with the one read off the wire, so any re-encoding or
    // trimming in between would show.
    EXPECT_EQ(received[0].Body, Transport.Posts[0].Body);
    EXPECT_NE(received[0].Body.find("<wsa:Address>https://ws1.clinic.example/Carrowin/"
                                    "test_network</wsa:Address>"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(received[0].Head.rfind("POST /STS/RequestSecurityToken HTTP/1.1\r\n", 0), 0u);
    // The line breaks on both sides make the whole header line match, so an added charset would
    // fail here.
    EXPECT_NE(received[0].Head.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);

    // The token went back in pieces of 200 characters, without the answer's line breaks.
    const sim::SimParam param = Requests("YQS ESSO VALIDATE").at(0).Params.at(0);
    EXPECT_EQ(param.Type, sim::kTypeGlobal);
    const std::string token = SentToken();
    // More than 400 characters means at least three pieces, so full pieces as well as the last one
    // are covered.
    ASSERT_GT(token.size(), 400u);
    // Division rounded up: 401 characters give 600 / 200 = 3 pieces, while 400 give 599 / 200 = 2.
    ASSERT_EQ(param.Mult.size(), (token.size() + 199) / 200);
    for (std::size_t i = 0; i < param.Mult.size(); ++i) {
        // Subscripts count up from "0" without gaps, and the order of the pieces is the order of
        // the text. The last piece may be short, as substr stops at the end of the token.
        EXPECT_EQ(param.Mult[i].first, std::to_string(i));
        EXPECT_EQ(param.Mult[i].second, token.substr(i * 200, 200));
    }
    EXPECT_EQ(token.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(token.rfind("<?xml", 0), 0u);

    // The server takes each token once.
    broker.SetRemoteProcedure("YQS ESSO VALIDATE");
    broker.Param()[0].SetPType(TParamType::global);
    // Sends the very pieces that signed on above, so the "0" answer is due to the reuse and not to
    // a changed token.
    for (const auto& [subscript, piece] : param.Mult) {
        broker.Param()[0].Mult()[subscript] = piece;
    }
    broker.Call();
    EXPECT_EQ(broker.Results().at(0), "0");
}

// Every case breaks one thing, connects and expects the ordinary window. That window has no script
// here and ends as cancelled, which is where the error text checked below comes from.
TEST_F(TokenServiceTest, FailuresFallBackToTheSignOnWindow) {
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        bool ReachesService;  // the request got through TLS
    };
    const Case cases[] = {
        {"no client certificate",
         [this] {
             WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "Certificate", "");
         },
         false},
        {"client certificate of another authority",
         [this] { UseClient(Stranger().IssueClient(101, "Pat Plain")); }, false},
        {"server not trusted", [this] { SetServiceSetting("CAFile", ""); }, false},
        {"HTML answer", [this] { Service->SetAnswer(sim::TokenService::Answer::Html); }, true},
        {"well-formed HTML answer", [this] { Service->SetCustomAnswer("text/html", kSignInPage); },
         true},
        {"well-formed HTML answer typed as XML",
         [this] { Service->SetCustomAnswer("text/xml", kSignInPage); }, true},
        {"error status", [this] { Service->SetAnswer(sim::TokenService::Answer::ErrorStatus); },
         true},
        {"stalled server",
         [this] {
             // No answer will come, so the lowered TimeLimit has to end the wait; the 20 second
             // bound below catches a broker that hangs.
             Service->SetAnswer(sim::TokenService::Answer::Stall);
             SetServiceSetting("TimeLimit", "1");
         },
         true},
        {"certificate naming no user",
         [this] { UseClient(Authority().IssueClient(999, "Nobody")); }, true},
    };
    int windows = 0;
    // Whatever a case changed is written back at the end of its pass, so the cases do not depend
    // on their order. A new case that touches another setting must restore that one too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The service collects requests over all cases, so each pass compares against the count it
        // started with.
        const std::size_t before = Service->Requests().size();
        c.Arrange();
        TCarrowin& broker = NewBroker();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(broker.SetConnected(true), EBrokerError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // Ui is shared by all passes and keeps counting: the third case expects three windows in
        // total.
        EXPECT_EQ(Ui.SignonWindowsShown, ++windows);
        EXPECT_EQ(broker.LogIn().ErrorText(), "User Cancelled Login Process");
        EXPECT_EQ(broker.NerraSECID(), "");
        EXPECT_EQ(Service->Requests().size(), before + (c.ReachesService ? 1 : 0));
        EXPECT_TRUE(Requests("YQS ESSO VALIDATE").empty());
        // A cancelled window signs nobody on, so there is no user to bind an identity to.
        EXPECT_TRUE(Requests("YQS IAM BIND USER").empty());
        // Back to the working set-up for the next case.
        Service->SetAnswer(sim::TokenService::Answer::Token);
        SetServiceSetting("TimeLimit", "");
        WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Endpoint",
                            "https://127.0.0.1:" + std::to_string(Service->Port()) + kSTSPath);
        SetServiceSetting("CAFile", File("ca.pem", Authority().CertificatePem()));
        UseClient(Authority().IssueClient(101, "Pat Plain"));
    }
    // Holds even for the cases that reach the service, including the well-signed certificate for
    // number 999, which gets no token.
    EXPECT_EQ(Service->TokensIssued(), 0);
}

TEST_F(TokenServiceTest, TokenIsNeverAskedForWithoutTls) {
    // A plain listener: the request must not even connect to it.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system pick a free one at bind; getsockname then reads
    // the chosen port back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Once listening, the system completes connections by itself without accept, so an attempt by
    // the broker would be left waiting in the queue.
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Only the scheme and port differ from the working set-up, so a refusal can be put down to
    // http.
    WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Endpoint",
                        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kSTSPath);

    TCarrowin& broker = NewBroker();
    EXPECT_THROW(broker.SetConnected(true), EBrokerError);
    EXPECT_EQ(Ui.SignonWindowsShown, 1);
    pollfd pending{listener, POLLIN, 0};
    // With a timeout of 0 poll returns at once. POLLIN on a listening socket means a connection is
    // waiting, so 0 shows that nobody tried.
    EXPECT_EQ(poll(&pending, 1, 0), 0);
    close(listener);
}

TEST_F(TokenServiceTest, RefusedTokenShowsTheWindowThenBindsTheIdentity) {
    Sim->Tokens().SetLifetime(std::chrono::seconds(0));  // every token expired when validated
    // Must be set before connecting, since the window opens inside SetConnected and is cancelled
    // when it has no script.
    Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
        w.Access = "DEMO1PAT";
        w.Verify = "PATVERIFY1";
        actions.btnOkClick();
    };
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected()) << broker.CarrowinError();
    EXPECT_EQ(Ui.SignonWindowsShown, 1);
    EXPECT_EQ(Ui.NotificationsShown, 0);
    // One call only: a refused token is not sent a second time.
    EXPECT_EQ(Requests("YQS ESSO VALIDATE").size(), 1u);
    EXPECT_EQ(broker.User().Name(), "PLAIN,PAT");

    const std::vector<sim::SimTokenLedger::Binding> bindings = Sim->Tokens().Bindings();
    // The identity from the refused token is not lost. After the sign-on by codes it is bound to
    // user 101, the number the client certificate was issued for.
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].DUZ, 101);
    EXPECT_EQ(bindings[0].SECID, "1000000101");
    EXPECT_EQ(bindings[0].ADUPN, "pat.plain@demo.orvane.example");
    EXPECT_TRUE(bindings[0].CredentialAccepted);
}

TEST_F(TokenServiceTest, TokenWithoutAContentTypeCounts) {
    // The same rule as the row with an empty type in the TokenAnswer test, here through the real
    // transport.
    Service->SetAnswer(sim::TokenService::Answer::TokenUntyped);
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected()) << broker.CarrowinError();
    EXPECT_EQ(Ui.SignonWindowsShown, 0);
    EXPECT_EQ(broker.LogIn().Mode(), lmNerra);
}

// Type and body must both pass. The type is compared without regard to case, may carry parameters
// after a semicolon and may end in +XML. The body must be well formed and its root must not be
// html, in capitals or behind a namespace prefix either.
TEST(TokenAnswer, OnlyAnXmlDocumentOfAnXmlTypeOrNoneCounts) {
    const char* const token = "<?xml version=\"1.0\"?><saml2:Assertion xmlns:saml2=\"urn:a\"/>";
    const struct {
        const char* Type;
        const char* Body;
        bool Counts;
    } cases[] = {
        {"text/xml; charset=utf-8", token, true},
        {"application/xml", token, true},
        {"Application/SOAP+XML", token, true},
        {"", token, true},
        {"text/html", token, false},
        {"text/plain", token, false},
        {"text/xml", kSignInPage, false},
        {"", "<HTML><body/></HTML>", false},
        {"", "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"/>", false},
        {"text/xml", "<a><b></a>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + c.Body);
        EXPECT_EQ(IsTokenAnswer(c.Type, c.Body), c.Counts);
    }
}

// Only the form counts here, not the root's name. One root element is required, so two side by
// side fail, as does a page with unclosed meta and br tags; a line break after the root does no
// harm.
TEST(XmlDocument, OnlyWellFormedXmlCounts) {
    const std::pair<const char*, bool> cases[] = {
        {"<?xml version=\"1.0\"?><a><b/></a>", true},
        {"<a>text</a>\r\n", true},
        {"<!DOCTYPE html><html><head><meta charset=utf-8></head><body><br></body></html>", false},
        {"<a><b></a>", false},
        {"plain text", false},
        {"", false},
        {"<a/><b/>", false},
    };
    for (const auto& [text, xml] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IsXmlDocument(text), xml);
    }
}

}  // namespace
}  // namespace kestrine::test
