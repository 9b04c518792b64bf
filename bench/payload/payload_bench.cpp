// Encode and decode of lagm_kvs_info v2 payloads of 1, 96 and 768 channels
// with 8 members each, in both buffer modes, beside a memcpy of the same
// payload bytes. The run ends with two tables: each time as a multiple of
// that memcpy, and the time per channel at 768 channels as a multiple of
// that at 96 (linear cost gives 1.0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "payload_families.h"

namespace {

using payload_test::Bytes;

// The headings in main and the 96 and 768 of its second table repeat these values as literals and
// have to change with them.
constexpr int kChannels[] = {1, 96, 768};
constexpr uint16_t kMembers = 8;
// These must equal the names of the registered functions, since main builds its lookup keys from
// them.
const char *const kOps[] = {"EncodeIntoBuffer", "EncodeAllocating", "DecodeIntoBuffer",
                            "DecodeAllocating"};

const payload_test::Family &kvs_info() { return payload_test::families()[0]; }

// The generator starts from the same seed in every fixture, so benchmarks with the same channel
// count work on the same input and their times can be divided by each other.
struct Fixture {
    Bytes unpacked;
    Bytes payload;
    explicit Fixture(int channels)
    {
        std::mt19937 rng(0xbe9c);
        // One vector element per channel holds its member count: 96 channels give 96 elements of
        // 8, or 768 members in all.
        unpacked = payload_test::make_unpacked(
            kvs_info(), std::vector<uint16_t>(static_cast<size_t>(channels), kMembers), rng);
        payload = payload_test::encode(kvs_info(), unpacked);
    }
    uint32_t length() const { return static_cast<uint32_t>(payload.size()); }
};

// The base of the first table. It copies the encoded size, and decoding is compared with this too,
// although its output has the size of the unpacked form.
void Memcpy(benchmark::State &state)
{
    const Fixture f(static_cast<int>(state.range(0)));
    Bytes out(f.payload.size());
    for (auto _ : state) {
        std::memcpy(out.data(), f.payload.data(), f.payload.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler assume that the copied bytes are read, so it cannot drop the copy as
        // unused.
        benchmark::ClobberMemory();
    }
}

void EncodeIntoBuffer(benchmark::State &state)
{
    const Fixture f(static_cast<int>(state.range(0)));
    Bytes out(f.payload.size());
    for (auto _ : state) {
        // Pointer and size are passed by address and may be changed by the call, so both are set
        // again in each iteration. The buffer has exactly the encoded length.
        uint8_t *p = out.data();
        uint32_t size = f.length();
        if (kvs_info().encode(f.unpacked.data(), 0, &p, &size) != 0) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void EncodeAllocating(benchmark::State &state)
{
    const Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A null pointer with size 0 selects the mode in which the encoder allocates the buffer.
        // The caller frees it, and that free is part of the measured time.
        uint8_t *p = nullptr;
        uint32_t size = 0;
        if (kvs_info().encode(f.unpacked.data(), 0, &p, &size) != 0) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void DecodeIntoBuffer(benchmark::State &state)
{
    const Fixture f(static_cast<int>(state.range(0)));
    // The fixture's unpacked form is what the payload was encoded from, so its size is the room
    // given to the decoder.
    Bytes out(f.unpacked.size());
    for (auto _ : state) {
        void *p = out.data();
        uint32_t size = static_cast<uint32_t>(out.size());
        if (kvs_info().decode(f.payload.data(), f.length(), &p, &size) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void DecodeAllocating(benchmark::State &state)
{
    const Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // As in encoding, null asks the decoder for a buffer of its own, which is freed within the
        // timed loop.
        void *p = nullptr;
        uint32_t size = 0;
        if (kvs_info().decode(f.payload.data(), f.length(), &p, &size) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void ChannelCounts(benchmark::internal::Benchmark *b)
{
    for (int n : kChannels) b->Arg(n);
}

// The base needs the same channel counts as the operations, or their columns would have nothing to
// divide by.
BENCHMARK(Memcpy)->Apply(ChannelCounts);
BENCHMARK(EncodeIntoBuffer)->Apply(ChannelCounts);
BENCHMARK(EncodeAllocating)->Apply(ChannelCounts);
BENCHMARK(DecodeIntoBuffer)->Apply(ChannelCounts);
BENCHMARK(DecodeAllocating)->Apply(ChannelCounts);

// Keeps each benchmark's time per iteration for the ratio tables.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Times are kept in the unit of the run. No registration here sets one, so all share
            // the default and it cancels out in the ratios.
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Looks up a name such as Memcpy/96 and gives 0 when that benchmark was filtered out or
    // failed; callers treat 0 as no measurement.
    double time(const char *op, int channels) const
    {
        const auto t = times.find(std::string(op) + "/" + std::to_string(channels));
        return t == times.end() ? 0 : t->second;
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    benchmark::Shutdown();

    std::printf("\nTime as a multiple of memcpy of the same payload bytes\n");
    std::printf("%-18s %8s %8s %8s\n", "channels", "1", "96", "768");
    for (const char *op : kOps) {
        std::printf("%-18s", op);
        for (int n : kChannels) {
            const double t = r.time(op, n), base = r.time("Memcpy", n);
            if (t <= 0 || base <= 0)
                std::printf(" %8s", "-");
            else
                std::printf(" %8.1f", t / base);
        }
        std::printf("\n");
    }
    std::printf("\nTime per channel at 768 channels as a multiple of that at 96\n");
    for (const char *op : kOps) {
        // If 96 channels take 9600 ns and 768 take 76800 ns, both come to 100 ns per channel and
        // the figure is 1.00. A missing time stays 0 after the division and is caught by the test
        // below.
        const double at96 = r.time(op, 96) / 96, at768 = r.time(op, 768) / 768;
        if (at96 <= 0 || at768 <= 0)
            std::printf("%-18s %8s\n", op, "-");
        else
            std::printf("%-18s %8.2f\n", op, at768 / at96);
    }
    return 0;
}
