/*
 * Checks a substitution cipher whose output starts and ends with a character naming a table row:
 * each table character is looked up in the first row and replaced by the one at the same position
 * in the second. CipherEncode picks the two rows itself, so exact answers are tested through
 * CipherEncodeRows, where the caller picks them. The plain Cipher tests pass a table explicitly.
 * The CipherTableFile tests write a table file, put its path in the registry and use the calls
 * without a table argument, which read the configured file.
 */
#include "broker/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "broker/errors.h"
#include "broker/registry.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;

const TCipherTable& Table() {
    return TCipherTable::Default();
}

// Every character the rows hold, in order.
std::string TableCharacters() {
    std::string chars;
    // Space to "~" is 95 characters; without the caret 94 remain, the length a row must have.
    for (char c = ' '; c <= '~'; ++c) {
        if (c != '^') {
            chars += c;
        }
    }
    return chars;
}

// A row number travels as the space character plus the number, so rows 0 to 19 appear as " " to
// "3".
bool IsRowChar(char c) {
    return c >= ' ' && c <= '3';
}

TEST(Cipher, EmptyTextBecomesTwoDifferentRowCharacters) {
    // The rows change from call to call, so one call could miss an equal pair; fifty make it
    // likely to show.
    for (int n = 0; n < 50; ++n) {
        const std::string encoded = CipherEncode("", Table());
        ASSERT_EQ(encoded.size(), 2u);
        EXPECT_TRUE(IsRowChar(encoded[0]) && IsRowChar(encoded[1]));
        EXPECT_NE(encoded[0], encoded[1]);
        EXPECT_EQ(CipherDecode(encoded, Table()), "");
    }
}

TEST(Cipher, CaretAndCharactersOutsideTheRowsPass) {
    const std::string encoded = CipherEncode("A^B", Table());
    // Three characters plus the two row characters give 5, and the caret, second in the text,
    // lands at index 2.
    ASSERT_EQ(encoded.size(), 5u);
    EXPECT_EQ(encoded[2], '^');
    EXPECT_EQ(CipherDecode(encoded, Table()), "A^B");

    const std::string outside = "\t\x7F\xC3\xA9\xE2\x82\xAC";
    const std::string kept = CipherEncode(outside, Table());
    // Dropping the first and last character leaves the seven bytes of the text, each of which must
    // come through unchanged.
    EXPECT_EQ(kept.substr(1, kept.size() - 2), outside);
}

TEST(Cipher, EncodingsVaryAndAllDecode) {
    const std::string plain = "ACCESS1;VERIFY1!";
    std::set<std::string> seen;
    for (int n = 0; n < 40; ++n) {
        const std::string encoded = CipherEncode(plain, Table());
        EXPECT_EQ(CipherDecode(encoded, Table()), plain);
        seen.insert(encoded);
    }
    // One distinct result out of forty would mean that the rows never vary.
    EXPECT_GT(seen.size(), 1u);
}

TEST(Cipher, EveryRowPairRoundTrips) {
    // The 94 row characters come first so that the check below can cut them out as one piece; the
    // six bytes after them pass unchanged.
    const std::string plain = TableCharacters() + "^\t\r\n\xC3\xA9";
    for (int s = 0; s < kCipherRows; ++s) {
        for (int t = 0; t < kCipherRows; ++t) {
            if (s == t) {
                continue;
            }
            const std::string encoded = CipherEncodeRows(plain, s, t, Table());
            ASSERT_EQ(encoded.size(), plain.size() + 2);
            EXPECT_EQ(encoded.front(), static_cast<char>(' ' + s));
            EXPECT_EQ(encoded.back(), static_cast<char>(' ' + t));
            // the rows differ, so the table characters really are substituted
            EXPECT_NE(encoded.substr(1, TableCharacters().size()), TableCharacters());
            ASSERT_EQ(CipherDecode(encoded, Table()), plain) << "rows " << s << ", " << t;
        }
    }
    // Equal rows would leave the text readable, so they are refused; 20 is one past the last row.
    EXPECT_THROW(CipherEncodeRows("x", 3, 3, Table()), EGeneralError);
    EXPECT_THROW(CipherEncodeRows("x", 0, 20, Table()), EGeneralError);
}

// Answers worked out from the shipped rows (broker/cipher_table.txt, first line row 0), so a
// substitution run the wrong way in both directions fails although it would still round-trip.
// Rows 0 and 1: "D" is at position 90 of row 0, and row 1 has "p" there; "O" 58 -> "y";
// "C" 49 -> "}"; "1" 10 -> "="; ";" 79 -> "_"; "V" 37 -> "Z"; "E" 7 -> "~"; "R" 19 -> "v".
// Rows 19 and 1: "D" is at 77 of row 19, "m" in row 1; "O" 54 -> "i"; "C" 81 -> "r"; "1" 7 ->
// "~"; ";" 36 -> "K"; "V" 82 -> "Q"; "E" 68 -> "H"; "R" 10 -> "=".
TEST(Cipher, KnownAnswersFromTheTableRows) {
    const struct {
        const char* Plain;
        int S;
        int T;
        const char* Encoded;
    } cases[] = {
        {"DOC1;VER1", 0, 1, " py}=_Z~v=!"},
        {"DOC1;VER1", 19, 1, "3mir~KQH=~!"},
        {"D^O", 0, 1, " p^y!"},
        {"", 0, 1, " !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Encoded);
        EXPECT_EQ(CipherEncodeRows(c.Plain, c.S, c.T, Table()), c.Encoded);
        EXPECT_EQ(CipherDecode(c.Encoded, Table()), c.Plain);
    }
}

TEST(Cipher, DecodeRefusesTextWithoutRowNumbers) {
    const std::string refused[] = {
        "",
        "!",
        "4abc!",  // '4' names row 20
        "!abc4",
        std::string("\x1F"
                    "abc!"),
        "!abc\xC3\xA9",  // ends in a character above "~"
        "~~",
    };
    for (const std::string& text : refused) {
        EXPECT_THROW(CipherDecode(text, Table()), EGeneralError) << text;
    }
    // Two valid row characters, 1 and 19, with nothing between them are the shortest text
    // accepted.
    EXPECT_EQ(CipherDecode("!3", Table()), "");
}

// The source tree from the test environment, else from where this file was compiled.
std::string SourceFile(const std::string& relative) {
    const char* root = std::getenv("KESTRINE_SOURCE_DIR");
    const fs::path tree = root != nullptr && *root != '\0'
                              ? fs::path(root)
                              : fs::path(__FILE__).parent_path().parent_path().parent_path();
    return (tree / relative).string();
}

TEST(Cipher, ShippedTableMatchesTheDataFile) {
    const std::string path = SourceFile("broker/cipher_table.txt");
    // Stops here when the file is absent, so that the failure names the source tree and not the
    // table reader.
    ASSERT_TRUE(fs::exists(path)) << "source tree not found";
    const TCipherTable file = TCipherTable::FromFile(path);
    for (int n = 0; n < kCipherRows; ++n) {
        // compared without printing: the table is never shown
        EXPECT_TRUE(file.Row(n) == Table().Row(n)) << "row " << n + 1 << " differs";
    }
}

class CipherTableFile : public test::TempSettingsTest {
  protected:
    std::vector<std::string> DefaultRows() const {
        std::vector<std::string> rows;
        for (int n = 0; n < kCipherRows; ++n) {
            rows.emplace_back(Table().Row(n));
        }
        return rows;
    }

    // Ends every row, the last included, with lineEnd. Binary mode keeps "\n" and "\r\n" exactly
    // as given. Each call overwrites the same table.txt, so an earlier table is gone after the
    // next call.
    std::string Write(const std::vector<std::string>& rows, const char* lineEnd = "\n") {
        const std::string path = (Settings.Folder() / "table.txt").string();
        std::ofstream out(path, std::ios::binary);
        for (const std::string& row : rows) {
            out << row << lineEnd;
        }
        // The stream is closed on return, so the caller can read the complete file at once.
        return path;
    }

    void UseFile(const std::string& path) {
        WriteRegistryString(RegistryRoot::LocalMachine, kCipherKey, kCipherTableValue, path);
    }
};

TEST_F(CipherTableFile, ConfiguredTableIsUsed) {
    std::vector<std::string> rows = DefaultRows();
    // Reversing the order is what changes the encodings. Turning every row by the same 7 places
    // keeps any two rows aligned, so by itself it would give the same substitution; both steps
    // leave each row with its 94 characters.
    std::reverse(rows.begin(), rows.end());
    for (std::string& row : rows) {
        std::rotate(row.begin(), row.begin() + 7, row.end());
    }
    const std::string path = Write(rows, "\r\n");
    const TCipherTable configured = TCipherTable::FromFile(path);
    UseFile(path);

    const std::string plain = "PHRASE one two";
    const std::string encoded = CipherEncode(plain);
    EXPECT_EQ(CipherDecode(encoded), plain);
    // Decoding with the table read directly from the file shows that the registry path led to the
    // same rows.
    EXPECT_EQ(CipherDecode(encoded, configured), plain);
    EXPECT_NE(CipherDecode(encoded, Table()), plain);
    EXPECT_TRUE(ActiveCipherTable().Row(0) == configured.Row(0));
}

TEST_F(CipherTableFile, BadTableIsRefusedNamingFileAndFault) {
    struct TCase {
        const char* Fault;
        std::vector<std::string> Rows;
    };
    std::vector<std::string> rows = DefaultRows();
    // Edits one row of a fresh copy, leaving rows intact for the next case. The index counts from
    // 0 while the messages count from 1, so changed(3, ...) must be reported as row 4.
    auto changed = [&](int n, auto edit) {
        std::vector<std::string> copy = rows;
        edit(copy[n]);
        return copy;
    };
    const TCase cases[] = {
        {"has 19 rows", std::vector<std::string>(rows.begin(), rows.end() - 1)},
        {"has 21 rows",
         [&] {
             auto r = rows;
             r.push_back(rows[0]);
             return r;
         }()},
        {"row 4 has 93 characters", changed(3, [](std::string& r) { r.pop_back(); })},
        {"row 5 has 95 characters", changed(4, [](std::string& r) { r += r[0]; })},
        {"row 6 holds the caret", changed(5, [](std::string& r) { r[10] = '^'; })},
        {"row 7 holds a character twice", changed(6, [](std::string& r) { r[10] = r[11]; })},
        {"row 8 holds a character outside", changed(7, [](std::string& r) { r[0] = '\t'; })},
        {"row 20 holds a character outside", changed(19, [](std::string& r) { r[93] = '\xE9'; })},
    };
    for (const TCase& c : cases) {
        const std::string path = Write(c.Rows);
        try {
            TCipherTable::FromFile(path);
            ADD_FAILURE() << "accepted: " << c.Fault;
        } catch (const EGeneralError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(c.Fault), std::string::npos) << message;
            // A refusal may name the file and the row but must not quote the table, so the first
            // 20 characters of each good row are searched for.
            for (const std::string& row : rows) {
                EXPECT_EQ(message.find(row.substr(0, 20)), std::string::npos)
                    << "the message shows table text";
            }
        }
    }

    // configured, the refusal reaches the callers of the cipher
    UseFile(Write({rows.begin(), rows.end() - 1}));
    EXPECT_THROW(CipherEncode("x"), EGeneralError);
    UseFile((Settings.Folder() / "missing.txt").string());
    try {
        // "!" and the closing quote name rows 1 and 2, so the text itself is acceptable and only
        // the missing file can cause the error. It also shows that a changed path is noticed after
        // an earlier refusal.
        CipherDecode("!x\"");
        ADD_FAILURE() << "a missing table file was accepted";
    } catch (const EGeneralError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos);
    }
}

}  // namespace
}  // namespace kestrine
