// The settings file's text form on any text: whatever it reads is written back to a text that
// reads the same, holds no key or value twice (names compared without regard to case), and a
// key's path has no empty part.
#include <cstdint>
#include <cstdlib>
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto keys = registry_store::DecodeStore(text);
    if (!keys) {
        return 0;
    }
    for (std::size_t k = 0; k < keys->size(); ++k) {
        const auto& [path, values] = (*keys)[k];
        if ((!path.empty() && path.front() == '\\') || (!path.empty() && path.back() == '\\') ||
            path.find("\\\\") != std::string::npos) {
            std::abort();
        }
        for (std::size_t j = k + 1; j < keys->size(); ++j) {
            if (SameName(path, (*keys)[j].first)) {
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
    const std::string written = registry_store::EncodeStore(*keys);
    const auto again = registry_store::DecodeStore(written);
    if (!again || *again != *keys) {
        std::abort();
    }
    return 0;
}
