// The server list read from a local-machine and a current-user settings file: the
// machine's entries come first as they stand, then the user's not already listed (letter case
// ignored), never an empty one. An entry "server,port=user" whose server and port hold neither
// "," nor "=" and whose user holds no "=" comes apart into exactly those three; any entry gives
// a server without ",", a port without "," or "=" and a user without "=".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/plain_text.h"
#include "platform/registry_store.h"
#include "signon/server_list.h"

namespace {

using namespace kestrine;
namespace fs = std::filesystem;

const fs::path& SettingsDir() {
    static const fs::path dir = [] {
        const fs::path folder = fuzz::ScratchFolder();
        fs::create_directories(folder / "machine");
        fs::create_directories(folder / "user");
        ::setenv("KESTRINE_SETTINGS_DIR", folder.c_str(), 1);
        return folder;
    }();
    return dir;
}

// Writes the file with a modification time of its own, so the store never takes it for the one
// it read before.
void WriteSettings(const fs::path& file, const std::string& text) {
    static long long stamp = 0;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::abort();
        }
    }
    ++stamp;
    const timespec times[2] = {{stamp / 1000000000, stamp % 1000000000},
                               {stamp / 1000000000, stamp % 1000000000}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        std::abort();
    }
}

// One root's settings made from the input: the servers key (in a letter case of its own) with
// entries "name=data", names from a small alphabet, none twice; now and then a key beside it.
struct TRoot {
    TRegistryKeys Keys;
    std::vector<std::string> Lines;
};

TRoot MakeRoot(fuzz::TFuzzInput& input) {
    static constexpr char kNameChars[] = "aAzZ09.,:=-_ %\\";
    TRoot root;
    std::string key = kServersKey;
    const std::uint8_t casing = input.Byte();
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (casing >> (i % 8) & 1) {
            key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        }
    }
    if (casing % 5 == 0) {
        root.Keys.push_back({"Software\\Orvane\\Broker", {{"Servers", "not an entry"}}});
    }
    if (casing % 7 == 0) {
        return root;  // no servers key
    }
    std::vector<TRegistryValue> values;
    for (int n = input.Byte() % 6; n > 0; --n) {
        std::string name;
        for (const char c : input.Take(input.Byte() % 16)) {
            name += kNameChars[static_cast<unsigned char>(c) % (sizeof kNameChars - 1)];
        }
        const std::string data(input.Take(input.Byte() % 12));
        bool twice = false;
        for (const TRegistryValue& v : values) {
            twice = twice || UpperCase(v.Name) == UpperCase(name);
        }
        if (!twice) {
            values.push_back({name, data});
            root.Lines.push_back(name + "=" + data);
        }
    }
    root.Keys.push_back({key, std::move(values)});
    return root;
}

bool Holds(const std::string& text, const char* chars) {
    return text.find_first_of(chars) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TFuzzInput input(data, size);
    const TRoot machine = MakeRoot(input);
    const TRoot user = MakeRoot(input);
    WriteSettings(SettingsDir() / "machine" / "registry.txt",
                  registry_store::EncodeStore(machine.Keys));
    WriteSettings(SettingsDir() / "user" / "registry.txt", registry_store::EncodeStore(user.Keys));

    std::vector<std::string> expected = machine.Lines;
    for (const std::string& line : user.Lines) {
        bool listed = false;
        for (const std::string& e : expected) {
            listed = listed || UpperCase(e) == UpperCase(line);
        }
        if (!listed) {
            expected.push_back(line);
        }
    }
    const std::vector<std::string> pairs = ReadServerPairs();
    if (pairs != expected) {
        std::abort();
    }

    for (const std::string& line : pairs) {
        const TServerEntry e = EntryPieces(line);
        if (Holds(e.Server, ",") || Holds(e.Port, ",=") || Holds(e.SSHUser, "=")) {
            std::abort();
        }
        const std::size_t comma = line.find(',');
        const std::size_t eq = line.find('=');
        if (comma != std::string::npos && comma < eq && line.find(',', comma + 1) > eq &&
            line.find('=', eq + 1) == std::string::npos &&
            (e.Server != line.substr(0, comma) ||
             e.Port != line.substr(comma + 1, eq - comma - 1) ||
             e.SSHUser != line.substr(eq + 1))) {
            std::abort();
        }
    }
    return 0;
}
