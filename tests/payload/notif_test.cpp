// Notification operations: the interface-changed summary and its bounded
// lists, the thin parsers, and building and parsing the min-links update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "lagm_notif.h"
#include "malloc_fault.h"
#include "tlvu.h"

namespace {

using lagm_test::MallocFault;
using Bytes = std::vector<uint8_t>;
using Notif = lagm_ipq_interface_changed_internal_pld_t;
using Summary = lagm_notif_interface_changed_t;

// An interface-changed notification with distinct header values and the
// given (value, kind) entries, in memory and encoded.
struct Notification {
    Bytes mem;
    Bytes tlv;

    explicit Notification(const std::vector<std::pair<uint32_t, uint32_t>> &entries)
        : mem(sizeof(Notif) + entries.size() * sizeof(lagm_ipq_interface_changed_internal_list_t), 0)
    {
        Notif h{};
        h.tag5 = 0x11223344;
        h.tag27 = 0x5566;
        h.tag47 = 0x77;
        h.tag48 = 0x8899aabb;
        h.tag49 = 0x0102030405060708ull;
        h.tag50 = 0x50505050;
        h.tag50_2 = 0x50000002;
        h.tag51 = 0x51515151;
        h.tag52 = static_cast<uint32_t>(entries.size());
        std::memcpy(mem.data(), &h, sizeof h);
        for (size_t i = 0; i < entries.size(); ++i) {
            const lagm_ipq_interface_changed_internal_list_t e{entries[i].first, entries[i].second};
            std::memcpy(mem.data() + sizeof(Notif) + i * sizeof e, &e, sizeof e);
        }
        uint8_t *buf = nullptr;
        uint32_t len = 0, written = 0;
        EXPECT_EQ(lagm_ipq_interface_changed_internal_pld_to_tlv(mem.data(), &buf, &len, 0, &written, 0), 0u);
        tlv.assign(buf, buf + len);
        std::free(buf);
    }
    uint32_t len() const { return static_cast<uint32_t>(tlv.size()); }
};

// Parses into a summary and returns a copy of it (the block is freed).
Summary parse_summary(const Notification &n)
{
    Summary *s = nullptr;
    EXPECT_EQ(lagm_parse_notif_interface_changed_v2(n.tlv.data(), n.len(), &s), 0u);
    Summary copy{};
    if (s != nullptr) copy = *s;
    std::free(s);
    return copy;
}

void expect_header_copied(const Summary &s, const Notification &n)
{
    const uint8_t *out = reinterpret_cast<const uint8_t *>(&s);
    EXPECT_EQ(std::memcmp(out, n.mem.data(), 7), 0);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(std::memcmp(out + 8, n.mem.data() + 8, 24), 0);
    EXPECT_EQ(s.tag50, 0x50505050u);
    EXPECT_EQ(s.tag50_2, 0x50000002u);
    const uint64_t tag49 = s.tag49;  // a 4-aligned field: no reference to it
    EXPECT_EQ(tag49, 0x0102030405060708ull);
}

TEST(InterfaceChangedSummary, SortsEntriesByKind)
{
    const Notification n({{0xa0, 2}, {0xb0, 1}, {0xc0, 2}, {0xd0, 7}});
    const Summary s = parse_summary(n);
    expect_header_copied(s, n);
    EXPECT_EQ(s.kind1_count, 1u);  // at offset 32, not the entry count 4
    EXPECT_EQ(s.kind1_values[0], 0xb0u);
    EXPECT_EQ(s.kind2_count, 2u);
    EXPECT_EQ(s.kind2_values[0], 0xa0u);
    EXPECT_EQ(s.kind2_values[1], 0xc0u);
    EXPECT_EQ(s.kind3_count, 0u);
    // The dropped kind-7 value appears nowhere; unused slots read 0.
    const uint32_t *lists[] = {s.kind1_values, s.kind2_values, s.kind3_values};
    const uint32_t counts[] = {1, 2, 0};
    for (int k = 0; k < 3; ++k)
        for (uint32_t i = counts[k]; i < LAGM_NOTIF_KIND_SLOTS; ++i) EXPECT_EQ(lists[k][i], 0u);
}

TEST(InterfaceChangedSummary, EmptyListStillCopiesTheHeader)
{
    const Notification n({});
    const Summary s = parse_summary(n);
    expect_header_copied(s, n);
    EXPECT_EQ(s.kind1_count, 0u);
    EXPECT_EQ(s.kind2_count, 0u);
    EXPECT_EQ(s.kind3_count, 0u);
}

TEST(InterfaceChangedSummary, ListsKeepTheirFirstSixteenEntries)
{
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t i = 0; i < 20; ++i) {
        entries.push_back({0x300 + i, 3});
        if (i < 17) entries.push_back({0x100 + i, 1});
    }
    entries.push_back({0x200, 2});
    const Summary s = parse_summary(Notification(entries));
    EXPECT_EQ(s.kind1_count, 16u);
    EXPECT_EQ(s.kind3_count, 16u);
    EXPECT_EQ(s.kind2_count, 1u);
    EXPECT_EQ(s.kind2_values[0], 0x200u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(s.kind1_values[i], 0x100 + i);
        EXPECT_EQ(s.kind3_values[i], 0x300 + i);
    }
}

TEST(InterfaceChangedSummary, FailuresLeaveOutUnchanged)
{
    const Notification n({{1, 1}, {2, 2}});
    Summary sentinel{};
    Summary *out = &sentinel;
    EXPECT_EQ(lagm_parse_notif_interface_changed_v2(nullptr, n.len(), &out), 1u);
    EXPECT_EQ(lagm_parse_notif_interface_changed_v2(n.tlv.data(), 0, &out), 1u);
    EXPECT_EQ(lagm_parse_notif_interface_changed_v2(n.tlv.data(), n.len(), nullptr), 1u);
    EXPECT_EQ(out, &sentinel);

    // Bytes that end inside the entry list do not decode.
    {
        MallocFault count;
        EXPECT_EQ(lagm_parse_notif_interface_changed_v2(n.tlv.data(), n.len() - 1, &out),
                  TLVU_ERR_TRUNCATED);
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(count.live(), 0);
    }

    // Every allocation failing in turn: the summary's (1) or the decoded
    // record's (the engine's code).
    uint32_t rc = 0;
    const long allocations = lagm_test::for_each_allocation_failure(
        [&] { rc = lagm_parse_notif_interface_changed_v2(n.tlv.data(), n.len(), &out); },
        [&](long nth, const MallocFault &fault) {
            EXPECT_EQ(rc, nth == 0 ? 1u : TLVU_ERR_NOMEM);
            EXPECT_EQ(out, &sentinel);
            EXPECT_EQ(fault.live(), 0);
        });
    EXPECT_EQ(allocations, 2);
    ASSERT_EQ(rc, 0u);
    ASSERT_NE(out, &sentinel);
    std::free(out);
}

TEST(InterfaceChangedInternal, DecodesTheRecordItself)
{
    const Notification n({{0xa0, 2}, {0xb0, 9}});
    Notif *rec = nullptr;
    ASSERT_EQ(lagm_parse_notif_interface_changed_internal_v2(n.tlv.data(), n.len(), &rec), 0u);
    EXPECT_EQ(std::memcmp(rec, n.mem.data(), n.mem.size()), 0);
    std::free(rec);

    rec = nullptr;
    EXPECT_EQ(lagm_parse_notif_interface_changed_internal_v2(n.tlv.data(), 5, &rec),
              TLVU_ERR_TRUNCATED);
    EXPECT_EQ(rec, nullptr);
}

// The min-links update of the fixture below, written out: each field a
// big-endian tag, length and value.
const Bytes kMinLinksTlv = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03,  // tag 0: 3 entries
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x48,                          // tag 1: 3 x 24 bytes
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x16, 0x00, 0x28, 0x00,  //   entry 0 tag 2
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,  //   tag 3
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x16, 0x00, 0x2c, 0x00,  //   entry 1 tag 2
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  //   tag 3
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x16, 0x00, 0x30, 0x00,  //   entry 2 tag 2
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x05,  //   tag 3
};

class MinLinks : public testing::Test {
protected:
    Bytes mem = Bytes(sizeof(lagm_ipq_fpc_minlink_cond_upd_pld_t) +
                      3 * sizeof(lagm_ipq_fpc_minlink_cond_upd_pc_data_t));
    const uint32_t tlv_size = static_cast<uint32_t>(kMinLinksTlv.size());

    void SetUp() override
    {
        // The count, then (tag 2, tag 3) per entry, native.
        const uint32_t values[] = {3, 0x16002800, 1, 0x16002c00, 0, 0x16003000, 0x105};
        std::memcpy(mem.data(), values, sizeof values);
    }
    const lagm_ipq_fpc_minlink_cond_upd_pld_t *rec() const
    {
        return reinterpret_cast<const lagm_ipq_fpc_minlink_cond_upd_pld_t *>(mem.data());
    }
    void expect_parses_back(const uint8_t *tlv, uint32_t len)
    {
        lagm_ipq_fpc_minlink_cond_upd_pld_t *out = nullptr;
        ASSERT_EQ(lagm_parse_fpc_minlink_cond_upd(tlv, len, &out), 0u);
        EXPECT_EQ(std::memcmp(out, mem.data(), mem.size()), 0);
        std::free(out);
    }
};

TEST_F(MinLinks, BuildGivesTheBytesWrittenOutAndTheParseReadsThem)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(lagm_build_fpc_minlink_cond_upd(rec(), &buf, &len), 0u);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(Bytes(buf, buf + len), kMinLinksTlv);
    std::free(buf);
    EXPECT_EQ(lagm_ipq_fpc_minlink_cond_upd_pld_get_tlv_sz(mem.data()), tlv_size);
    expect_parses_back(kMinLinksTlv.data(), tlv_size);
}

TEST_F(MinLinks, BuildFillsACallersBuffer)
{
    Bytes out(tlv_size + 4, 0xee);
    uint8_t *buf = out.data();
    uint32_t len = tlv_size + 4;
    ASSERT_EQ(lagm_build_fpc_minlink_cond_upd(rec(), &buf, &len), 0u);
    EXPECT_EQ(buf, out.data());
    EXPECT_EQ(len, tlv_size);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + tlv_size), kMinLinksTlv);
    EXPECT_EQ(out[tlv_size], 0xee);

    len = tlv_size - 1;
    EXPECT_EQ(lagm_build_fpc_minlink_cond_upd(rec(), &buf, &len), TLVU_ERR_NOSPACE);
}

TEST_F(MinLinks, ParseRefusesTruncatedBytes)
{
    const uint8_t *buf = kMinLinksTlv.data();
    const uint32_t len = tlv_size;
    lagm_ipq_fpc_minlink_cond_upd_pld_t *out = nullptr;
    EXPECT_EQ(lagm_parse_fpc_minlink_cond_upd(buf, len - 1, &out), TLVU_ERR_TRUNCATED);
    EXPECT_EQ(out, nullptr);

    // A record of the caller's where the parse allocates: refused.
    lagm_ipq_fpc_minlink_cond_upd_pld_t mine;
    std::memset(&mine, 0x5a, sizeof mine);
    out = &mine;
    EXPECT_EQ(lagm_parse_fpc_minlink_cond_upd(buf, len, &out), TLVU_ERR_ARG);
    EXPECT_EQ(out, &mine);
    const auto *b = reinterpret_cast<const uint8_t *>(&mine);
    EXPECT_TRUE(std::all_of(b, b + sizeof mine, [](uint8_t v) { return v == 0x5a; }));
}

}  // namespace
