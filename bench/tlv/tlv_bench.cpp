// Encode and decode of a port-channel entry (16 single fields and a counted
// array of 8-byte port records, the shape of lagm_kvs_info_pc_data_t) with
// 0, 8 and 16 ports, with flag 1 and flag 0. Each benchmark alternates
// batches of the operation with batches of a memcpy of the same number of
// encoded bytes, so that its figure x_memcpy (operation time / memcpy time)
// compares the two under the same machine load. Each runs twice: on the
// table as any caller's (a plan made at every call) and declared
// in an index of compile-time plans (tlvu_plan_index_set), as the library
// hands over the plans of its own tables.
// The run ends with a table of those figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_tables.h"
#include "tlvu.h"

namespace {

const lagm_schema_hdr_t *const kTable = &tlvt::pc_data_tbl.hdr;
constexpr int kPorts[] = {0, 8, 16};
constexpr int kBatch = 64;

using Clock = std::chrono::steady_clock;

struct Fixture {
    tlvt::Record rec;
    std::vector<uint8_t> tlv;
    std::vector<uint8_t> out;  // room for an encoding or a memcpy
    std::vector<uint8_t> mem;  // room for a decoded record
    explicit Fixture(int ports)
        : rec(tlvt::make_pc_data(static_cast<uint16_t>(ports))),
          tlv(tlvt::encode(kTable, rec.data())), out(tlv.size()), mem(rec.size())
    {
    }
    uint32_t tlv_len() const { return static_cast<uint32_t>(tlv.size()); }
};

uint32_t encode_flag1(Fixture &f)
{
    uint8_t *cursor = f.out.data();
    uint32_t room = f.tlv_len(), written = 0;
    return tlvu_table_convert_struct_to_tlv(&cursor, &room, kTable, f.rec.data(), 0, &written, 1);
}

uint32_t encode_flag0(Fixture &f)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    const uint32_t rc =
        tlvu_table_convert_struct_to_tlv(&buf, &len, kTable, f.rec.data(), 0, &written, 0);
    benchmark::DoNotOptimize(buf);
    std::free(buf);
    return rc;
}

uint32_t decode_flag1(Fixture &f)
{
    void *p = f.mem.data();
    return tlvu_table_convert_tlv_to_struct(&p, f.tlv.data(), f.tlv_len(), kTable, 1);
}

uint32_t decode_flag0(Fixture &f)
{
    void *p = nullptr;
    const uint32_t rc = tlvu_table_convert_tlv_to_struct(&p, f.tlv.data(), f.tlv_len(), kTable, 0);
    benchmark::DoNotOptimize(p);
    std::free(p);
    return rc;
}

template <uint32_t (*Op)(Fixture &), bool Const>
void Run(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    if (Const && tlvu_plan_index_set(tlvt::plan_index()) != 0) state.SkipWithError("index refused");
    double op_ns = 0, copy_ns = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (Op(f) != 0) state.SkipWithError("operation failed");
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(f.out.data(), f.tlv.data(), f.tlv.size());
            benchmark::DoNotOptimize(f.out.data());
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        op_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["op_ns"] = op_ns / calls;
    state.counters["memcpy_ns"] = copy_ns / calls;
    state.counters["x_memcpy"] = copy_ns > 0 ? op_ns / copy_ns : 0;
    if (Const) (void)tlvu_plan_index_set(nullptr);
}

void PortCounts(benchmark::internal::Benchmark *b)
{
    for (int n : kPorts) b->Arg(n);
}

BENCHMARK(Run<encode_flag1, false>)->Name("EncodeFlag1")->Apply(PortCounts);
BENCHMARK(Run<decode_flag1, false>)->Name("DecodeFlag1")->Apply(PortCounts);
BENCHMARK(Run<encode_flag0, false>)->Name("EncodeFlag0")->Apply(PortCounts);
BENCHMARK(Run<decode_flag0, false>)->Name("DecodeFlag0")->Apply(PortCounts);
BENCHMARK(Run<encode_flag1, true>)->Name("ConstEncodeFlag1")->Apply(PortCounts);
BENCHMARK(Run<decode_flag1, true>)->Name("ConstDecodeFlag1")->Apply(PortCounts);
BENCHMARK(Run<encode_flag0, true>)->Name("ConstEncodeFlag0")->Apply(PortCounts);
BENCHMARK(Run<decode_flag0, true>)->Name("ConstDecodeFlag0")->Apply(PortCounts);

// Keeps each benchmark's x_memcpy for the closing table: the median when
// the run has repetitions, else the single measurement.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto ratio = r.counters.find("x_memcpy");
            if (r.error_occurred || ratio == r.counters.end()) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                ratios[r.run_name.str()] = ratio->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ratios;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTime as a multiple of memcpy of the same encoded bytes\n");
    std::printf("%-18s %8s %8s %8s\n", "ports", "0", "8", "16");
    for (const char *op : {"EncodeFlag1", "DecodeFlag1", "EncodeFlag0", "DecodeFlag0", "ConstEncodeFlag1",
                           "ConstDecodeFlag1", "ConstEncodeFlag0", "ConstDecodeFlag0"}) {
        std::printf("%-18s", op);
        for (int n : kPorts) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/%d", op, n);
            const auto it = reporter.ratios.find(name);
            if (it == reporter.ratios.end())
                std::printf(" %8s", "-");
            else
                std::printf(" %8.1f", it->second);
        }
        std::printf("\n");
    }
    return 0;
}
