// The sign-on and broker procedures over the demo users, spoken to byte by byte on loopback.
#include "sim/signon_procedures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "broker/cipher.h"
#include "sim/code_hash.h"
#include "sim/demo_data.h"
#include "sim/sim_database.h"
#include "sim/user_store.h"
#include "tests/support/sim_raw_client.h"
#include "tests/support/sim_running.h"

namespace kestrine::sim {
namespace {

using test::RawParam;
using test::RawReply;
using test::RawRpcRequest;
using test::RunningSim;
using test::SimRawClient;
using Lines = std::vector<std::string>;

// The procedures expect codes and context names enciphered, so the tests send them that way; cases
// that leave Enc out check the refusal of plain text.
std::string Enc(const std::string& plain) {
    return CipherEncode(plain, TCipherTable::Default());
}

// Type 0 is the literal, the type these procedures are sent throughout.
RawParam Lit(std::string value) {
    return RawParam{0, std::move(value), {}};
}

// Treats \r\n as the end of a line, not as a separator: "a\r\n" gives one line and "" gives none,
// while an empty line in the middle is kept.
Lines Split(const std::string& data) {
    Lines lines;
    std::size_t from = 0;
    while (from < data.size()) {
        const std::size_t end = data.find("\r\n", from);
        // Without a further \r\n, end is npos and the length is huge; substr cuts it down to the
        // rest of the data.
        lines.push_back(data.substr(from, end - from));
        if (end == std::string::npos) {
            break;
        }
        from = end + 2;
    }
    return lines;
}

// Throws for an unknown DUZ, so a mistyped number fails the test at once. The reference points
// into what DemoUsers() returns, which must outlive the call.
const DemoUser& Demo(std::int64_t duz) {
    for (const DemoUser& user : DemoUsers()) {
        if (user.DUZ == duz) {
            return user;
        }
    }
    throw std::runtime_error("no demo user " + std::to_string(duz));
}

// One client connection to a server holding the demo data.
class Client {
  public:
    // Being signed on, the count of failed tries and the chosen division belong to the connection.
    // A test that needs a clean state therefore makes another Client.
    explicit Client(int port) : raw_(port) {}

    // Used directly where a refusal is expected, since that arrives in the security segment.
    RawReply Raw(const std::string& procedure, const std::vector<RawParam>& params = {}) {
        RawReply reply = raw_.Call(RawRpcRequest(procedure, params));
        EXPECT_TRUE(reply.Complete) << procedure;
        return reply;
    }
    // Also fails the test if the security segment is filled, so a refusal cannot pass for an empty
    // answer.
    Lines Call(const std::string& procedure, const std::vector<RawParam>& params = {}) {
        const RawReply reply = Raw(procedure, params);
        EXPECT_EQ(reply.SecuritySegment, "") << procedure;
        return Split(reply.Data);
    }
    // The pair is joined by a semicolon first and enciphered as one text.
    Lines Validate(const std::string& access, const std::string& verify) {
        return Call("YQS AV CODE", {Lit(Enc(access + ";" + verify))});
    }
    Lines SignOn(std::int64_t duz) {
        const DemoUser& user = Demo(duz);
        return Validate(user.AccessCode, user.VerifyCode);
    }
    // Unlike the sign-on pair, the three codes are enciphered one by one and joined by plain
    // carets.
    Lines ChangeVerify(const std::string& old, const std::string& fresh,
                       const std::string& confirmation) {
        return Call("YQS CVC", {Lit(Enc(old) + "^" + Enc(fresh) + "^" + Enc(confirmation))});
    }
    // Returns the raw reply because a granted context shows in the data and a refused one in the
    // security segment.
    RawReply CreateContext(const std::string& name) {
        return Raw("ZNV CREATE CONTEXT", {Lit(Enc(name))});
    }

  private:
    SimRawClient raw_;
};

class SignOnProcedures : public ::testing::Test {
  protected:
    // Members are constructed before the constructor's body runs, so the server is already there
    // to be seeded. Each test gets its own fixture and so starts from untouched demo data.
    SignOnProcedures() { SeedDemoData(Sim->Users()); }

    RunningSim Sim;
};

TEST_F(SignOnProcedures, SetupIntroHelpAndBrokerInformationComeFromTheSystemRow) {
    SimSystem system = Sim->Users().System();
    system.DomainName = "NORTH.ORVANE.EXAMPLE";
    system.Production = true;
    // Differs from the 180 that the seeded data gives in a later test, so the reply must come from
    // this row.
    system.BrokerTimeout = 300;
    // The empty middle line must reach the client as a line of its own.
    system.IntroLines = {"First line", "", "Third line"};
    Sim->Users().SetSystem(system);

    Client client(Sim.Port());
    // The last two of the eight lines carry the domain name and the production flag set above.
    EXPECT_EQ(client.Call("YQS SIGNON SETUP", {Lit(""), Lit("1")}),
              (Lines{"ORVANE-SIM", "DEMO", "KST", "", "", "0", "NORTH.ORVANE.EXAMPLE", "1"}));
    EXPECT_EQ(client.Call("YQS INTRO MSG"), (Lines{"First line", "", "Third line"}));
    const Lines help = client.Call("YQS AV HELP");
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], system.VerifyCodeHelp);

    // The three calls above are answered without a sign-on; the broker information is not.
    client.SignOn(101);
    EXPECT_EQ(client.Call("ZNV GET BROKER INFO"), Lines{"300"});
}

TEST_F(SignOnProcedures, RightCodesSignOnInAnyCase) {
    Client client(Sim.Port());
    EXPECT_EQ(client.Validate("demo1pat", "patverify1"),
              (Lines{"101", "0", "0", "Signed on as Pat Plain.", "0", "0"}));
    // The ninth line is empty, and Split reports it only because the reply ends it with its own
    // \r\n.
    EXPECT_EQ(client.Call("YQS GET USER INFO"), (Lines{"101", "PLAIN,PAT", "Pat Plain", "500",
                                                       "Buyer", "Purchasing", "EN", "300", ""}));
    EXPECT_EQ(client.Call("YQS DIVISION GET"), Lines{"0"});  // one division: nothing to choose
}

TEST_F(SignOnProcedures, WrongCodesAreRefusedAndTheThirdFailureGivesUp) {
    const DemoUser& pat = Demo(101);
    // The right pair in plain text: only the missing encipherment can be the reason for its
    // refusal.
    const std::string notEnciphered = std::string(pat.AccessCode) + ";" + pat.VerifyCode;
    Client client(Sim.Port());
    const struct {
        const char* Name;
        std::string Param;
    } cases[] = {
        {"wrong verify code", Enc(std::string(pat.AccessCode) + ";WRONG1234")},
        {"unknown access code", Enc(std::string("NOBODY99;") + pat.VerifyCode)},
        {"no separator", Enc(pat.AccessCode)},
        {"not enciphered", notEnciphered},
        {"empty", ""},
    };
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // On its own connection each case is a first failure, and all five must get the same
        // reply, so the text does not tell which part was wrong.
        Client fresh(Sim.Port());
        EXPECT_EQ(fresh.Call("YQS AV CODE", {Lit(c.Param)}),
                  (Lines{"0", "0", "0", kInvalidCodesText, "0", "0"}));
        EXPECT_EQ(fresh.Raw("ZNV GET BROKER INFO").SecuritySegment.empty(), false);
        if (++failures <= 2) {
            EXPECT_EQ(client.Call("YQS AV CODE", {Lit(c.Param)})[1], "0");
        }
    }
    // The third failure on one connection tells the client to give up, and so does every try
    // after it, right codes included.
    EXPECT_EQ(client.Validate("NOBODY99", "NOBODY99"),
              (Lines{"0", "1", "0", kLockedOutText, "0", "0"}));
    EXPECT_EQ(client.SignOn(101), (Lines{"0", "1", "0", kLockedOutText, "0", "0"}));
    EXPECT_FALSE(client.Raw("ZNV GET BROKER INFO").SecuritySegment.empty());
}

TEST_F(SignOnProcedures, WrongVerifyCodesAreCountedAgainstTheUserAndToldAtTheNextSignOn) {
    for (int i = 0; i < 2; ++i) {
        // The temporary Client lasts for this statement only, so the two failures come over two
        // connections and the count must be kept with the user.
        Client(Sim.Port()).Validate(Demo(102).AccessCode, "WRONG1234");
    }
    EXPECT_EQ(Sim->Users().User(102)->FailedAttempts, 2);
    const Lines reply = Client(Sim.Port()).SignOn(102);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[0], "102");
    EXPECT_EQ(reply[5], "1");
    EXPECT_NE(reply[6].find("2 invalid sign-on attempt"), std::string::npos) << reply[6];
    EXPECT_EQ(Sim->Users().User(102)->FailedAttempts, 0);
}

// Wrong codes of one user over many connections lock that user out for a while, whatever
// codes come next; the clock is the test's.
TEST(SignOnLockout, FailuresOfOneUserWithinTheWindowLockItOutForAWhile) {
    // The server's threads read the clock while the test moves it, hence the atomic. This clock,
    // the mutex and the log are captured by reference, so they must be declared before the server
    // in order to outlive it.
    std::atomic<long long> now{1'000'000'000};
    std::mutex logMutex;
    std::vector<std::string> log;
    // The clock and the log have to be in the options before the server starts, which is why this
    // test does not use the fixture.
    SimOptions options = test::TestSimOptions();
    options.Lockout.NowMs = [&now] { return now.load(); };
    options.Log = [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    };
    const SimLockout& lockout = options.Lockout;
    RunningSim sim(options);
    SeedDemoData(sim->Users());
    const std::string pat = Demo(101).AccessCode;
    // Each failure takes a connection of its own, so the limit of three per connection never comes
    // into play and only the user's count grows.
    auto failOnce = [&] {
        EXPECT_EQ(Client(sim.Port()).Validate(pat, "WRONG1234")[3], kInvalidCodesText);
    };
    const Lines invalid{"0", "0", "0", kInvalidCodesText, "0", "0"};

    // Failures older than the window no longer count, and unknown access codes count for nobody.
    for (int i = 0; i < lockout.MaxFailures - 1; ++i) {
        failOnce();
        Client(sim.Port()).Validate("NOBODY99", "WRONG1234");
    }
    // Moves by exactly the window's length, and failures of that age are already too old. With a
    // limit of five, four failures before this step and four after it make eight, yet only four
    // count and the user stays free.
    now += lockout.WindowMs;
    for (int i = 0; i < lockout.MaxFailures - 1; ++i) {
        failOnce();
    }
    EXPECT_FALSE(sim->Users().LockedOut(101));
    // The fifth failure inside the window sets the lock.
    failOnce();
    ASSERT_TRUE(sim->Users().LockedOut(101));

    // The right codes get the usual refusal for the lock's length; other users sign on.
    EXPECT_EQ(Client(sim.Port()).SignOn(101), invalid);
    EXPECT_EQ(Client(sim.Port()).SignOn(102).at(0), "102");
    // Tests both sides of the edge: refused in the last millisecond, accepted one later. The tries
    // refused meanwhile must not have lengthened the lock.
    now += lockout.LockMs - 1;
    EXPECT_EQ(Client(sim.Port()).SignOn(101), invalid);
    now += 1;
    EXPECT_EQ(Client(sim.Port()).SignOn(101).at(0), "101");

    // A right sign-on starts the count over.
    for (int i = 0; i < lockout.MaxFailures - 1; ++i) {
        failOnce();
    }
    EXPECT_EQ(Client(sim.Port()).SignOn(101).at(0), "101");
    // The fifth failure at the same clock time. Without the fresh start from the sign-on before
    // it, this one would lock the user again.
    failOnce();
    EXPECT_FALSE(sim->Users().LockedOut(101));

    // The server's threads may still write to the log, so it is read under the lock as well.
    std::lock_guard lock(logMutex);
    // Only setting the lock is logged; the tries refused while it holds add no lines.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "orvane-sim: user 101 locked out for 600 s after 5 invalid validations within 600 s;"
              " until then the user's validations are refused");
}

TEST_F(SignOnProcedures, ExpiredVerifyCodeMustBeChangedBeforeAnythingElse) {
    const DemoUser& ellis = Demo(103);
    Client client(Sim.Port());
    EXPECT_EQ(client.SignOn(103), (Lines{"0", "0", "1", kExpiredText, "0", "0"}));
    EXPECT_FALSE(client.Raw("ZNV GET BROKER INFO").SecuritySegment.empty());
    EXPECT_FALSE(client.Raw("YQS GET USER INFO").SecuritySegment.empty());

    // A wrong current code is refused without losing the pending change, so the next call on the
    // same connection can still succeed.
    EXPECT_EQ(client.ChangeVerify("NOTMINE12", "FRESH2024", "FRESH2024"),
              (Lines{"1", "The current verify code is not correct."}));
    // The new code and its confirmation differ only in case, which does not matter for codes.
    EXPECT_EQ(client.ChangeVerify(ellis.VerifyCode, "fresh2024", "FRESH2024"), Lines{"0"});

    // Changing it completes the sign-on.
    EXPECT_EQ(client.Call("YQS GET USER INFO").at(0), "103");
    EXPECT_EQ(client.CreateContext(kDemoContext).Data, "1");
    EXPECT_FALSE(Sim->Users().User(103)->VerifyCodeExpired);

    EXPECT_EQ(Client(Sim.Port()).Validate(ellis.AccessCode, "FRESH2024").at(0), "103");
    // The old code stops working as soon as the change is made.
    EXPECT_EQ(Client(Sim.Port()).SignOn(103)[3], kInvalidCodesText);
}

TEST_F(SignOnProcedures, NewVerifyCodeRules) {
    // Lengths sit just outside the range of 8 to 20: ABC1234 has 7 characters and the long one 21.
    // The other bad codes have a valid length, so each fails for its own reason. A space is
    // refused, and so is the semicolon, which separates the two codes at sign-on.
    const struct {
        const char* New;
        const char* Confirmation;
        const char* Reason;  // "" when accepted
    } cases[] = {
        {"NEWCODE12", "NEWCODE13", "The confirmation does not match the new verify code."},
        {"patverify1", "PATVERIFY1", "The new verify code must differ from the current one."},
        {"ABC1234", "ABC1234", "The new verify code must be 8 to 20 characters long."},
        {"ABCDEFGHIJ1234567890X", "ABCDEFGHIJ1234567890X",
         "The new verify code must be 8 to 20 characters long."},
        {"ABCDEFGHI", "ABCDEFGHI", "The new verify code must hold both letters and digits."},
        {"123456789", "123456789", "The new verify code must hold both letters and digits."},
        {"ABC 12345", "ABC 12345",
         "The new verify code may hold only letters, digits and punctuation other than '^' and "
         "';'."},
        {"ABC;12345", "ABC;12345",
         "The new verify code may hold only letters, digits and punctuation other than '^' and "
         "';'."},
        {"N3W.C0DE!", "n3w.c0de!", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewVerifyCodeProblem("PATVERIFY1", c.New, c.Confirmation), c.Reason) << c.New;
    }

    Client client(Sim.Port());
    // Here "Not signed on." comes as data after a leading 1, the way this procedure reports its
    // other problems, and not in the security segment.
    EXPECT_EQ(client.ChangeVerify("PATVERIFY1", "N3W.C0DE!", "N3W.C0DE!"),
              (Lines{"1", "Not signed on."}));
    client.SignOn(101);
    EXPECT_EQ(client.ChangeVerify("PATVERIFY1", "ABC1234", "ABC1234"),
              (Lines{"1", "The new verify code must be 8 to 20 characters long."}));
    // Three parts, but plain text that cannot be deciphered. The next call has readable codes but
    // only two parts, and gets the same answer.
    EXPECT_EQ(client.Call("YQS CVC", {Lit("not^enciphered^codes")}),
              (Lines{"1", "The verify codes could not be read."}));
    EXPECT_EQ(client.Call("YQS CVC", {Lit(Enc("PATVERIFY1") + "^" + Enc("N3W.C0DE!"))}),
              (Lines{"1", "The verify codes could not be read."}));
    // The refused tries before this left the connection signed on and the old code in force, or
    // this change would fail.
    EXPECT_EQ(client.ChangeVerify("PATVERIFY1", "N3W.C0DE!", "N3W.C0DE!"), Lines{"0"});
    EXPECT_TRUE(Sim->Users().VerifyCodeMatches(101, "n3w.c0de!"));
    EXPECT_FALSE(Sim->Users().VerifyCodeMatches(101, "PATVERIFY1"));
}

TEST_F(SignOnProcedures, DivisionListAndChoice) {
    Client client(Sim.Port());
    client.SignOn(102);
    // The first line is the number of divisions. In the lines after it the last caret piece is 1
    // for the default, here 500.
    EXPECT_EQ(client.Call("YQS DIVISION GET"),
              (Lines{"2", "1^NORTH CAMPUS^500^1", "2^SOUTH CLINIC^612^0"}));
    EXPECT_EQ(client.Call("YQS GET USER INFO").at(3), "500");  // the default until one is chosen
    EXPECT_EQ(client.Call("YQS DIVISION SET", {Lit("612")}), Lines{"1"});
    EXPECT_EQ(client.Call("YQS GET USER INFO").at(3), "612");
    // An unknown or empty choice is refused and leaves the earlier one standing, which the check
    // for 612 below confirms.
    EXPECT_EQ(client.Call("YQS DIVISION SET", {Lit("999")}), Lines{"0"});
    EXPECT_EQ(client.Call("YQS DIVISION SET", {Lit("")}), Lines{"0"});
    EXPECT_EQ(client.Call("YQS GET USER INFO").at(3), "612");

    // A user may not pick another user's division.
    Client pat(Sim.Port());
    // This user has the single division 500, so 612, valid for the user above, must be refused.
    pat.SignOn(101);
    EXPECT_EQ(pat.Call("YQS DIVISION SET", {Lit("612")}), Lines{"0"});
    EXPECT_EQ(pat.Call("YQS GET USER INFO").at(3), "500");
}

TEST_F(SignOnProcedures, ContextsGrantedOnlyToTheirUsers) {
    // The empty name is granted even to user 104, who is refused the demo context. Codes pass in
    // either case, but the lower-case context name here does not.
    const struct {
        std::int64_t DUZ;
        std::string Context;
        bool Granted;
    } cases[] = {
        {101, kDemoContext, true},  {101, "", true},
        {101, "kwyhl gui", false},  {101, "OTHER APP", false},
        {104, kDemoContext, false}, {104, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.DUZ) + " " + c.Context);
        Client client(Sim.Port());
        client.SignOn(c.DUZ);
        const RawReply reply = client.CreateContext(c.Context);
        if (c.Granted) {
            EXPECT_EQ(reply.SecuritySegment, "");
            EXPECT_EQ(reply.Data, "1");
        } else {
            EXPECT_NE(reply.SecuritySegment.find(kNoAccessText), std::string::npos)
                << reply.SecuritySegment;
            EXPECT_EQ(reply.Data, "");
        }
    }
    Client client(Sim.Port());
    client.SignOn(101);
    // The name is sent without Enc and must be refused.
    EXPECT_NE(client.Raw("ZNV CREATE CONTEXT", {Lit("KWYHL GUI")}).SecuritySegment, "");
}

TEST_F(SignOnProcedures, OnlySignOnAndTestProceduresAnswerBeforeSigningOn) {
    Client client(Sim.Port());
    for (const char* procedure : {"ZNV CREATE CONTEXT", "ZNV GET BROKER INFO"}) {
        // An empty context is granted to users once they are signed on, so this refusal can come
        // only from the missing sign-on. The text names the refused procedure.
        const RawReply reply = client.Raw(procedure, {Lit(Enc(""))});
        EXPECT_EQ(reply.SecuritySegment,
                  std::string("Not signed on: this connection must sign on before it may call '") +
                      procedure + "'.");
        EXPECT_EQ(reply.Data, "");
    }
    // These give a shorter text than the calls above, without the procedure's name.
    for (const char* procedure : {"YQS GET USER INFO", "YQS DIVISION GET"}) {
        EXPECT_EQ(client.Raw(procedure).SecuritySegment, "Not signed on.") << procedure;
    }
    EXPECT_EQ(client.Raw("YQS DIVISION SET", {Lit("500")}).SecuritySegment, "Not signed on.");
    EXPECT_EQ(client.Call("ZNV IM HERE"), Lines{"1"});
    EXPECT_EQ(client.Call("ZZSIM ECHO", {Lit("x")}), Lines{"0^literal^x"});
    EXPECT_EQ(client.Call("YQS SIGNON SETUP", {Lit(""), Lit("1")}).size(), 8u);

    // Signing on opens the gate; a later failed validation closes it again.
    client.SignOn(101);
    EXPECT_EQ(client.Call("ZNV GET BROKER INFO"), Lines{"180"});
    // A failed validation on a signed-on connection takes the sign-on away; the connection does
    // not keep its former user.
    client.Validate(Demo(101).AccessCode, "WRONG1234");
    EXPECT_FALSE(client.Raw("ZNV GET BROKER INFO").SecuritySegment.empty());

    // A test's own procedure answers whoever calls.
    Sim->RegisterProcedure("ZNV GET BROKER INFO", [](SimConnection&, const SimRequest&) {
        SimReply reply;
        reply.Data = "77";
        return reply;
    });
    EXPECT_EQ(Client(Sim.Port()).Call("ZNV GET BROKER INFO"), Lines{"77"});
}

// The demo codes, in any case, must appear nowhere but in what the client itself sent.
void ExpectNoCode(const std::string& where, const std::string& text) {
    // Text is put into capitals once and then searched. This finds a code in any case as long as
    // the demo codes themselves are written in capitals.
    std::string upper = text;
    for (char& c : upper) {
        // std::toupper takes only values of unsigned char or EOF; bytes above 127 would be
        // negative where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const DemoUser& user : DemoUsers()) {
        for (const char* code : {user.AccessCode, user.VerifyCode}) {
            EXPECT_EQ(upper.find(code), std::string::npos) << code << " in " << where;
        }
    }
    EXPECT_EQ(upper.find("FRESH2024"), std::string::npos) << "new code in " << where;
}

TEST(SignOnData, NoCodeInClearInTheRecordOrTheDataFile) {
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("signon_data_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "sim.db").string();
    {
        // The inner block ends the server before the file is read below, so the search covers what
        // it left on disk.
        RunningSim sim(file);
        SeedDemoData(sim->Users());
        for (const DemoUser& user : DemoUsers()) {
            Client client(sim.Port());
            client.Validate(user.AccessCode, user.VerifyCode);
            // A failed try is recorded as well, and its access code must not show up either.
            client.Validate(user.AccessCode, "WRONG1234");
        }
        Client client(sim.Port());
        client.SignOn(101);
        EXPECT_EQ(client.ChangeVerify(Demo(101).VerifyCode, "FRESH2024", "FRESH2024"), Lines{"0"});
        for (const SimRequest& request : sim->Requests()) {
            // Raw bytes and parsed values are searched separately, since a code could turn up in
            // either form.
            ExpectNoCode("raw request", request.RawBytes);
            for (const SimParam& param : request.Params) {
                ExpectNoCode("recorded parameter", param.Value);
            }
        }
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty or missing file would pass the search below without proving anything.
    EXPECT_GT(bytes.size(), 0u);
    ExpectNoCode("data file", bytes);
    std::filesystem::remove_all(folder);
}

TEST(SignOnData, UserStoreKeepsAccessCodesApartAndKeepsOtherUsersOnRefresh) {
    SimDatabase db("");
    UserStore users(db, 1000);
    SeedDemoData(users);
    SimUser extra;
    extra.DUZ = 900;
    extra.Name = "EXTRA,EDDIE";
    users.PutUser(extra, "EXTRA900", "EDDIEVER9");
    users.SetUserContexts(900, {"OTHER APP"});

    SimUser clash = extra;
    clash.DUZ = 901;
    // Access codes are unique whatever their case: demo1pat belongs to user 101. The next line
    // checks that the failed call left no half-written user.
    EXPECT_THROW(users.PutUser(clash, "demo1pat", "WHATEVER1"), std::runtime_error);
    EXPECT_FALSE(users.User(901));
    // A semicolon in an access code would make the joined pair ambiguous at sign-on. Bad input
    // throws invalid_argument, a code already taken runtime_error.
    EXPECT_THROW(users.PutUser(clash, "A;B", "WHATEVER1"), std::invalid_argument);
    EXPECT_THROW(users.PutUser(clash, "ACC901", ""), std::invalid_argument);

    // A refresh puts a changed demo user back and leaves the others alone.
    users.SetVerifyCode(103, "CHANGED99");
    SeedDemoData(users);
    EXPECT_EQ(users.CheckCodes("DEMO3ELL", "ELLVERIFY3").What, SimCodeCheck::Result::Expired);
    EXPECT_EQ(users.CheckCodes("EXTRA900", "eddiever9").What, SimCodeCheck::Result::Valid);
    EXPECT_TRUE(users.MayUseContext(900, "OTHER APP"));
    // A valid access code of another user does not serve as a verify code.
    EXPECT_EQ(users.CheckCodes("EXTRA900", "DEMO1PAT").What, SimCodeCheck::Result::Invalid);
}

TEST(CodeHash, MatchesOnlyTheCodeItWasMadeFrom) {
    const std::string stored = HashCode("Secret123", 1000);
    // The stored text carries its method and iteration count in front, so a check can repeat the
    // same work.
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u) << stored;
    EXPECT_EQ(stored.find("SECRET"), std::string::npos);
    EXPECT_NE(HashCode("Secret123", 1000), stored);  // a fresh salt each time
    EXPECT_TRUE(CodeMatches("SECRET123", stored));
    EXPECT_TRUE(CodeMatches("secret123", stored));
    EXPECT_FALSE(CodeMatches("SECRET124", stored));
    EXPECT_FALSE(CodeMatches("", stored));

    std::string flipped = stored;
    // Changes the last digit whatever it was: a 0 becomes 1 and anything else 0.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    // The prefix pbkdf2-sha256$1000$ is 19 characters long, so substr(19) keeps the salt and hash
    // while the count is replaced by 0 or x. The others have an altered hash, missing parts,
    // another method, one part too many or one digit too few. Each must give false and not throw.
    const std::string broken[] = {
        flipped,
        "",
        "pbkdf2-sha256$1000$",
        "md5$1000$00$00",
        "pbkdf2-sha256$0$" + stored.substr(19),
        "pbkdf2-sha256$x$" + stored.substr(19),
        stored + "$00",
        stored.substr(0, stored.size() - 1),
    };
    for (const std::string& text : broken) {
        EXPECT_FALSE(CodeMatches("SECRET123", text)) << text;
    }
}

TEST(CodeHash, Pbkdf2AgreesWithTheLibraryAndTheKnownVector) {
    const auto hex = [](const std::vector<unsigned char>& bytes) {
        std::string out;
        // Two digits and the terminating zero that snprintf writes.
        char two[3];
        for (unsigned char b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            out += two;
        }
        return out;
    };
    const std::vector<unsigned char> salt = {'s', 'a', 'l', 't'};
    // 64 bytes are two SHA-256 outputs of 32, so the step to the second one is checked too.
    EXPECT_EQ(hex(Pbkdf2Sha256("passwd", salt, 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");

    const std::string longKey(100, 'k');  // longer than a block: hashed first
    for (const std::string& key : {std::string(), std::string("code"), longKey}) {
        for (int iterations : {1, 2, 777}) {
            // Sizes around the 32-byte output of SHA-256: part of one, exactly one, one byte into
            // the second, and 70 = 32 + 32 + 6.
            for (std::size_t size : {1u, 32u, 33u, 70u}) {
                std::vector<unsigned char> expected(size);
                // The library returns 1 on success; without that, expected would hold only zeros
                // and the comparison would mean nothing.
                ASSERT_EQ(PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()), salt.data(),
                                            static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                            static_cast<int>(size), expected.data()),
                          1);
                EXPECT_EQ(Pbkdf2Sha256(key, salt, iterations, size), expected)
                    << key.size() << " " << iterations << " " << size;
            }
        }
    }
}

// `orvane-sim --init-demo` run as a program.
std::string SimBinary() {
    // A variable that is set but empty counts as not set.
    if (const char* dir = std::getenv("KESTRINE_BINARY_DIR"); dir && *dir) {
        return std::string(dir) + "/sim/orvane-sim";
    }
    // Goes from the running test program up two levels and down into sim: /b/tests/t leads to
    // /b/sim/orvane-sim. This needs Linux's /proc and both programs in sibling folders.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "sim" /
            "orvane-sim")
        .string();
}

// The shell joins error output to normal output, so messages of either kind can be checked. The
// status is the raw value from pclose: 0 for a clean exit, -1 if the pipe could not be opened.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    // A line longer than the buffer comes in several pieces and is joined again. Reading to the
    // end first keeps the program from blocking on a full pipe.
    while (pipe && std::fgets(buf, sizeof buf, pipe)) {
        output += buf;
    }
    status = pipe ? ::pclose(pipe) : -1;
    return output;
}

TEST(SignOnData, InitDemoCreatesAndRefreshesTheDataFile) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("init_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "demo.db").string();
    const std::string command = "'" + SimBinary() + "' --init-demo --data '" + file + "'";
    int status = -1;
    std::string output = RunCommand(command, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "orvane-sim: demo data written to " + file + " (4 users, 2400 orders)\n");
    {
        // Spoils the data in three ways: a changed verify code and a lock for user 101, an expired
        // code for user 102. The block closes the file before the program runs on it again.
        SimDatabase db(file);
        UserStore users(db);
        users.SetVerifyCode(101, "CHANGED99");
        users.SetVerifyCodeExpired(102, true);
        for (int i = 0; i < 5; ++i) {
            users.CheckCodes(Demo(101).AccessCode, "WRONG1234");
        }
        // Makes sure the lock is really there, or the sign-on after the refresh would prove
        // nothing about it.
        ASSERT_TRUE(users.LockedOut(101));
    }
    output = RunCommand(command, status);
    EXPECT_EQ(status, 0) << output;
    ExpectNoCode("output", output);
    {
        RunningSim sim(file);
        // Both sign on with their demo codes, so the second run undid the change, the expiry and
        // the lock. User 103 is still expired, as the demo data has it.
        for (std::int64_t duz : {101, 102}) {
            EXPECT_EQ(Client(sim.Port()).SignOn(duz).at(0), std::to_string(duz));
        }
        EXPECT_EQ(Client(sim.Port()).SignOn(103).at(2), "1");
    }

    output = RunCommand("'" + SimBinary() + "' --init-demo", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("--init-demo needs --data FILE"), std::string::npos) << output;
    std::filesystem::remove_all(folder);
}

// Two servers on one data file, each with sign-ons from several clients at once: every
// validation writes its user's failure count, and none may fail for a lock held by the other.
TEST(SignOnData, TwoServersOnOneFileSignOnAtOnce) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("signon_shared_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "sim.db").string();
    {
        RunningSim first(file);
        RunningSim second(file);
        // Seeded through the first server only; the second has to find the users in the shared
        // file.
        SeedDemoData(first->Users());
        constexpr int kClients = 6;
        constexpr int kRounds = 6;
        std::vector<std::thread> clients;
        std::mutex mutex;
        std::vector<std::string> failures;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                for (int round = 0; round < kRounds; ++round) {
                    // Each client switches servers from round to round, so both servers write the
                    // same users' rows.
                    const int port = (c + round) % 2 ? first.Port() : second.Port();
                    // Six clients share two users, three to each, which makes them compete for the
                    // same row.
                    const DemoUser& user = DemoUsers()[static_cast<std::size_t>(c % 2)];
                    SimRawClient raw(port);
                    // Rounds 2 and 5 are wrong. Each client has right sign-ons between its two
                    // wrong ones, and these restart the user's count, so at most three failures of
                    // one user can follow each other. That stays below the lockout of five.
                    const bool wrong = round % 3 == 2;
                    const RawReply reply =
                        raw.Call(RawRpcRequest("YQS AV CODE",
                                               {Lit(Enc(std::string(user.AccessCode) + ";" +
                                                        (wrong ? "WRONG1234" : user.VerifyCode)))}),
                                 20000);
                    const std::string expected = wrong ? "0" : std::to_string(user.DUZ);
                    // An empty reply is ruled out before its first line is read.
                    if (!reply.Complete || Split(reply.Data).empty() ||
                        Split(reply.Data)[0] != expected) {
                        // Threads only collect what went wrong; the check follows once they are
                        // joined, when the list can be read without the lock.
                        std::lock_guard lock(mutex);
                        failures.push_back(reply.Data);
                    }
                }
            });
        }
        for (auto& t : clients) {
            t.join();
        }
        // The text after << is built only when the check fails, so failures[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures[0];
        // Each sees what the other wrote.
        Client(first.Port()).SignOn(101);
        // The sign-on just before set the count to 0, so exactly 1 must be seen through the other
        // server. The next pair of lines checks the opposite direction.
        Client(first.Port()).Validate(Demo(101).AccessCode, "WRONG1234");
        EXPECT_EQ(second->Users().User(101)->FailedAttempts, 1);
        Client(second.Port()).SignOn(101);
        EXPECT_EQ(first->Users().User(101)->FailedAttempts, 0);
    }
    // Runs after the block has stopped both servers, so neither still has the file open.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrine::sim
