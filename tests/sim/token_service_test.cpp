// The simulator's token service and token ledger.
#include "sim/token_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "sim/demo_data.h"
#include "sim/token_ledger.h"
#include "sim/user_store.h"
#include "tests/support/sim_running.h"
#include "tests/support/tls_client.h"

namespace kestrine::test {
namespace {

using Ledger = sim::SimTokenLedger;

// Redeem gives the user's number, or 0 for a refusal. The two refused tries come before the good
// one on purpose: a wrong kind or one extra space must neither match nor use up the token.
TEST(TokenLedger, EachTokenSignsOnItsUserOnceWithinItsLifetime) {
    Ledger ledger;
    ledger.Remember(Ledger::Kind::Saml, "<token/>", 101);
    EXPECT_EQ(ledger.Redeem(Ledger::Kind::AppHandle, "<token/>"), 0);  // not a handle
    EXPECT_EQ(ledger.Redeem(Ledger::Kind::Saml, "<token/> "), 0);
    EXPECT_EQ(ledger.Redeem(Ledger::Kind::Saml, "<token/>"), 101);
    EXPECT_EQ(ledger.Redeem(Ledger::Kind::Saml, "<token/>"), 0);  // used up

    const std::string handle = ledger.NewHandle(102);
    EXPECT_EQ(handle.size(), 32u);
    // Asking for a second handle for the same user must give a different one and leave the first
    // valid, as the next line shows.
    EXPECT_NE(ledger.NewHandle(102), handle);
    EXPECT_EQ(ledger.Redeem(Ledger::Kind::AppHandle, handle), 102);

    // With a lifetime of zero the token has expired by the time it is redeemed, so the test needs
    // no sleep.
    ledger.SetLifetime(std::chrono::seconds(0));
    ledger.Remember(Ledger::Kind::Saml, "<late/>", 101);
    EXPECT_EQ(ledger.Redeem(Ledger::Kind::Saml, "<late/>"), 0);
}

TEST(TokenLedger, BindingsAreRecordedWithWhetherTheCredentialWasAgreed) {
    Ledger ledger;
    // The empty credential would equal an unset one in a plain comparison, so this case has to be
    // refused explicitly.
    EXPECT_FALSE(ledger.RecordBinding(101, "S1", "", "a@x"));  // none agreed: none accepted
    ledger.SetBindCredential("AGREED-CREDENTIAL-20");
    // One character short of the agreed value: a matching beginning is not enough.
    EXPECT_FALSE(ledger.RecordBinding(101, "S1", "AGREED-CREDENTIAL-2", "a@x"));
    EXPECT_TRUE(ledger.RecordBinding(101, "S1", "AGREED-CREDENTIAL-20", ""));
    const std::vector<Ledger::Binding> bindings = ledger.Bindings();
    // Refused attempts are recorded too, in the order of the calls, so the accepted one is at
    // index 2.
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[2].SECID, "S1");
    EXPECT_EQ(bindings[2].ADUPN, "");
    EXPECT_TRUE(bindings[2].CredentialAccepted);
    EXPECT_FALSE(bindings[1].CredentialAccepted);
}

TEST(TokenIdentity, NamesFromTheUser) {
    sim::SimUser user;
    user.DUZ = 7;
    user.Name = "O'NEIL-SMITH,ANNE MARIE";
    user.StandardName = "Anne <Marie> O'Neil & Smith";
    const sim::SimIdentity identity = sim::IdentityOf(user, "Clinic.Example");
    // The part after the comma comes first and loses its space, giving "annemarie"; the part
    // before it loses apostrophe and hyphen, giving "oneilsmith". Everything is in lower case, the
    // domain included.
    EXPECT_EQ(identity.UPN, "annemarie.oneilsmith@clinic.example");
    EXPECT_EQ(identity.SubjectId, user.StandardName);
    // For DUZ 7 the id has ten digits: a 1, eight zeros and the 7.
    EXPECT_EQ(identity.SECID, "1000000007");

    const std::string answer = sim::TokenAnswer(identity, "issuer.example");
    // The identity holds the name as it was entered, and escaping happens only when the answer is
    // written. Unescaped, the < and & in this name would break the XML.
    EXPECT_NE(answer.find("<saml:AttributeValue>Anne &lt;Marie&gt; O&apos;Neil &amp; Smith"
                          "</saml:AttributeValue>"),
              std::string::npos);
    EXPECT_NE(answer.find("<saml:Attribute Name=\"upn\"><saml:AttributeValue>"
                          "annemarie.oneilsmith@clinic.example</saml:AttributeValue>"),
              std::string::npos);
    EXPECT_NE(answer.find("<saml:Issuer>https://issuer.example/Issuer/smtoken/SAML2"),
              std::string::npos);
}

// A token service over a simulator with the demo users, short read limits and fresh
// certificates.
class TokenServiceSim : public ::testing::Test {
  protected:
    TokenServiceSim() : Authority("Test CA") {
        sim::SeedDemoData(Sim->Users());
        sim::TokenServiceOptions options;
        options.Server = Authority.IssueServer({"127.0.0.1"});
        options.ClientAuthorityPem = Authority.CertificatePem();
        // Short, so that the tests with silent or unfinished peers end quickly; they allow up to
        // three seconds.
        options.ReadTimeoutMs = 300;
        Service = std::make_unique<sim::TokenService>(Sim.Server(), options);
        Port = Service->Start();
        Pat = Authority.IssueClient(101, "Pat Plain");
    }

    // The request is raw HTTP text, head included, so tests can also send malformed ones.
    std::string Exchange(const std::string& request, const sim::PemCredential* client) {
        return TlsExchange(Port, Authority.CertificatePem(), client, request);
    }

    // Members are built in this order and destroyed in reverse, so Service, which is built on
    // Sim's server, goes before Sim does.
    sim::DemoAuthority Authority;
    RunningSim Sim;
    std::unique_ptr<sim::TokenService> Service;
    int Port = 0;
    sim::PemCredential Pat;
};

TEST_F(TokenServiceSim, AnswersTheUserOfTheCertificateAndRemembersTheToken) {
    const std::string reply = Exchange(HttpPost("/STS/RequestSecurityToken", "<x/>"), &Pat);
    ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    // The body starts after the blank line, four characters past the start of the marker.
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_NE(body.find("pat.plain@demo.orvane.example"), std::string::npos);
    std::string token;
    // The ledger remembers the token without line breaks, so they are removed before redeeming.
    // The body as received is tried first and refused, which must leave the real token usable.
    for (char c : body) {
        if (c != '\r' && c != '\n') {
            token += c;
        }
    }
    EXPECT_EQ(Sim->Tokens().Redeem(Ledger::Kind::Saml, body), 0);  // with its line breaks: not it
    EXPECT_EQ(Sim->Tokens().Redeem(Ledger::Kind::Saml, token), 101);
    ASSERT_EQ(Service->Requests().size(), 1u);
    EXPECT_EQ(Service->Requests()[0].Body, "<x/>");
}

// What came in is kept only as far as asked for: the newest few, or none at all.
TEST_F(TokenServiceSim, OnlyTheNewestRequestsAreKept) {
    constexpr int kSent = 6;
    // Zero has to mean none, not unlimited; four is fewer than the six sent, so older requests
    // must drop out.
    for (const std::size_t kept : {std::size_t{0}, std::size_t{4}}) {
        SCOPED_TRACE(kept);
        sim::TokenServiceOptions options;
        options.Server = Authority.IssueServer({"127.0.0.1"});
        options.ClientAuthorityPem = Authority.CertificatePem();
        options.KeptRequests = kept;
        // A second service on the same simulator, with its own port, count and list of requests,
        // apart from the fixture's.
        sim::TokenService service(Sim.Server(), options);
        const int port = service.Start();
        for (int i = 0; i < kSent; ++i) {
            // The number stands at the front so that a kept request can be recognised by its first
            // characters. At over 200,000 bytes, a body spans many TLS records.
            const std::string body =
                "<r n=\"" + std::to_string(i) + "\">" + std::string(200'000, 'x') + "</r>";
            const std::string reply = TlsExchange(port, Authority.CertificatePem(), &Pat,
                                                  HttpPost("/STS/RequestSecurityToken", body));
            ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
        }
        // The count covers all six, however few are kept.
        EXPECT_EQ(service.TokensIssued(), kSent);
        const std::vector<sim::TokenService::Received> requests = service.Requests();
        ASSERT_EQ(requests.size(), kept);
        for (std::size_t i = 0; i < kept; ++i) {
            // The kept ones are listed oldest first: with 6 sent and 4 kept, index 0 holds number
            // 2 and index 3 holds number 5.
            const std::string start = "<r n=\"" + std::to_string(kSent - kept + i) + "\">";
            EXPECT_EQ(requests[i].Body.substr(0, start.size()), start);
        }
    }
}

TEST_F(TokenServiceSim, RequestsOutsideTheLimitsGetNoToken) {
    // Each request is paired with the start of its expected reply; an empty string stands for no
    // reply at all.
    const std::pair<std::string, std::string> cases[] = {
        {HttpPost("/STS/Other", "<x/>"), "HTTP/1.1 404 "},
        {"GET /STS/RequestSecurityToken HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 "},
        // Too large, not said, or more than said: dropped without an answer.
        {"POST /STS/RequestSecurityToken HTTP/1.1\r\nContent-Length: 9999999\r\n\r\n", ""},
        {"POST /STS/RequestSecurityToken HTTP/1.1\r\n\r\n<x/>", ""},
        {"POST /STS/RequestSecurityToken HTTP/1.1\r\nContent-Length: 1\r\n\r\n<x/>", ""},
        {"POST /STS/RequestSecurityToken HTTP/1.1\r\nX: " + std::string(20000, 'a'), ""},
        // Half a request: the service stops waiting.
        {"POST /STS/RequestSecurityToken HTTP/1.1\r\nContent-Length: 10\r\n\r\n<x", ""},
    };
    for (const auto& [request, answer] : cases) {
        SCOPED_TRACE(request.substr(0, 60));
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = Exchange(request, &Pat);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(reply.substr(0, answer.size()), answer);
        // The prefix check above holds for any reply when the expected text is empty, so silence
        // needs a check of its own.
        if (answer.empty()) {
            EXPECT_EQ(reply, "");
        }
    }
    EXPECT_EQ(Service->TokensIssued(), 0);
}

TEST_F(TokenServiceSim, SilentPeerIsDroppedAndStopEndsStalledAnswers) {
    // A plain TCP connection that never begins a TLS handshake, so the time limit has to cover
    // that stage too.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    pollfd closed{fd, POLLIN, 0};
    // poll also reports end of file as readable. The read that follows tells the two apart: 0
    // bytes means the peer closed, not that it sent something.
    EXPECT_EQ(poll(&closed, 1, 3000), 1);  // the service hung up on a peer that says nothing
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0);
    close(fd);

    Service->SetAnswer(sim::TokenService::Answer::Stall);
    // The exchange blocks while the answer is stalled, so it runs on a thread of its own.
    std::thread stalled([&] { Exchange(HttpPost("/STS/RequestSecurityToken", "<x/>"), &Pat); });
    // Stop must not be called before the request has been received; otherwise it would meet an
    // idle service and prove nothing about stalled answers.
    while (Service->Requests().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto start = std::chrono::steady_clock::now();
    Service->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The thread uses the fixture's members and must end before they go. Destroying a std::thread
    // that was not joined would also terminate the program.
    stalled.join();
}

}  // namespace
}  // namespace kestrine::test
