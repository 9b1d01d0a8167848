#include "broker/cipher.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "broker/errors.h"
#include "broker/pieces.h"
#include "broker/process_state.h"
#include "broker/registry.h"

namespace kestrine {

namespace {

constexpr char kFirstChar = ' ';
constexpr char kLastChar = '~';
constexpr char kCaret = '^';

[[noreturn]] void RefuseTable(std::string_view source, const std::string& fault) {
    std::string message = "Cipher table ";
    message += source;
    message += " refused: ";
    message += fault;
    throw EGeneralError(message);
}

// Reports the fault without showing any character of the row.
void CheckRow(std::string_view row, int n, std::string_view source) {
    const std::string name = "row " + std::to_string(n + 1);
    if (row.size() != static_cast<std::size_t>(kCipherRowLength)) {
        RefuseTable(source, name + " has " + std::to_string(row.size()) + " characters, not " +
                                std::to_string(kCipherRowLength));
    }
    // Length 94, no caret, the range space to ~ and no repeats together force a permutation, as
    // that range has 95 characters and one is the caret. The range test must come before seen[u]:
    // a byte such as 200 would index past the 128 entries.
    std::array<bool, 128> seen{};
    for (char c : row) {
        const auto u = static_cast<unsigned char>(c);
        if (c == kCaret) {
            RefuseTable(source, name + " holds the caret");
        }
        if (u < static_cast<unsigned char>(kFirstChar) ||
            u > static_cast<unsigned char>(kLastChar)) {
            RefuseTable(source, name + " holds a character outside space to ~");
        }
        if (seen[u]) {
            RefuseTable(source, name + " holds a character twice");
        }
        seen[u] = true;
    }
}

void CheckRows(int a, int b) {
    if (a < 0 || a >= kCipherRows || b < 0 || b >= kCipherRows || a == b) {
        throw EGeneralError("Cipher rows must be two different rows from 0 to 19");
    }
}

std::mt19937& Generator() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

// Path, time and size together identify one state of a file. Size -1 marks a failed stat, which
// keeps it apart from an empty file's 0.
struct TLoadedTable {
    std::string Path;
    long long MTimeNs = 0;
    long long Size = -1;
    std::shared_ptr<const TCipherTable> Table;
};

struct TLoadedTables {
    std::mutex Mutex;
    std::vector<TLoadedTable> Tables;
};

// Loaded tables stay alive until the process state is reset, so a reference handed out stays
// valid when the setting or the file changes later.
TLoadedTables& LoadedTables() {
    static TLoadedTables& loaded = []() -> TLoadedTables& {
        static TLoadedTables created;
        AddProcessStateReset([] {
            std::lock_guard guard(created.Mutex);
            created.Tables.clear();
        });
        return created;
    }();
    return loaded;
}

}  // namespace

TCipherTable::TCipherTable(const std::array<std::string_view, kCipherRows>& rows,
                           std::string_view source) {
    for (int n = 0; n < kCipherRows; ++n) {
        CheckRow(rows[n], n, source);
        // Copied, because the views may point into file text that is gone once FromFile returns.
        FRows[n] = std::string(rows[n]);
    }
}

TCipherTable TCipherTable::FromText(std::string_view text, std::string_view source) {
    std::array<std::string_view, kCipherRows> rows;
    int count = 0;
    while (!text.empty()) {
        // Without a line break find gives npos and the rest is the last line. One final break
        // leaves text empty and adds no row, but a blank line after row 20 counts as row 21 and
        // the table is refused.
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (count < kCipherRows) {
            rows[count] = line;
        }
        ++count;
    }
    if (count != kCipherRows) {
        RefuseTable(source,
                    "has " + std::to_string(count) + " rows, not " + std::to_string(kCipherRows));
    }
    return TCipherTable(rows, source);
}

TCipherTable TCipherTable::FromFile(const std::string& path) {
    const std::string source = "file \"" + path + "\"";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        RefuseTable(source, "it cannot be read");
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        RefuseTable(source, "it cannot be read");
    }
    return FromText(content.str(), source);
}

const TCipherTable& TCipherTable::Default() {
    static const TCipherTable table(DefaultCipherRows(), "shipped with the broker");
    return table;
}

const TCipherTable& ActiveCipherTable() {
    const std::string path =
        ReadRegistryString(RegistryRoot::LocalMachine, kCipherKey, kCipherTableValue);
    if (path.empty()) {
        return TCipherTable::Default();
    }
    TLoadedTables& loaded = LoadedTables();
    long long mtime = 0;
    long long size = -1;
    std::error_code missing;
    const auto modified = std::filesystem::last_write_time(path, missing);
    if (!missing) {
        mtime = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch())
                    .count();
        size = static_cast<long long>(std::filesystem::file_size(path, missing));
        if (missing) {
            size = -1;
        }
    }
    std::lock_guard guard(loaded.Mutex);
    for (const TLoadedTable& t : loaded.Tables) {
        if (t.Path == path && t.MTimeNs == mtime && t.Size == size) {
            return *t.Table;
        }
    }
    auto table = std::make_shared<const TCipherTable>(TCipherTable::FromFile(path));
    loaded.Tables.push_back(TLoadedTable{path, mtime, size, table});
    return *table;
}

std::string CipherEncodeRows(std::string_view plain, int s, int t, const TCipherTable& table) {
    CheckRows(s, t);
    // Row 0 is written as a space and row 19 as "3". With the shipped rows, s = 0 and t = 1, "7"
    // is second in row 0 and becomes "G", second in row 1, so the result is a space, "G" and "!".
    std::string encoded(1, static_cast<char>(kFirstChar + s));
    encoded += TranslateChars(plain, table.Row(s), table.Row(t));
    encoded += static_cast<char>(kFirstChar + t);
    return encoded;
}

std::string CipherEncode(std::string_view plain, const TCipherTable& table) {
    std::uniform_int_distribution<int> row(0, kCipherRows - 1);
    const int s = row(Generator());
    int t = row(Generator());
    while (t == s) {
        t = row(Generator());
    }
    return CipherEncodeRows(plain, s, t, table);
}

std::string CipherEncode(std::string_view plain) {
    return CipherEncode(plain, ActiveCipherTable());
}

std::string CipherDecode(std::string_view encoded, const TCipherTable& table) {
    if (encoded.size() < 2) {
        throw EGeneralError("Cannot decode: the text is shorter than two characters");
    }
    const int s = static_cast<unsigned char>(encoded.front()) - kFirstChar;
    const int t = static_cast<unsigned char>(encoded.back()) - kFirstChar;
    if (s < 0 || s >= kCipherRows || t < 0 || t >= kCipherRows) {
        throw EGeneralError("Cannot decode: the text does not begin and end with a row number");
    }
    // The rows are swapped against encoding, which undoes it because each row holds the same 94
    // characters once. A text of two characters gives an empty string.
    return TranslateChars(encoded.substr(1, encoded.size() - 2), table.Row(t), table.Row(s));
}

std::string CipherDecode(std::string_view encoded) {
    return CipherDecode(encoded, ActiveCipherTable());
}

}  // namespace kestrine
