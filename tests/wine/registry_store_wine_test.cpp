#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/registry_store.h"

namespace kestrine {
namespace {

constexpr const char* kKey = "Software\\Orvane\\KestrineWineTest";

// What Windows' own reg.exe (Wine's here) prints or does: the registry the program sees,
// written and read without the store.
std::string Reg(const std::string& arguments) {
    std::string output;
    FILE* pipe = ::popen(("reg " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

TEST(RegistryUnderWine, WhatTheStoreWritesRegQueryReads) {
    using namespace registry_store;
    ASSERT_TRUE(WriteValue(RegistryRoot::CurrentUser, kKey, "Server", "127.0.0.1:9210"));
    const std::string shown = Reg(std::string("query HKCU\\") + kKey + " /v Server");
    EXPECT_NE(shown.find("REG_SZ"), std::string::npos) << shown;
    EXPECT_NE(shown.find("127.0.0.1:9210"), std::string::npos) << shown;
    ASSERT_TRUE(DeleteValue(RegistryRoot::CurrentUser, kKey, "Server"));
    EXPECT_EQ(Reg(std::string("query HKCU\\") + kKey + " /v Server").find("127.0.0.1:9210"),
              std::string::npos);
}

// Wine lists a key's values sorted by name, Windows in creation order: no order is assumed.
TEST(RegistryUnderWine, WhatRegAddWritesTheStoreReads) {
    using namespace registry_store;
    const std::string key = std::string(kKey) + "\\Added";
    Reg("add HKCU\\" + key + " /v Zeta /t REG_SZ /d first /f");
    Reg("add HKCU\\" + key + " /v Alpha /t REG_DWORD /d 42 /f");
    EXPECT_EQ(ReadValue(RegistryRoot::CurrentUser, key, "Zeta"), "first");
    EXPECT_EQ(ReadValue(RegistryRoot::CurrentUser, key, "alpha"), "42");  // names without case
    const auto values = ListValues(RegistryRoot::CurrentUser, key);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 2u);
    int found = 0;
    for (const TRegistryValue& value : *values) {
        found += (value.Name == "Zeta" && value.Data == "first") ||
                 (value.Name == "Alpha" && value.Data == "42");
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(ListSubKeys(RegistryRoot::CurrentUser, kKey), std::vector<std::string>{"Added"});
    EXPECT_FALSE(ReadValue(RegistryRoot::CurrentUser, key, "Missing").has_value());
    EXPECT_FALSE(ListValues(RegistryRoot::CurrentUser, key + "\\Missing").has_value());
}

}  // namespace
}  // namespace kestrine
