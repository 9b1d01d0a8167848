#include "broker/request_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "broker/errors.h"
#include "broker/params.h"

namespace kestrine {
namespace {

using namespace std::string_literals;

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EGeneralError& e) {
        return e.what();
    }
    return "(no error)";
}

// A call request for procedure "P", version "0", with the given parameter section.
std::string CallWith(const std::string& section) {
    return "[ZNV]11302"s +
           "\x01"
           "0" +
           "\x01"
           "P" +
           section + "\x04";
}

TEST(RequestWriterTest, LPack) {
    EXPECT_EQ(LPack("", 3), "000");
    EXPECT_EQ(LPack("abc", 3), "003abc");
    EXPECT_EQ(LPack("abcdefghi", 1), "9abcdefghi");
    EXPECT_EQ(LPack("ab", 9), "000000002ab");
    EXPECT_EQ(LPack("ab", 12), "000000000002ab");  // always exactly width digits
    EXPECT_EQ(LPack(std::string(999, 'x'), 3), "999" + std::string(999, 'x'));
    EXPECT_EQ(ErrorOf([] { LPack(std::string(1000, 'x'), 3); }),
              "In generation of message to server, call to LPack where Length of string of 4 "
              "chars exceeds number of chars for output length (3)");
    EXPECT_EQ(ErrorOf([] { LPack("0123456789", 1); }),
              "In generation of message to server, call to LPack where Length of string of 2 "
              "chars exceeds number of chars for output length (1)");
}

TEST(RequestWriterTest, SPack) {
    EXPECT_EQ(SPack(""), "\0"s);
    EXPECT_EQ(SPack("#BYE#"), "\x05#BYE#");
    EXPECT_EQ(SPack(std::string(255, 'n')), "\xFF" + std::string(255, 'n'));
    EXPECT_EQ(ErrorOf([] { SPack(std::string(256, 'n')); }),
              "In generation of message to server, call to SPack with Length of string of 256 "
              "chars which exceeds max of 255 chars");
}

TEST(RequestWriterTest, ParameterSection) {
    struct Case {
        const char* name;
        std::function<void(TParams&)> fill;
        std::string section;
    };
    const Case cases[] = {
        {"no parameters", [](TParams&) {}, "54f"},
        {"only undefined", [](TParams& p) { (void)p[2]; }, "54f"},
        {"empty literal", [](TParams& p) { p[0].SetPType(TParamType::literal); }, "50000f"},
        {"untouched parameter skipped",
         [](TParams& p) {
             p[0].SetPType(TParamType::literal);
             p[0].SetValue("abc");
             p[2].SetPType(TParamType::literal);
             p[2].SetValue("z");
         },
         "50003abcf0001zf"},
        {"reference, empty, stream",
         [](TParams& p) {
             p[0].SetPType(TParamType::reference);
             p[0].SetValue("X");
             p[1].SetPType(TParamType::empty);
             p[1].SetValue("not sent");
             p[2].SetPType(TParamType::stream);
             p[2].SetValue("line");
         },
         "51001Xf4f5004linef"},
        {"list without subscripts", [](TParams& p) { p[0].SetPType(TParamType::list); }, "52000f"},
        {"two list entries, one t",
         [](TParams& p) {
             p[0].SetPType(TParamType::list);
             p[0].Mult()["1"] = "ab";
             p[0].Mult()["2"] = "c";
         },
         "520011002ab"
         "t0012001cf"},
        {"global, sorted order",
         [](TParams& p) {
             p[0].SetPType(TParamType::global);
             p[0].Mult()["b"] = "2";
             p[0].Mult()["a"] = "1";
             p[0].Mult().SetSorted(true);
         },
         "53001a0011t001b0012f"},
        {"first subscript empty: no entries",
         [](TParams& p) {
             p[0].SetPType(TParamType::list);
             p[0].Mult()[""] = "v";
             p[0].Mult()["k"] = "w";
         },
         "52000f"},
        {"stops at an empty subscript",
         [](TParams& p) {
             p[0].SetPType(TParamType::list);
             p[0].Mult()["k"] = "w";
             p[0].Mult()[""] = "v";
             p[0].Mult()["m"] = "x";
         },
         "52001k001wf"},
        {"lengths count wire bytes",
         [](TParams& p) {
             p[0].SetPType(TParamType::literal);
             p[0].SetValue("\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD");  // é € 中
         },
         "50003\xE9\x80?f"},
    };
    for (const Case& c : cases) {
        TParams params;
        c.fill(params);
        EXPECT_EQ(BuildPar("P", "0", &params), CallWith(c.section)) << c.name;
    }
    EXPECT_EQ(BuildPar("P", "0", nullptr), CallWith("54f"));
}

TEST(RequestWriterTest, EmptyListValueBecomesChr1InTheCallersList) {
    TParams params;
    params[0].SetPType(TParamType::list);
    params[0].Mult()["A"] = "";
    params[0].Mult()["B"] = "kept";
    EXPECT_EQ(BuildPar("P", "0", &params), CallWith("52001A001\x01t001B004keptf"));
    EXPECT_EQ(std::string(params[0].Mult()["A"]), "\x01");
    EXPECT_EQ(std::string(params[0].Mult()["B"]), "kept");
}

TEST(RequestWriterTest, FieldLimits) {
    TParams params;
    params[0].SetPType(TParamType::literal);
    params[0].SetValue(std::string(999, 'x'));
    EXPECT_EQ(BuildPar("P", "0", &params), CallWith("50999" + std::string(999, 'x') + "f"));

    // 999 characters of two UTF-8 bytes each are 999 wire bytes: still one field.
    std::string accented;
    for (int i = 0; i < 999; ++i) {
        accented += "\xC3\xA9";
    }
    params[0].SetValue(accented);
    EXPECT_EQ(BuildPar("P", "0", &params), CallWith("50999" + std::string(999, '\xE9') + "f"));

    params[0].SetValue(std::string(1000, 'x'));
    EXPECT_EQ(ErrorOf([&] { BuildPar("P", "0", &params); }),
              "In generation of message to server, call to LPack where Length of string of 4 "
              "chars exceeds number of chars for output length (3)");
    params[0].SetValue(std::string(1000, 'x'));
    EXPECT_EQ(BuildPar("P", "0", &params, 4).substr(0, 8), "[ZNV]114");

    const std::string name255(255, 'N');
    EXPECT_EQ(BuildPar(name255, "0", nullptr),
              "[ZNV]11302\x01"
              "0\xFF" +
                  name255 + "54f\x04");
    EXPECT_EQ(ErrorOf([] { BuildPar(std::string(256, 'N'), "0", nullptr); }),
              "In generation of message to server, call to SPack with Length of string of 256 "
              "chars which exceeds max of 255 chars");
}

TEST(RequestWriterTest, KeepAliveConnectAndDisconnectBytes) {
    TParams none;
    EXPECT_EQ(
        BuildPar("ZNV IM HERE", "1.106", &none),
        "[ZNV]11"s + "3" + "0" + "2" + "\x05" + "1.106" + "\x0B" + "ZNV IM HERE" + "54f" + "\x04");
    EXPECT_EQ(BuildConnectCommand("10.1.2.3", "WS01"),
              "[ZNV]10"s + "3" + "0" + "4" + "\x0A" + "TCPConnect" + "5" + "0" + "008" +
                  "10.1.2.3" + "f" + "0" + "001" + "0" + "f" + "0" + "004" + "WS01" + "f" + "\x04");
    EXPECT_EQ(BuildDisconnectCommand(), "[ZNV]10"s + "3" + "0" + "4" + "\x05" + "#BYE#" + "\x04");
    EXPECT_EQ(BuildDisconnectCommand(5), "[ZNV]10504\x05#BYE#\x04");
}

}  // namespace
}  // namespace kestrine
