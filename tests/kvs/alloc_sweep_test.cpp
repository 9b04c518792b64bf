// Every query and decoder with one allocation of the call failing: the
// first, the second, ... until the call completes. Each run gives exactly
// the unfailed result or the call's code for exhausted memory (1; the
// engine's code for the record operations; an answer for the calls whose
// result is one), and leaks nothing. Both stored layouts.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ipq.h"
#include "kvs_fixture.h"
#include "lagm_payload.h"
#include "malloc_fault.h"
#include "pubr.h"
#include "tlvu.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

// What a call gave back: its result and the bytes it handed out, kept
// without allocating (the runs under a failing allocation record it).
struct Outcome {
    uint32_t rc = 0;
    uint8_t bytes[4096];
    size_t len = 0;
    bool overflow = false;

    void reset()
    {
        rc = 0;
        len = 0;
        overflow = false;
    }
    void add(const void *p, size_t n)
    {
        if (p == nullptr || n == 0) return;
        if (n > sizeof bytes - len) {
            overflow = true;
            return;
        }
        memcpy(bytes + len, p, n);
        len += n;
    }
    template <class T> void add_value(const T &v) { add(&v, sizeof v); }
    bool same(const Outcome &o) const
    {
        return rc == o.rc && len == o.len && memcmp(bytes, o.bytes, len) == 0;
    }
};

// Inputs built before the runs, so that a run allocates only what the call
// does.
struct Inputs {
    Bytes v2_payload;      // the v2 payload of the 50-port channel
    Bytes params;          // its cross-chassis parameter array
    ipq_msg_t *old_update = nullptr;
    ipq_msg_t *v2_update = nullptr;
};

// Channels with more members than a decode does without allocating (16),
// and more than a record holds in the size pass's stack room (42).
const uint16_t kWide = 4094, kMid = 4095, kSmall = 7;

Channel wide_channel()
{
    std::vector<Member> members{with_state(hif_if(101, 1), 1, 0, 50)};
    for (uint8_t p = 1; p < 50; ++p)
        members.push_back(with_state(eth_if(1, p), p % 3 == 0 ? 0x40 : 1, 0, p));
    return channel(kWide, 5, members);
}

Channel mid_channel()
{
    std::vector<Member> members;
    for (uint8_t p = 0; p < 20; ++p) members.push_back(active(eth_if(2, p), p));
    return channel(kMid, 6, members);
}

// Whether a call walks the database: never, in the old layout only (a
// lookup that falls back to the scan there), or in both layouts.
enum class Walks { never, in_old_layout, always };

struct Case {
    const char *name;
    // The result a run gives when memory runs out.
    uint32_t on_no_memory;
    void (*call)(const Inputs &, Outcome &);
    Walks walks = Walks::never;
};

lagm_kvs_info_t probe_of(uint16_t number)
{
    lagm_kvs_info_t rec = pattern_record(0x5a);
    rec.ptn_id = 0;
    rec.pc_if_index = pc_if(number);
    return rec;
}

void pc_info(uint16_t number, Outcome &o)
{
    lagm_kvs_info_t rec = probe_of(number);
    o.rc = lagm_get_pc_info(&rec);
    o.add_value(rec);
}

void pc_info_v2(uint16_t number, bool callers_buffer, Outcome &o)
{
    alignas(8) uint8_t room[4 + 64 + 8 * 50];
    memset(room, 0xee, sizeof room);
    void *buf = callers_buffer ? room : nullptr;
    uint32_t size = callers_buffer ? sizeof room : 0;
    o.rc = lagm_get_pc_info_v2(pc_if(number), nullptr, &buf, &size);
    o.add_value(size);
    if (buf != nullptr) o.add(buf, size);
    if (buf != room) free(buf);
}

void port_lookup(uint32_t (*fn)(uint32_t, lagm_kvs_info_t *), uint32_t port, Outcome &o)
{
    lagm_kvs_info_t rec = pattern_record(0x3c);
    rec.ptn_id = 0;
    o.rc = fn(port, &rec);
    o.add_value(rec);
}

void slot(uint32_t (*fn)(uint32_t, uint16_t *, lagm_cfg_pc_mbr_t **), uint32_t n, Outcome &o)
{
    uint16_t count = 0xbeef;
    lagm_cfg_pc_mbr_t *members = nullptr;
    o.rc = fn(n, &count, &members);
    o.add_value(count);
    if (o.rc == 0 && count != 0) o.add(members, count * sizeof *members);
    free(members);
}

void enumerate(uint32_t (*fn)(uint32_t *, lagm_kvs_info_t **), Outcome &o)
{
    uint32_t count = 0xbeef;
    lagm_kvs_info_t *records = nullptr;
    o.rc = fn(&count, &records);
    o.add_value(count);
    if (records != nullptr) o.add(records, count * sizeof *records);
    free(records);
}

void active_members(uint32_t flag, Outcome &o)
{
    uint32_t count = 0xbeef;
    uint32_t *members = nullptr;
    o.rc = get_pc_active_members(pc_if(kWide), &count, &members, flag);
    o.add_value(count);
    if (members != nullptr) o.add(members, count * sizeof *members);
    free(members);
}

void update(const ipq_msg_t *msg, Outcome &o)
{
    lagm_kvs_info_t *rec = nullptr;
    o.rc = lagm_parse_pc_info_update(msg, &rec);
    if (rec != nullptr) o.add(rec, sizeof *rec);
    free(rec);
}

const Case kCases[] = {
    {"pc_info_wide", 1, [](const Inputs &, Outcome &o) { pc_info(kWide, o); }},
    {"pc_info_mid", 1, [](const Inputs &, Outcome &o) { pc_info(kMid, o); }},
    {"pc_info_small", 1, [](const Inputs &, Outcome &o) { pc_info(kSmall, o); }},
    {"pc_info_v1", 1,
     [](const Inputs &, Outcome &o) {
         lagm_kvs_info_t rec = probe_of(kWide);
         o.rc = lagm_get_pc_info_v1(&rec);
         o.add_value(rec);
     }},
    {"pc_info_v2", 1, [](const Inputs &, Outcome &o) { pc_info_v2(kWide, false, o); }},
    {"pc_info_v2_mid", 1, [](const Inputs &, Outcome &o) { pc_info_v2(kMid, false, o); }},
    {"pc_info_v2_callers_buffer", 1, [](const Inputs &, Outcome &o) { pc_info_v2(kWide, true, o); }},
    {"convert_payload", 1,
     [](const Inputs &in, Outcome &o) {
         lagm_kvs_info_t rec = pattern_record(0x33);
         o.rc = lagm_convert_tlv_pld_to_pc_kvs_info(in.v2_payload.data(),
                                                    uint32_t(in.v2_payload.size()), &rec);
         o.add_value(rec);
     }},
    {"kvs_info_decoder", 1,
     [](const Inputs &in, Outcome &o) {
         void *buf = nullptr;
         uint32_t size = 0;
         o.rc = lagm_kvs_info_all_payload_to_struct_v2(in.v2_payload.data(),
                                                       uint32_t(in.v2_payload.size()), &buf, &size);
         if (buf != nullptr) o.add(buf, size);
         free(buf);
     }},
    {"update", TLVU_ERR_NOMEM, [](const Inputs &in, Outcome &o) { update(in.old_update, o); }},
    {"update_v2", 1,
     [](const Inputs &in, Outcome &o) {
         void *buf = nullptr;
         o.rc = lagm_parse_pc_info_update_v2(in.v2_update, &buf);
         if (buf != nullptr) o.add(buf, 4 + 64 + 8 * 50);
         free(buf);
     }},
    {"pc_for_port", 1,
     [](const Inputs &, Outcome &o) { port_lookup(lagm_get_pc_for_port, eth_if(1, 4), o); }, Walks::in_old_layout},
    {"pc_for_config_port", 1,
     [](const Inputs &, Outcome &o) { port_lookup(lagm_get_pc_for_config_port, eth_if(2, 5), o); },
     Walks::in_old_layout},
    {"scan_for_port", 1,
     [](const Inputs &, Outcome &o) { port_lookup(lagm_get_pc_for_port_old, eth_if(1, 4), o); }, Walks::always},
    {"scan_for_config_port", 1,
     [](const Inputs &, Outcome &o) { port_lookup(lagm_get_pc_for_config_port_old, eth_if(2, 5), o); },
     Walks::always},
    {"slot", 1, [](const Inputs &, Outcome &o) { slot(lagm_get_all_cfg_pc_mbr_for_slot, 1, o); }},
    {"sat_slot", 1,
     [](const Inputs &, Outcome &o) { slot(lagm_get_all_cfg_pc_mbr_for_sat_slot, 101, o); }},
    {"all_port_channels", 1, [](const Inputs &, Outcome &o) { enumerate(lagm_get_all_port_channels, o); },
     Walks::always},
    {"all_port_channels_ptn", 1,
     [](const Inputs &, Outcome &o) {
         enumerate([](uint32_t *c, lagm_kvs_info_t **r) { return lagm_get_all_port_channels_ptn(0, c, r); }, o);
     },
     Walks::always},
    {"all_lacp_port_channels", 1,
     [](const Inputs &, Outcome &o) { enumerate(lagm_get_all_lacp_port_channels, o); }, Walks::always},
    {"num_lacp_pcs", 1,
     [](const Inputs &, Outcome &o) {
         uint32_t count = 0xbeef;
         o.rc = lagm_get_num_lacp_pcs(&count);
         o.add_value(count);
     },
     Walks::always},
    {"next_free_channel_num", 1,
     [](const Inputs &, Outcome &o) {
         uint16_t number = 0xbeef;
         o.rc = lagm_get_next_free_channel_num(&number);
         o.add_value(number);
     }},
    {"active_members", 1, [](const Inputs &, Outcome &o) { active_members(0, o); }},
    {"active_members_alt", 1, [](const Inputs &, Outcome &o) { active_members(1, o); }},
    {"num_of_active_members", 1,
     [](const Inputs &, Outcome &o) {
         uint32_t count = 0xbeef;
         o.rc = get_num_of_active_members(pc_if(kWide), &count, 1);
         o.add_value(count);
     }},
    {"mbr_from_rbh", 1,
     [](const Inputs &, Outcome &o) {
         uint32_t member = 0xbeef;
         o.rc = lagm_get_pc_mbr_ifidx_from_rbh(pc_if(kWide), 5, &member);
         o.add_value(member);
     }},
    // An answer: a failed read is "no hif member".
    {"is_hifpc", 0, [](const Inputs &, Outcome &o) { o.rc = lagm_is_hifpc(pc_if(kWide)); }},
    {"is_hifpc_in_ptn", 0,
     [](const Inputs &, Outcome &o) { o.rc = lagm_is_hifpc_in_ptn(pc_if(kWide), 0); }},
    {"hif_minlink_suspend", 1,
     [](const Inputs &, Outcome &o) {
         uint32_t suspend = 0xbeef;
         o.rc = lagm_kvs_check_hif_port_fpc_minlink_suspend(hif_if(101, 1), pc_if(kWide), &suspend);
         o.add_value(suspend);
     }},
    {"tcx_operational_param", 1,
     [](const Inputs &, Outcome &o) {
         void *array = nullptr;
         o.rc = lagm_get_tcx_operational_param(0, pc_if(kWide), &array);
         if (array != nullptr) o.add(array, tlv_aligned_data_size_get(4) + 4);
         free(array);
     }},
    {"tcx_parameter_info", 1,
     [](const Inputs &in, Outcome &o) {
         void *list = nullptr;
         o.rc = lagm_tcx_get_parameter_info(in.params.data(), &list);
         if (list != nullptr) o.add(list, LAGM_TCX_PARAM_LIST_SIZE(1));
         free(list);
     }},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

bool walks_in(const Case &c, Layout layout)
{
    return c.walks == Walks::always || (c.walks == Walks::in_old_layout && layout == Layout::old_layout);
}

class AllocationSweep : public KvsTest,
                        public ::testing::WithParamInterface<std::tuple<Case, Layout>> {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        const Layout layout = std::get<1>(GetParam());
        const Channel wide = wide_channel();
        const Channel small = channel(kSmall, 2, {active(eth_if(3, 1)), active(hif_if(101, 2))});
        write(layout, {wide, mid_channel(), small});

        ASSERT_EQ(w::v2_payload(std::span(&wide, 1), in_.v2_payload), 0u);
        in_.v2_update = pubr_kvs_msg_build(in_.v2_payload.data(), uint32_t(in_.v2_payload.size()));
        lagm_kvs_info_t rec = w::old_record(wide);
        uint8_t *tlv = nullptr;
        uint32_t len = 0, written = 0;
        ASSERT_EQ(lagm_kvs_info_to_tlv(&rec, &tlv, &len, 0, &written, 0), 0u);
        in_.old_update = pubr_kvs_msg_build(tlv, len);
        free(tlv);
        ASSERT_NE(in_.old_update, nullptr);
        ASSERT_NE(in_.v2_update, nullptr);
        void *array = nullptr;
        ASSERT_EQ(lagm_get_tcx_operational_param(0, pc_if(kWide), &array), 0u);
        ASSERT_NE(array, nullptr);
        const auto *a = static_cast<const uint8_t *>(array);
        in_.params.assign(a, a + tlv_aligned_data_size_get(4) + 4);
        free(array);
    }
    void TearDown() override
    {
        ipq_msg_free(in_.old_update);
        ipq_msg_free(in_.v2_update);
        KvsTest::TearDown();
    }
    Inputs in_;
};

TEST_P(AllocationSweep, ExhaustedMemoryIsReportedOrTheResultIsWhole)
{
    const Case &c = std::get<0>(GetParam());
    auto expected = std::make_unique<Outcome>();
    auto got = std::make_unique<Outcome>();
    c.call(in_, *expected); // the store's lasting state exists now
    expected->reset();
    const uint64_t walks = stats().walk_inits;
    {
        lagm_test::MallocFault counting;
        c.call(in_, *expected);
        EXPECT_EQ(counting.live(), 0) << "unfailed";
    }
    ASSERT_FALSE(expected->overflow);
    const bool walked = stats().walk_inits != walks;
    ASSERT_EQ(walked, walks_in(c, std::get<1>(GetParam()))) << "the case says whether the call walks";
    // An LMDB walk copies the database first; memory that runs out there
    // is the store's code (its own tests), passed through. ctest leaves the
    // walking cases out on LMDB; this is for a run of the binary by hand.
    if (walked && std::string(kvs_admin_backend_name()) == "lmdb")
        GTEST_SKIP() << "walks the database; the memory store's walk allocates nothing";

    lagm_test::for_each_allocation_failure(
        [&] {
            got->reset();
            c.call(in_, *got);
        },
        [&](long n, const lagm_test::MallocFault &f) {
            const long live = f.live(); // before anything here allocates
            EXPECT_FALSE(got->overflow) << "allocation " << n;
            if (!got->same(*expected)) {
                EXPECT_EQ(got->rc, c.on_no_memory)
                    << "allocation " << n << " of " << c.name << ": result 0x" << std::hex
                    << got->rc << ", unfailed 0x" << expected->rc;
            }
            EXPECT_EQ(live, 0) << "allocation " << n;
        });
    // The last run completed unfailed, with the unfailed result.
    EXPECT_TRUE(got->same(*expected));
}

// The calls in both layouts, those that walk the database apart: the
// LMDB registration leaves out the suite Walks (tests/kvs/CMakeLists.txt).
std::vector<std::tuple<Case, Layout>> sweeps(bool walking)
{
    std::vector<std::tuple<Case, Layout>> out;
    for (const Case &c : kCases)
        for (const Layout layout : {Layout::old_layout, Layout::version_2})
            if (walks_in(c, layout) == walking) out.emplace_back(c, layout);
    return out;
}

std::string sweep_name(const ::testing::TestParamInfo<std::tuple<Case, Layout>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + layout_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Queries, AllocationSweep, ::testing::ValuesIn(sweeps(false)), sweep_name);
INSTANTIATE_TEST_SUITE_P(Walks, AllocationSweep, ::testing::ValuesIn(sweeps(true)), sweep_name);

}  // namespace
}  // namespace kvs_test
