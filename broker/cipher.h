#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestrine {

inline constexpr int kCipherRows = 20;
inline constexpr int kCipherRowLength = 94;

// Local-machine setting naming a table file that replaces the table we ship.
inline constexpr const char* kCipherKey = "Software\\Orvane\\Broker";
inline constexpr const char* kCipherTableValue = "CipherTable";

// The rows of the table we ship.
const std::array<std::string_view, kCipherRows>& DefaultCipherRows();

// A checked substitution table: 20 rows, each a permutation of the 94 characters from space to
// "~" without the caret. Must equal the server's table.
class TCipherTable {
  public:
    // Throws EGeneralError naming source and the fault; the message never shows the rows.
    TCipherTable(const std::array<std::string_view, kCipherRows>& rows, std::string_view source);

    // Text of 20 lines (LF or CR LF), a final line break optional.
    static TCipherTable FromText(std::string_view text, std::string_view source);
    static TCipherTable FromFile(const std::string& path);
    static const TCipherTable& Default();

    std::string_view Row(int n) const { return FRows.at(static_cast<std::size_t>(n)); }

  private:
    std::array<std::string, kCipherRows> FRows;
};

// The table in use: the file named by the CipherTable setting, else the shipped one. A file
// that does not fit raises EGeneralError.
const TCipherTable& ActiveCipherTable();

// chr(32 + s) + text translated from row s to row t + chr(32 + t), with s and t two different
// random rows. The caret and characters outside the rows pass unchanged.
std::string CipherEncode(std::string_view plain);
std::string CipherEncode(std::string_view plain, const TCipherTable& table);
// Same with chosen rows; s and t must be different rows.
std::string CipherEncodeRows(std::string_view plain, int s, int t, const TCipherTable& table);

// Reverses CipherEncode. Raises EGeneralError when the text is shorter than 2 characters or its
// first or last character names no row.
std::string CipherDecode(std::string_view encoded);
std::string CipherDecode(std::string_view encoded, const TCipherTable& table);

}  // namespace kestrine
