#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::fuzz {

// Takes a fuzzer's input apart: a few leading bytes choose how the rest is cut into chunks,
// so one input stands for one byte stream arriving in blocks of varying size.
class TFuzzInput {
  public:
    TFuzzInput(const std::uint8_t* data, std::size_t size)
        : FData(reinterpret_cast<const char*>(data), size) {}

    // One byte, 0 once the input is used up.
    std::uint8_t Byte() {
        if (FData.empty()) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(FData.front());
        FData.remove_prefix(1);
        return b;
    }

    // Up to n bytes.
    std::string_view Take(std::size_t n) {
        std::string_view part = FData.substr(0, n);
        FData.remove_prefix(part.size());
        return part;
    }

    std::string_view Rest() const { return FData; }

  private:
    std::string_view FData;
};

// Chunk sizes (1..256) from a seed, covering the whole of a stream of size bytes.
inline std::vector<std::size_t> ChunkSizes(std::uint8_t seed, std::size_t size) {
    std::vector<std::size_t> sizes;
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t covered = 0;
    while (covered < size) {
        state = state * 1103515245u + 12345u;
        // Mostly small blocks, some of a byte, some large.
        std::size_t n = 1 + ((state >> 16) % (seed % 4 == 0 ? 256 : 17));
        n = std::min(n, size - covered);
        sizes.push_back(n);
        covered += n;
    }
    return sizes;
}

// A folder of the fuzzer's own in the temporary folder, made on first use and removed when the
// fuzzer ends normally (a crash leaves it for a look).
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string name = std::filesystem::temp_directory_path() / "kestrine-fuzz-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        return std::filesystem::path(name);
    }();
    static const bool removal = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove_all(ScratchFolder(), ignored);
               }) == 0;
    }();
    (void)removal;
    return folder;
}

}  // namespace kestrine::fuzz
