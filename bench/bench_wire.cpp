// Request packing, reply reading and line splitting, each against a plain memchr scan of the
// same bytes in the same run. Heap peaks come from a counting operator new.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "broker/codepage.h"
#include "broker/params.h"
#include "broker/pieces.h"
#include "broker/reply_reader.h"
#include "broker/request_writer.h"

#include "bench/heap_counter.h"

namespace {

using namespace kestrine;

// ReadReply feeds the reader in pieces of this size, so a 5,000,003-byte reply goes in as 152 full
// blocks and a last one of 19,419 bytes.
constexpr std::size_t kBlock = 32767;

// The count covers the whole process since its start and never falls, so callers take it before
// and after their loop and use the difference.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One order line of 21 caret pieces, about 200 bytes with its CR LF.
std::string OrderLine(int n) {
    // Starting at 100000 keeps the id at six digits for the n used here, and substr(1) below then
    // gives a five-digit number with its zeros: n = 42 gives "100042" and "00042".
    const std::string id = std::to_string(100000 + n);
    std::string line = "01/15/2024^" + std::to_string(1000 + n % 9000) + ".57^SMITH,JOHN A^Y^" +
                       std::to_string(n % 5000) + ".25^" + id +
                       "^APPROVED^8100 SUPPLY SERVICE^ACME MEDICAL SUPPLY COMPANY^" +
                       std::to_string(n % 40) + "^512^DESTINATION^PURCHASE CARD^512-C4" +
                       id.substr(1) +
                       "^ORDERED AND OBLIGATED^512-0160 PROSTHETICS^WAREHOUSE 1^DOE,JANE^"
                       "AGENT J SMITH^CUSTOM B^CUSTOM C";
    // Fixes the text at 198 bytes whatever the number of digits in n, so a line with its CR LF is
    // exactly 200 bytes. OrderReply's reserve counts on that.
    line.resize(198, ' ');
    return line + "\r\n";
}

// A reply of both segments empty, lineCount order lines, and the end byte.
std::string OrderReply(int lineCount) {
    // The explicit length is needed: built from the literal alone, the string would stop at the
    // first zero byte and be empty.
    std::string reply("\0\0", 2);
    // Two leading bytes, 200 a line and the end byte: 25,000 lines give 5,000,003. Reserving it
    // all avoids regrowing and copying a buffer of up to 100 MB.
    reply.reserve(2 + static_cast<std::size_t>(lineCount) * 200 + 1);
    for (int i = 0; i < lineCount; ++i) {
        reply += OrderLine(i);
    }
    reply += kEndOfMessage;
    return reply;
}

// Baseline: memchr over every byte (the end byte sits last).
void BM_Memchr(benchmark::State& state, const std::string* bytes) {
    for (auto _ : state) {
        const void* p = std::memchr(bytes->data(), kEndOfMessage, bytes->size());
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes->size()));
}

// Second baseline: a memchr walk from LF to LF, the least a line splitter has to do.
void BM_MemchrLines(benchmark::State& state, const std::string* bytes) {
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = bytes->data();
        const char* end = p + bytes->size();
        // The search resumes just past the LF found. In an order reply the last LF is followed by
        // the end byte alone, so one more search over that single byte returns null and ends the
        // walk.
        while (const void* lf = std::memchr(p, '\n', end - p)) {
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes->size()));
}

// The parameters are filled once, outside the loop, so only BuildPar and the freeing of its string
// are timed. The size is the same in every pass, so the last one serves for the byte total.
void BM_BuildParLiterals(benchmark::State& state) {
    TParams params;
    const char* values[] = {"3240101", "3240410", "AGENT", "J SMITH", ""};
    for (int i = 0; i < 5; ++i) {
        params[i].SetPType(TParamType::literal);
        params[i].SetValue(values[i]);
    }
    std::size_t size = 0;
    for (auto _ : state) {
        std::string request = BuildPar("KWYHL LIST", "0", &params);
        size = request.size();
        benchmark::DoNotOptimize(request.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Makes parameter 0 a list keyed "1" to the number of entries. The benchmark and the scan fixture
// in main both fill it through here, so with equal counts they cover the same request bytes.
void FillList(TParams& params, int entries) {
    params[0].SetPType(TParamType::list);
    for (int i = 1; i <= entries; ++i) {
        params[0].Mult()[std::to_string(i)] = "ENTRY TEXT FOR LINE " + std::to_string(i);
    }
}

void BM_BuildParList(benchmark::State& state) {
    TParams params;
    FillList(params, static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string request = BuildPar("WZD FILER", "0", &params);
        size = request.size();
        benchmark::DoNotOptimize(request.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// What a call does with a received reply: blocks into the reader, the reply out, code page,
// result lines.
std::vector<std::string> ReadReply(const std::string& bytes) {
    ReplyReader reader;
    // Stops at the first complete reply. If the bytes run out before the reader yields one, the
    // result is an empty vector, which shows as 0 in the "lines" counter.
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        reader.Feed(bytes.data() + at, std::min(kBlock, bytes.size() - at));
        if (auto reply = reader.Next()) {
            // The text is converted before it is split, so the lines are made from converted text.
            // The reply is still alive while they are built, so the heap peak holds both.
            FromWireInPlace(reply->Data);
            return SplitResultLines(reply->Data);
        }
    }
    return {};
}

void BM_ReadReply(benchmark::State& state, const std::string* bytes) {
    long long peak = 0;
    std::size_t lines = 0;
    const long faults = MinorFaults();
    for (auto _ : state) {
        const long long before = gHeapNow.load();
        // Lowering the peak to the present level makes this pass measure only its own growth.
        // Otherwise a higher peak, left by the fixtures or an earlier benchmark, would hide it.
        gHeapPeak = before;
        std::vector<std::string> result = ReadReply(*bytes);
        lines = result.size();
        peak = std::max(peak, gHeapPeak.load() - before);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes->size()));
    // Divided by passes and by megabytes, so runs of different length and size compare. With 4 KiB
    // pages, touching 1 MB of fresh memory costs about 244 faults (1e6 / 4096), a scale for
    // reading this figure.
    state.counters["faults_per_MB"] = static_cast<double>(MinorFaults() - faults) /
                                      static_cast<double>(state.iterations()) /
                                      (static_cast<double>(bytes->size()) / 1e6);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_reply_byte"] =
        static_cast<double>(peak) / static_cast<double>(bytes->size());
}

// The vector dies at the end of each pass, so the time includes freeing the lines as well as
// making them.
void BM_SplitLines(benchmark::State& state, const std::string* text) {
    const long faults = MinorFaults();
    for (auto _ : state) {
        std::vector<std::string> lines = SplitResultLines(*text);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
    state.counters["faults_per_MB"] = static_cast<double>(MinorFaults() - faults) /
                                      static_cast<double>(state.iterations()) /
                                      (static_cast<double>(text->size()) / 1e6);
}

// Line boundaries only, straight from the reply text: no line is copied.
void BM_LineViews(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        std::size_t lines = 0, bytes = 0;
        ForEachResultLine(*text, [&](std::string_view line) {
            ++lines;
            bytes += line.size();
        });
        // Using both sums keeps the compiler from dropping the callback's work, which has no other
        // effect.
        benchmark::DoNotOptimize(lines + bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// Every piece is asked for by number in a separate call, as a caller reading fields one by one
// would do: 25,000 lines make 525,000 calls a pass. The byte count is passed in, so that
// throughput is based on the text the lines were split from.
void BM_GetPiece21(benchmark::State& state, const std::vector<std::string>* lines,
                   std::size_t bytes) {
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& line : *lines) {
            for (int piece = 1; piece <= 21; ++piece) {
                total += GetPiece(line, "^", piece).size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Prints, after the usual report, each benchmark's throughput against its baseline.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keys and values must match the names ReportRuns builds, arguments included, such as
    // "BuildPar_list/10000". A name that doesn't match gives no error; its row is just left out of
    // the table.
    std::map<std::string, std::string> Baseline;  // benchmark -> its memchr baseline

    // Keeps one throughput per benchmark for Finalize. A plain run's figure stands until a median
    // arrives; the median replaces it, and later plain runs can't overwrite it. Other aggregates,
    // such as the mean, are passed over. The console report still gets all the runs, skipped ones
    // too.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            // Built from the run's name parts rather than its printed name, which for an aggregate
            // also carries a suffix such as "_median" and would not match the keys in Baseline.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median") {
                    continue;
                }
                FThroughput[name] = it->second.value;
            } else if (!FMedian.count(name)) {
                FThroughput[name] = it->second.value;
            }
            if (run.run_type == Run::RT_Aggregate) {
                FMedian[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %12s %12s %8s\n", "benchmark", "MB/s", "memchr MB/s", "ratio");
        for (const auto& [name, baseline] : Baseline) {
            auto a = FThroughput.find(name);
            auto b = FThroughput.find(baseline);
            // A command-line filter can leave out a benchmark or its baseline, and then there is
            // no ratio to print.
            if (a == FThroughput.end() || b == FThroughput.end()) {
                continue;
            }
            std::printf("%-34s %12.0f %12.0f %8.3f\n", name.c_str(), a->second / 1e6,
                        b->second / 1e6, a->second / b->second);
        }
    }

  private:
    std::map<std::string, double> FThroughput;
    std::map<std::string, bool> FMedian;
};

// Growth of the process's peak resident size while one 50 MB reply is read into lines, measured
// before any other fixture exists, so the peak so far is the reply itself.
void ReportResidentPeak() {
    const std::string reply = OrderReply(250000);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // The lines are freed at the end of this statement, but ru_maxrss is a high-water mark and
    // keeps the peak they caused. Linux gives it in KiB, hence the division by 1024 below.
    std::size_t lines = ReadReply(reply).size();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("reading a %.1f MB reply into %zu lines: peak resident size grew by %.1f MB\n",
                static_cast<double>(reply.size()) / 1e6, lines,
                static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Must stay first: the fixtures below would raise the high-water mark, and the growth measured
    // afterwards could come out near zero.
    ReportResidentPeak();
    RatioReporter reporter;

    // Requests and same-sized baselines.
    static std::string literalRequest;
    {
        TParams p;
        for (int i = 0; i < 5; ++i) {
            p[i].SetPType(TParamType::literal);
            p[i].SetValue(i < 2 ? "3240101" : "J SMITH");
        }
        literalRequest = BuildPar("KWYHL LIST", "0", &p);
    }
    static std::string listRequest;
    {
        TParams p;
        FillList(p, 10000);
        listRequest = BuildPar("WZD FILER", "0", &p);
    }
    benchmark::RegisterBenchmark("BuildPar_5_literals", BM_BuildParLiterals);
    benchmark::RegisterBenchmark("BuildPar_list", BM_BuildParList)->Arg(10000);
    // BM_Memchr never reads this argument. It only puts the request's size into the name, so the
    // two "memchr_request" entries can be told apart and matched by the Baseline values below.
    benchmark::RegisterBenchmark("memchr_request", BM_Memchr, &literalRequest)
        ->Arg(static_cast<int64_t>(literalRequest.size()));
    benchmark::RegisterBenchmark("memchr_request", BM_Memchr, &listRequest)
        ->Arg(static_cast<int64_t>(listRequest.size()));
    reporter.Baseline["BuildPar_5_literals"] =
        "memchr_request/" + std::to_string(literalRequest.size());
    reporter.Baseline["BuildPar_list/10000"] =
        "memchr_request/" + std::to_string(listRequest.size());

    // Replies of about 5, 50 and 100 MB. 5 MB stays in cache and in memory the allocator keeps
    // between runs; 50 and 100 MB are fresh memory each time, so those two show the growth.
    static std::map<int, std::string> replies;
    static std::map<int, std::string> texts;
    static std::map<int, std::vector<std::string>> lineSets;
    for (int lines : {25000, 250000, 500000}) {
        // The benchmarks get pointers to these map entries and run only after the loop. Map nodes
        // stay put as later sizes are added; elements of a growing vector would move and leave the
        // pointers dangling.
        replies[lines] = OrderReply(lines);
        // Drops the two leading bytes and the end byte, leaving the order lines alone: 5,000,003
        // bytes become 5,000,000.
        texts[lines] = replies[lines].substr(2, replies[lines].size() - 3);
        lineSets[lines] = SplitResultLines(texts[lines]);
        // Whole-number division gives the labels "5MB", "50MB" and "100MB", which tie each
        // benchmark to the memchr scan of its own size.
        const std::string mb = std::to_string(replies[lines].size() / 1000000) + "MB";
        const std::string base = "memchr/" + mb;
        benchmark::RegisterBenchmark(base.c_str(), BM_Memchr, &replies[lines]);
        benchmark::RegisterBenchmark(("memchr_lines/" + mb).c_str(), BM_MemchrLines,
                                     &replies[lines]);
        benchmark::RegisterBenchmark(("ReadReply_to_lines/" + mb).c_str(), BM_ReadReply,
                                     &replies[lines]);
        benchmark::RegisterBenchmark(("SplitResultLines/" + mb).c_str(), BM_SplitLines,
                                     &texts[lines]);
        benchmark::RegisterBenchmark(("ForEachResultLine/" + mb).c_str(), BM_LineViews,
                                     &texts[lines]);
        benchmark::RegisterBenchmark(("GetPiece_21/" + mb).c_str(), BM_GetPiece21, &lineSets[lines],
                                     texts[lines].size());
        for (const char* name : {"memchr_lines/", "ReadReply_to_lines/", "SplitResultLines/",
                                 "ForEachResultLine/", "GetPiece_21/"}) {
            reporter.Baseline[name + mb] = base;
        }
    }

    // Takes the library's own flags out of argv, so what remains is unknown to it and ends the
    // program with 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The reporter gathers the throughputs as runs finish, and the library calls its Finalize at
    // the end, which prints the ratio table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
