// The settings file's text form on any text: the lines it cannot read are named in order, and
// the text without them reads the same with none bad; what it reads holds no key or value twice
// (names compared without regard to case), no key path with an empty part, and is written back
// to a text that reads the same with no bad line. The whole-text reading refuses exactly a text
// with a bad line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/registry_store.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CheckKeys(const kestrine::TRegistryKeys& keys) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto& [path, values] = keys[k];
        if ((!path.empty() && (path.front() == '\\' || path.back() == '\\')) ||
            path.find("\\\\") != std::string::npos) {
            std::abort();
        }
        for (std::size_t j = k + 1; j < keys.size(); ++j) {
            if (SameName(path, keys[j].first)) {
                std::abort();
            }
        }
        for (std::size_t v = 0; v < values.size(); ++v) {
            for (std::size_t w = v + 1; w < values.size(); ++w) {
                if (SameName(values[v].Name, values[w].Name)) {
                    std::abort();
                }
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const registry_store::TDecodedStore decoded = registry_store::DecodeStoreLines(text);
    CheckKeys(decoded.Keys);

    // The text without its bad lines.
    std::string good;
    std::size_t number = 0;
    std::size_t bad = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t eol = text.find('\n', from);
        eol = eol == std::string_view::npos ? text.size() : eol + 1;
        ++number;
        if (bad < decoded.BadLines.size() && decoded.BadLines[bad] == number) {
            ++bad;
        } else {
            good.append(text.substr(from, eol - from));
        }
        from = eol;
    }
    if (bad != decoded.BadLines.size()) {
        std::abort();  // a bad line named twice, out of order or past the end
    }
    const registry_store::TDecodedStore kept = registry_store::DecodeStoreLines(good);
    if (!kept.BadLines.empty() || kept.Keys != decoded.Keys) {
        std::abort();
    }

    const std::optional<TRegistryKeys> whole = registry_store::DecodeStore(text);
    if (whole.has_value() != decoded.BadLines.empty() || (whole && *whole != decoded.Keys)) {
        std::abort();
    }

    const registry_store::TDecodedStore again =
        registry_store::DecodeStoreLines(registry_store::EncodeStore(decoded.Keys));
    if (!again.BadLines.empty() || again.Keys != decoded.Keys) {
        std::abort();
    }
    return 0;
}
