// The simulator's request reader fed one byte stream whole and in blocks of varying size: both
// give the same requests in the same order, and fail (or not) at the same point with the same
// reason.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sim/request_reader.h"

using kestrine::sim::RequestReader;
using kestrine::sim::SimParam;
using kestrine::sim::SimRequest;

namespace {

// A small budget so the fuzzer also reaches the memory limit.
constexpr std::size_t kBudget = 1u << 20;

struct TOutcome {
    std::vector<SimRequest> Requests;
    bool Malformed = false;
    std::string Error;
};

bool Same(const SimParam& a, const SimParam& b) {
    return a.Type == b.Type && a.Value == b.Value && a.Mult == b.Mult;
}

bool Same(const SimRequest& a, const SimRequest& b) {
    if (a.Kind != b.Kind || a.Procedure != b.Procedure || a.Version != b.Version ||
        a.RawBytes != b.RawBytes || a.Params.size() != b.Params.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.Params.size(); ++i) {
        if (!Same(a.Params[i], b.Params[i])) {
            return false;
        }
    }
    return true;
}

// Takes every complete request; false once the reader has failed.
bool Drain(RequestReader& reader, TOutcome& out) {
    for (;;) {
        SimRequest request;
        switch (reader.Next(request)) {
            case RequestReader::Status::Complete:
                out.Requests.push_back(std::move(request));
                break;
            case RequestReader::Status::Incomplete:
                return true;
            case RequestReader::Status::Malformed:
                out.Malformed = true;
                out.Error = reader.Error();
                return false;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrine::fuzz::TFuzzInput input(data, size);
    const std::uint8_t seed = input.Byte();
    const std::string stream(input.Rest());

    TOutcome whole;
    {
        RequestReader reader(kBudget);
        reader.Feed(stream);
        Drain(reader, whole);
    }

    TOutcome chunked;
    RequestReader reader(kBudget);
    std::size_t at = 0;
    for (std::size_t n : kestrine::fuzz::ChunkSizes(seed, stream.size())) {
        reader.Feed(std::string_view(stream).substr(at, n));
        at += n;
        if (!Drain(reader, chunked)) {
            break;
        }
    }

    if (whole.Malformed != chunked.Malformed || whole.Error != chunked.Error ||
        whole.Requests.size() != chunked.Requests.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.Requests.size(); ++i) {
        if (!Same(whole.Requests[i], chunked.Requests[i])) {
            std::abort();
        }
    }
    return 0;
}
