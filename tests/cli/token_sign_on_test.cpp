// kestrine-cli signing on with a token of the simulator's token service, over TLS on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "broker/registry.h"
#include "signon/token_sign_on.h"
#include "sim/demo_certificates.h"
#include "sim/token_service.h"
#include "tests/cli/cli_fixture.h"

namespace kestrine::cli::test {
namespace {

// Signs kestrine-cli on with a client certificate in place of codes: the token service issues a
// token over TLS, and the simulated server validates it. The constructor starts that service
// beside the fixture's simulator and writes its address, trust file, credential and client
// certificate to the registry, where the runs find them. Both tests go through Run and then read
// the simulator's recorded requests to see how far the sign-on came. ExpectNoSecret compares the
// output with those same requests, so it has to follow a run and its requests must not have been
// cleared.
class CliTokenSignOn : public CliTest {
  protected:
    // With both codes unset, a run that succeeds can only have done so by its token.
    CliTokenSignOn() : Authority("Test CA") {
        Access.Set(nullptr);
        Verify.Set(nullptr);
        sim::TokenServiceOptions options;
        options.Server = Authority.IssueServer({"127.0.0.1"});
        // One authority issues the service's certificate and vouches for the client's, so a single
        // CA file serves both directions.
        options.ClientAuthorityPem = Authority.CertificatePem();
        Service = std::make_unique<sim::TokenService>(Sim.Server(), options);
        // Started before the registry is written, because the endpoint needs the port that Start
        // returns.
        const int port = Service->Start();
        // The same value goes into the registry below; the simulator and the client must agree on
        // it.
        Sim->Tokens().SetBindCredential(kCredential);

        // Issued for user 102, the number the successful sign-on must report.
        Client = Authority.IssueClient(102, "Morgan Multi");
        WriteRegistryString(RegistryRoot::LocalMachine, kIAMKey, "Endpoint",
                            "https://127.0.0.1:" + std::to_string(port) + kSTSPath);
        WriteRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "CAFile",
                            File("ca.pem", Authority.CertificatePem()));
        WriteRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "BindCredential",
                            kCredential);
        // The certificate and its key belong to the user and go under CurrentUser, while the
        // service's settings above are for the whole machine.
        WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "Certificate",
                            File("me.pem", Client.Certificate));
        WriteRegistryString(RegistryRoot::CurrentUser, kIAMClientKey, "PrivateKey",
                            File("me.key", Client.PrivateKey));
    }

    // Writes into the fixture's settings folder and returns the path, since the registry holds
    // file names and not their content. Using a name again, as a later case does with ca.pem,
    // gives the same path.
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = (Settings.Folder() / name).string();
        sim::WritePrivateFile(path, text);
        return path;
    }

    // Nothing secret in what kestrine-cli wrote.
    void ExpectNoSecret() {
        const std::string all = Out.str() + Err.str() + Terminal.Shown;
        // The token went to the server in pieces, so each piece is looked for by itself: even part
        // of a token in the output fails. With no such request recorded, this loop checks nothing.
        for (const sim::SimRequest& request : Requests("YQS ESSO VALIDATE")) {
            for (const auto& [subscript, piece] : request.Params.at(0).Mult) {
                EXPECT_EQ(all.find(piece), std::string::npos) << all;
            }
        }
        EXPECT_EQ(all.find("PRIVATE KEY"), std::string::npos);
        // Forty characters from within the key text, so key material printed without its "PRIVATE
        // KEY" header line is caught as well.
        EXPECT_EQ(all.find(Client.PrivateKey.substr(28, 40)), std::string::npos);
        EXPECT_EQ(all.find(kCredential), std::string::npos);
    }

    static constexpr const char* kCredential = "AGREED-CREDENTIAL-20";
    sim::DemoAuthority Authority;
    // Goes away before the base class and its Sim, whose server it was built on.
    std::unique_ptr<sim::TokenService> Service;
    sim::PemCredential Client;
};

TEST_F(CliTokenSignOn, SignsOnWithTheConfiguredCertificateWithoutCodes) {
    ASSERT_EQ(Run(Call({"--token-sign-on", "--division", "612", "YQS GET USER INFO"})), kExitOk)
        << Err.str();
    std::istringstream lines(Out.str());
    std::string duz, name;
    std::getline(lines, duz);
    std::getline(lines, name);
    EXPECT_EQ(duz, "102");
    EXPECT_EQ(name, "MULTI,MORGAN");
    EXPECT_TRUE(Terminal.Asked.empty());
    // No validation of codes took place, so the token alone carried the sign-on.
    EXPECT_TRUE(Requests("YQS AV CODE").empty());
    ASSERT_EQ(Requests("YQS ESSO VALIDATE").size(), 1u);
    // The division from the command line is set by a request of its own after the token, without a
    // question on the terminal.
    EXPECT_EQ(Requests("YQS DIVISION SET").at(0).Params.at(0).Value, "612");
    EXPECT_EQ(Service->TokensIssued(), 1);
    ExpectNoSecret();
}

// The cases build on each other and must keep their order: each Arrange first undoes what the one
// before it broke, such as the second putting the CA file back, and then breaks the next step.
TEST_F(CliTokenSignOn, EachFailedStepIsNamed) {
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        const char* Division;
        // Joined directly to "sign-on was not completed", so it begins with the colon and pins
        // which step is named.
        const char* Reason;
    };
    const Case cases[] = {
        {"server not trusted",
         [] { WriteRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "CAFile", ""); },
         "612", ": the token service gave no token"},
        {"a token without identity values, refused",
         [this] {
             WriteRegistryString(RegistryRoot::LocalMachine, kIAMServiceKey, "CAFile",
                                 File("ca.pem", Authority.CertificatePem()));
             Service->SetCustomAnswer("text/xml", "<r>not from this service</r>");
         },
         "612", ": the server did not accept the token service's token"},
        {"token expired before it came back",
         [this] {
             Service->SetAnswer(sim::TokenService::Answer::Token);
             // With a lifetime of zero seconds the token has already run out when the server gets
             // to see it.
             Sim->Tokens().SetLifetime(std::chrono::seconds(0));
         },
         "612", ": the server did not accept the token service's token"},
        {"token taken, division not one of the user's",
         [this] { Sim->Tokens().SetLifetime(std::chrono::seconds(300)); }, "999",
         ": Failed to select Division (division 999 is not one of this user's divisions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        EXPECT_EQ(Run(Call({"--token-sign-on", "--division", c.Division, "YQS GET USER INFO"})),
                  kExitFailed);
        EXPECT_NE(Err.str().find(std::string("sign-on was not completed") + c.Reason),
                  std::string::npos)
            << Err.str();
        EXPECT_EQ(Out.str(), "");
        EXPECT_TRUE(Terminal.Asked.empty());
        ExpectNoSecret();
    }
    // Four runs, but the first fails before there is a token to send; the other three each reach
    // the server once, the last with a token it accepts.
    EXPECT_EQ(Requests("YQS ESSO VALIDATE").size(), 3u);
}

}  // namespace
}  // namespace kestrine::cli::test
