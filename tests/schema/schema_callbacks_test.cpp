// Count callbacks, default-init callbacks, next-entry functions and the
// channel record defaults.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lagm_records_all.h"
#include "lagm_schema_callbacks.h"

namespace {

void put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool host_is_big_endian()
{
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

struct CountCase {
    const char *name;
    lagm_count_cb_t cb;
    std::size_t offset;
    unsigned width;  // 2 or 4
};

const CountCase kCountCases[] = {
    {"lagm_pld_l1_get_sz", lagm_pld_l1_get_sz, 0, 2},
    {"lagm_pld_l2_get_sz", lagm_pld_l2_get_sz, 0, 2},
    {"lagm_pld_fop_chgd_get_sz", lagm_pld_fop_chgd_get_sz, 0, 4},
    {"lagm_pld_fpc_minlink_cond_upd_get_sz", lagm_pld_fpc_minlink_cond_upd_get_sz, 0, 4},
    {"lagm_pc_compat_chk_req_get_sz", lagm_pc_compat_chk_req_get_sz, 0, 2},
    {"lagm_pc_compat_chk_resp_get_sz", lagm_pc_compat_chk_resp_get_sz, 0, 2},
    {"lagm_pc_map_param_from_channel_req_get_sz", lagm_pc_map_param_from_channel_req_get_sz, 0, 2},
    {"lagm_pc_map_param_to_channel_req_get_sz", lagm_pc_map_param_to_channel_req_get_sz, 0, 2},
    {"lagm_pc_map_param_resp_get_sz", lagm_pc_map_param_resp_get_sz, 0, 2},
    {"lagm_pc_intf_changed_get_sz", lagm_pc_intf_changed_get_sz, 32, 4},
    {"lagm_pc_kvs_info_get_sz", lagm_pc_kvs_info_get_sz, 60, 2},
    {"lagm_kvs_info_lacp_rmu_pc_data_get_sz", lagm_kvs_info_lacp_rmu_pc_data_get_sz, 0, 4},
    {"lagm_channel_info_get_sz", lagm_channel_info_get_sz, 24, 4},
    {"lagm_ipq_lc_pc_list_get_sz", lagm_ipq_lc_pc_list_get_sz, 4, 4},
    {"lagm_ipq_generic_rsp_tlv_get_sz", lagm_ipq_generic_rsp_tlv_get_sz, 4, 4},
    {"lagm_pc_l2_get_sz", lagm_pc_l2_get_sz, 0, 2},
};

// Each callback returns its count field, zero-extended, whatever the other
// bytes of the record hold (they are filled with random bytes here).
TEST(CountCallbacks, ReadExactlyTheirCountField)
{
    std::mt19937 rng(20240611);
    for (const CountCase &c : kCountCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> values =
            c.width == 2 ? std::vector<uint32_t>{0, 1, 0x8001, 0xffff}
                         : std::vector<uint32_t>{0, 1, 0x10000, 0x80000001u, 0xffffffffu};
        for (uint32_t v : values) {
            // Unaligned on purpose: the record may sit anywhere.
            std::array<uint8_t, 72> buf;
            for (uint8_t &b : buf) b = static_cast<uint8_t>(rng());
            uint8_t *rec = buf.data() + 1;
            if (c.width == 2) put16(rec + c.offset, static_cast<uint16_t>(v));
            else put32(rec + c.offset, v);
            EXPECT_EQ(c.cb(rec), v);
        }
    }
}

TEST(CountCallbacks, ChannelInfoCountIgnoresTheFieldsBeforeIt)
{
    lagm_channel_info_t info;
    std::memset(&info, 0xff, sizeof info);
    info.tag30 = 3;
    EXPECT_EQ(lagm_channel_info_get_sz(&info), 3u);
    std::memset(&info, 0, offsetof(lagm_channel_info_t, tag30));
    EXPECT_EQ(lagm_channel_info_get_sz(&info), 3u);
}

TEST(DefaultInit, PortStateSetsTag26And27AndLeavesTheRest)
{
    uint8_t rec[8];
    std::memset(rec, 0xee, sizeof rec);
    EXPECT_EQ(lagm_port_state_default_init(rec), 0);
    const uint8_t want[8] = {0, 0, 0, 0, 2, 0xee, 0xee, 0xee};
    EXPECT_EQ(std::memcmp(rec, want, sizeof want), 0);
}

TEST(DefaultInit, LiodDecisionReadsZeroAndOneInNativeOrder)
{
    liod_decision_payload_t rec;
    std::memset(&rec, 0xee, sizeof rec);
    EXPECT_EQ(liod_decision_payload_default_init(&rec), 0);
    EXPECT_EQ(rec.tag28, 0u);
    EXPECT_EQ(rec.tag29, 1u);
    if (host_is_big_endian()) {
        const uint8_t want[8] = {0, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(std::memcmp(&rec, want, sizeof want), 0);
    }
}

TEST(DefaultInit, TlvDefaultInitWritesNothing)
{
    uint8_t rec[16];
    std::memset(rec, 0x5a, sizeof rec);
    EXPECT_EQ(lagm_tlv_default_init(rec), 0);
    for (uint8_t b : rec) EXPECT_EQ(b, 0x5a);
}

struct NextCase {
    const char *name;
    void *(*next)(const void *);
    std::size_t rec_size;
    std::size_t port_size;
};

const NextCase kNextCases[] = {
    {"compat_check_req", lagm_ipq_compat_check_req_get_next_pc_data,
     sizeof(lagm_ipq_compat_check_req_pc_data_t), sizeof(lagm_ipq_compat_check_req_port_data_t)},
    {"compat_check_resp", lagm_ipq_compat_check_resp_get_next_pc_data,
     sizeof(lagm_ipq_compat_check_resp_pc_data_t), sizeof(lagm_ipq_compat_check_resp_port_data_t)},
    {"map_param_from_channel_req", lagm_ipq_map_param_from_channel_req_get_next_pc_data,
     sizeof(lagm_ipq_map_param_from_channel_req_pc_data_t),
     sizeof(lagm_ipq_map_param_from_channel_req_port_data_t)},
    {"map_param_to_channel_req", lagm_ipq_map_param_to_channel_req_get_next_pc_data,
     sizeof(lagm_ipq_map_param_to_channel_req_pc_data_t),
     sizeof(lagm_ipq_map_param_to_channel_req_port_data_t)},
    {"map_param_resp", lagm_ipq_map_param_resp_get_next_pc_data,
     sizeof(lagm_ipq_map_param_resp_pc_data_t), sizeof(lagm_ipq_map_param_resp_port_data_t)},
};

TEST(NextEntry, StepsOverTheEntryAndItsPorts)
{
    // The strides: entry + 12 (n + 1); 8 + 12 n; 8 (n + 1); 8 + 12 n; 8 + 12 n.
    const std::size_t want_rec[] = {12, 8, 8, 8, 8};
    const std::size_t want_port[] = {12, 12, 8, 12, 12};
    for (std::size_t i = 0; i < std::size(kNextCases); ++i) {
        const NextCase &c = kNextCases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rec_size, want_rec[i]);
        EXPECT_EQ(c.port_size, want_port[i]);
        for (uint16_t n : {0, 1, 3, 0xffff}) {
            std::array<uint8_t, 8> entry;
            std::memset(entry.data(), 0xab, entry.size());  // bytes 2-3 are not the count
            put16(entry.data(), n);
            const uint8_t *next = static_cast<const uint8_t *>(c.next(entry.data()));
            EXPECT_EQ(static_cast<std::size_t>(next - entry.data()),
                      want_rec[i] + std::size_t{n} * want_port[i])
                << "count " << n;
        }
    }
}

TEST(KvsInfoInit, ZeroesTheRecordAndWritesTheThreeDefaults)
{
    uint8_t rec[sizeof(lagm_kvs_info_t) + 2];
    std::memset(rec, 0xff, sizeof rec);
    EXPECT_EQ(lagm_kvs_info_init(rec + 1), 0);  // any alignment
    EXPECT_EQ(rec[0], 0xff);
    EXPECT_EQ(rec[sizeof rec - 1], 0xff) << "wrote past the 170 bytes";
    const uint8_t *r = rec + 1;
    for (std::size_t i = 0; i < sizeof(lagm_kvs_info_t); ++i) {
        if (i >= 146 && i < 158) continue;
        EXPECT_EQ(r[i], 0) << "byte " << i;
    }
    EXPECT_EQ(get32(r + 146), 1u);
    EXPECT_EQ(get32(r + 150), 16u);
    EXPECT_EQ(get32(r + 154), 8u);

    lagm_kvs_info_t info;
    lagm_kvs_info_init(&info);
    EXPECT_EQ(uint32_t{info.tag12}, 1u);
    EXPECT_EQ(uint32_t{info.tag13}, 16u);
    EXPECT_EQ(uint32_t{info.tag14}, 8u);
    EXPECT_EQ(uint32_t{info.tag15}, 0u);
    EXPECT_EQ(uint32_t{info.num_members}, 0u);
}

TEST(KvsInfoInit, NullRecordIsIgnored)
{
    EXPECT_EQ(lagm_kvs_info_init(nullptr), 0);
}

}  // namespace
