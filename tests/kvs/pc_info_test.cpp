// Reading one port-channel record in both layouts, the decoded-payload
// helpers and the record notifications.
#include <cstdlib>

#include "contract_suite.h"
#include "ipq.h"
#include "kvs_fixture.h"
#include "lagm_payload.h"
#include "malloc_fault.h"
#include "pubr.h"
#include "tlvu.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

const Layout kLayouts[] = {Layout::old_layout, Layout::version_2};

// Key kind of a layout's channel records.
uint8_t record_kind(Layout layout)
{
    return layout == Layout::old_layout ? LAGM_KVS_KEY_PC_INFO : LAGM_KVS_KEY_PC_INFO_V2;
}

// The stored value of ch in the layout.
Bytes stored_value(const Channel &ch, Layout layout)
{
    if (layout == Layout::old_layout) {
        lagm_kvs_info_t rec = w::old_record(ch);
        const auto *b = reinterpret_cast<const uint8_t *>(&rec);
        return Bytes(b, b + sizeof rec);
    }
    Bytes payload;
    EXPECT_EQ(w::v2_payload(std::span(&ch, 1), payload), 0u);
    return payload;
}

lagm_kvs_info_t probe_for(uint32_t pc_if_index)
{
    lagm_kvs_info_t rec = pattern_record(0x5a);
    rec.pc_if_index = pc_if_index;
    rec.ptn_id = 0;
    return rec;
}

class PcInfoTest : public KvsTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(PcInfoTest, ReadsEveryStoredChannelWhole)
{
    const Layout layout = GetParam();
    std::vector<Member> sixteen;
    for (uint8_t p = 0; p < 16; ++p) sixteen.push_back(with_state(eth_if(2, p), p, p % 4, p));
    Channel stated_four = channel(4, 5, {active(eth_if(1, 1)), active(eth_if(1, 2)), active(eth_if(1, 3))});
    stated_four.num_members = 4;
    const std::vector<Channel> channels = {
        channel(1, 2),
        channel(2, 5, {active(eth_if(1, 7), 3), with_state(eth_if(1, 8), 0x40, 3, 9)}),
        channel(3, 6, sixteen),
        stated_four,
    };
    write(layout, channels);
    for (const Channel &ch : channels) {
        lagm_kvs_info_t rec = probe_for(ch.pc_if_index);
        ASSERT_EQ(lagm_get_pc_info(&rec), 0u) << ch.pc_if_index;
        EXPECT_TRUE(same_record(rec, expected_record(ch, layout))) << ch.pc_if_index;
    }
}

TEST_P(PcInfoTest, FailuresLeaveTheCallersRecordAlone)
{
    const Layout layout = GetParam();
    const Channel a = channel(10, 5, {active(eth_if(1, 1))});
    const Channel b = channel(11, 6, {active(eth_if(1, 2))});
    write(layout, {a});
    // Channel b's key holding a's record: the identity check refuses it.
    write_raw(record_kind(layout), b.pc_if_index, stored_value(a, layout));

    struct Case {
        const char *what;
        uint32_t pc_if_index;
        int fault; // read fault on the channel's key, 0 for none
        uint32_t expected;
    };
    const Case cases[] = {
        {"absent channel", pc_if(12), 0, uint32_t(KVS_ERR_NO_ENTRY)},
        {"record of another channel", b.pc_if_index, 0, LAGM_ERR_INVALID},
        {"store failure", a.pc_if_index, KVS_ERR_BACKEND, uint32_t(KVS_ERR_BACKEND)},
        {"walk-end code from a read", a.pc_if_index, KVS_ERR_NO_MORE, uint32_t(KVS_ERR_NO_MORE)},
    };
    for (const Case &c : cases) {
        kvs_fault_reset();
        if (c.fault != 0) fail_read(record_kind(layout), c.pc_if_index, c.fault);
        lagm_kvs_info_t rec = probe_for(c.pc_if_index);
        const lagm_kvs_info_t before = rec;
        EXPECT_EQ(lagm_get_pc_info(&rec), c.expected) << c.what;
        EXPECT_TRUE(same_record(rec, before)) << c.what;
    }
    EXPECT_EQ(lagm_get_pc_info(nullptr), LAGM_ERR_INVALID);
}

TEST_P(PcInfoTest, ValueDatumWithoutBytesIsRefused)
{
    const Layout layout = GetParam();
    const Channel a = channel(20, 5, {active(eth_if(1, 1))});
    write(layout, {a});
    for (bool null_datum : {true, false}) {
        kvs_fault_reset();
        null_read(record_kind(layout), a.pc_if_index, null_datum);
        lagm_kvs_info_t rec = probe_for(a.pc_if_index);
        const lagm_kvs_info_t before = rec;
        EXPECT_EQ(lagm_get_pc_info(&rec), LAGM_ERR_INVALID) << null_datum;
        EXPECT_TRUE(same_record(rec, before));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PcInfoTest, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(layout_name(info.param)); });

using PcInfoOldTest = KvsTest;

TEST_F(PcInfoOldTest, ShortAndLongStoredValues)
{
    const Channel ch = channel(30, 5, {active(eth_if(3, 3))});
    const lagm_kvs_info_t full = w::old_record(ch);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&full);

    // 100 bytes: the rest keeps the defaults (1, 16, 8 at 146, 150, 154).
    write_raw(LAGM_KVS_KEY_PC_INFO, ch.pc_if_index, Bytes(bytes, bytes + 100));
    lagm_kvs_info_t rec = probe_for(ch.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    lagm_kvs_info_t expected;
    lagm_kvs_info_init(&expected);
    memcpy(&expected, bytes, 100);
    EXPECT_TRUE(same_record(rec, expected));
    const auto *got = reinterpret_cast<const uint8_t *>(&rec);
    uint32_t tag12, tag13, tag14;
    memcpy(&tag12, got + 146, 4);
    memcpy(&tag13, got + 150, 4);
    memcpy(&tag14, got + 154, 4);
    EXPECT_EQ(tag12, 1u);
    EXPECT_EQ(tag13, 16u);
    EXPECT_EQ(tag14, 8u);

    // 200 bytes: the first 170 count.
    Bytes longer(bytes, bytes + sizeof full);
    longer.resize(200, 0xee);
    write_raw(LAGM_KVS_KEY_PC_INFO, ch.pc_if_index, longer);
    rec = probe_for(ch.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_TRUE(same_record(rec, full));

    // Empty: the defaults carry no channel.
    write_raw(LAGM_KVS_KEY_PC_INFO, ch.pc_if_index, Bytes());
    rec = probe_for(ch.pc_if_index);
    EXPECT_EQ(lagm_get_pc_info(&rec), LAGM_ERR_INVALID);
}

TEST_F(PcInfoOldTest, WithoutTheMarkerOnlyOldRecordsAreRead)
{
    Channel old_ch = channel(31, 5, {active(eth_if(1, 1))});
    Channel v2_ch = old_ch;
    v2_ch.mode = 6;
    write(Layout::old_layout, {old_ch});
    ASSERT_EQ(w::write_channel_v2(own_db(), v2_ch), 0u);
    fail_read(LAGM_KVS_KEY_PC_INFO_V2, v2_ch.pc_if_index, KVS_ERR_BACKEND);
    lagm_kvs_info_t rec = probe_for(old_ch.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(old_ch, Layout::old_layout)));

    // lagm_get_pc_info_v1 reads the old layout whatever the markers say.
    write_markers(w::kMarkerVersion2);
    rec = probe_for(old_ch.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info_v1(&rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(old_ch, Layout::old_layout)));
    EXPECT_EQ(lagm_get_pc_info_v1(nullptr), LAGM_ERR_INVALID);
}

class PcInfoV2Test : public KvsTest {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        write_markers(w::kMarkerPcMbrMap | w::kMarkerVersion2);
    }
    // Stores a v2 payload of channels under key pc_if_index.
    void store_payload(uint32_t pc_if_index, const std::vector<Channel> &channels)
    {
        Bytes payload;
        ASSERT_EQ(w::v2_payload(channels, payload), 0u);
        write_raw(LAGM_KVS_KEY_PC_INFO_V2, pc_if_index, payload);
    }
};

TEST_F(PcInfoV2Test, WithTheMarkerThereIsNoFallBackToTheOldLayout)
{
    const Channel ch = channel(40, 5, {active(eth_if(1, 1))});
    ASSERT_EQ(w::write_channel_old(own_db(), ch), 0u);
    lagm_kvs_info_t rec = probe_for(ch.pc_if_index);
    EXPECT_EQ(lagm_get_pc_info(&rec), uint32_t(KVS_ERR_NO_ENTRY));
}

TEST_F(PcInfoV2Test, TheFirstPcDataRecordOfThePayloadCounts)
{
    const Channel a = channel(41, 5, {active(eth_if(1, 1)), active(eth_if(1, 2))});
    const Channel b = channel(42, 6, {active(eth_if(1, 3))});
    store_payload(a.pc_if_index, {a, b});
    store_payload(b.pc_if_index, {a, b});
    lagm_kvs_info_t rec = probe_for(a.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_TRUE(same_record(rec, expected_record(a, Layout::version_2)));
    rec = probe_for(b.pc_if_index);
    EXPECT_EQ(lagm_get_pc_info(&rec), LAGM_ERR_INVALID);
}

TEST_F(PcInfoV2Test, MoreThanSixteenPortDataRecordsFillSixteenMembers)
{
    std::vector<Member> twenty;
    for (uint8_t p = 0; p < 20; ++p) twenty.push_back(active(eth_if(4, p), p));
    const Channel ch = channel(43, 5, twenty);
    write(Layout::version_2, {ch});
    lagm_kvs_info_t rec = probe_for(ch.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    // expected_record keeps the first 16 members and the stated count 20.
    EXPECT_TRUE(same_record(rec, expected_record(ch, Layout::version_2)));
    EXPECT_EQ(rec.num_members, 20u);
}

TEST_F(PcInfoV2Test, PayloadsWithoutARecordToFillFrom)
{
    const uint32_t pc = pc_if(44);
    // A decoded payload of count 0: no record to fill from.
    write_raw(LAGM_KVS_KEY_PC_INFO_V2, pc, Bytes{0, 0, 0, 0});
    lagm_kvs_info_t rec = probe_for(pc);
    lagm_kvs_info_t before = rec;
    EXPECT_EQ(lagm_get_pc_info(&rec), LAGM_ERR_INVALID);
    EXPECT_TRUE(same_record(rec, before));

    // Bytes from which no payload decodes: no payload, status 0, record
    // unchanged, also when the first record decodes and a later one does
    // not. A payload of 1 to 3 bytes sizes as an empty one and is refused
    // by the decoder: nothing to fill from. lagm_get_pc_info_v2 reports no
    // record for both: 0 and no buffer.
    const Channel first = channel(44, 5, {active(eth_if(1, 1))});
    Bytes two;
    ASSERT_EQ(w::v2_payload(std::vector<Channel>{first, first}, two), 0u);
    two.resize(two.size() - 3);
    struct Garbage {
        Bytes value;
        uint32_t rc;
    };
    const Garbage garbage[] = {{Bytes{0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 1, 2, 3}, 0},
                               {Bytes(300, 0xab), 0},
                               {two, 0},
                               {Bytes{}, 0},
                               {Bytes{7}, LAGM_ERR_INVALID},
                               {Bytes{7, 7, 7}, LAGM_ERR_INVALID}};
    for (const Garbage &g : garbage) {
        write_raw(LAGM_KVS_KEY_PC_INFO_V2, pc, g.value);
        rec = probe_for(pc);
        before = rec;
        EXPECT_EQ(lagm_get_pc_info(&rec), g.rc) << g.value.size();
        EXPECT_TRUE(same_record(rec, before));
        void *unpacked = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(lagm_get_pc_info_v2(pc, nullptr, &unpacked, &size), 0u) << g.value.size();
        EXPECT_EQ(unpacked, nullptr) << g.value.size();
    }
}

// A channel of n active members on ports 1/1 to 1/n.
Channel channel_of(uint16_t number, uint8_t n)
{
    std::vector<Member> members;
    for (uint8_t port = 1; port <= n; ++port) members.push_back(active(eth_if(1, port)));
    return channel(number, 5, members);
}

// The usual stored value (one pc_data record of at most 16 port_data
// records) is decoded without allocating.
TEST_F(PcInfoV2Test, UsualValueIsReadWithoutAllocating)
{
    LAGM_SKIP_WITHOUT_EXTENSION("the one-pass decode (tlvu_table_convert_tlv_to_struct_within)");
    const Channel ch = channel_of(46, 16);
    write(Layout::version_2, {ch});
    lagm_kvs_info_t rec = probe_for(ch.pc_if_index);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u); // the store's lasting state exists now
    rec = probe_for(ch.pc_if_index);
    lagm_test::MallocFault count;
    EXPECT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_EQ(count.calls(), 0);
    const uint32_t num_members = rec.num_members, last = rec.members[15].if_index;
    EXPECT_EQ(num_members, 16u);
    EXPECT_EQ(last, eth_if(1, 16));
}

// A value beyond the usual (here 20 port_data records) is decoded into an
// allocated buffer.
TEST_F(PcInfoV2Test, ExhaustedMemoryIsReportedAndLeaksNothing)
{
    // Which allocations a read makes, and that each one's failure fails
    // it, is the one-pass decode's: without it a record decode allocates,
    // and a first decode that runs out of memory is taken again.
    LAGM_SKIP_WITHOUT_EXTENSION("the one-pass decode (tlvu_table_convert_tlv_to_struct_within)");
    const Channel ch = channel_of(45, 20);
    write(Layout::version_2, {ch});
    lagm_kvs_info_t rec = probe_for(ch.pc_if_index);
    const lagm_kvs_info_t before = rec;
    uint32_t rc = lagm_get_pc_info(&rec); // the store's lasting state exists now
    ASSERT_EQ(rc, 0u);
    rec = before;
    // Whichever allocation fails (the store's or the decoded payload's),
    // the read fails, leaves the record and leaks nothing.
    long allocations = lagm_test::for_each_allocation_failure(
        [&] { rc = lagm_get_pc_info(&rec); },
        [&](long n, const lagm_test::MallocFault &f) {
            EXPECT_NE(rc, 0u) << "allocation " << n;
            EXPECT_TRUE(same_record(rec, before));
            EXPECT_EQ(f.live(), 0) << "allocation " << n;
        });
    ASSERT_GE(allocations, 1);
    EXPECT_EQ(rc, 0u);
    // The decoded payload is the last allocation: its failure is reported
    // as exhausted memory.
    rec = before;
    {
        lagm_test::MallocFault fault(allocations - 1);
        rc = lagm_get_pc_info(&rec);
    }
    EXPECT_EQ(rc, 1u);
    EXPECT_TRUE(same_record(rec, before));
}

TEST_F(PcInfoV2Test, ReadIntoTheCallersHandsOutTheDecodedPayload)
{
    const Channel ch = channel(46, 6, {active(eth_if(1, 5))});
    write(Layout::version_2, {ch});
    const std::string other = std::string(own_db()) + "_other";
    const Channel there = channel(46, 5, {active(eth_if(1, 6)), active(eth_if(1, 7))});
    ASSERT_EQ(w::write_channel_v2(other.c_str(), there), 0u);

    struct Case {
        const char *name;
        const Channel &expected;
    };
    for (const Case &c : {Case{nullptr, ch}, Case{other.c_str(), there}}) {
        void *unpacked = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(lagm_get_pc_info_v2(ch.pc_if_index, c.name, &unpacked, &size), 0u);
        ASSERT_NE(unpacked, nullptr);
        Bytes expected = w::unpacked_payload(std::span(&c.expected, 1));
        ASSERT_EQ(size, expected.size());
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(unpacked), static_cast<uint8_t *>(unpacked) + size),
                  expected);
        free(unpacked);
    }
    uint32_t size = 0;
    EXPECT_EQ(lagm_get_pc_info_v2(ch.pc_if_index, nullptr, nullptr, &size), LAGM_ERR_INVALID);
    void *unpacked = nullptr;
    EXPECT_EQ(lagm_get_pc_info_v2(pc_if(47), nullptr, &unpacked, &size), uint32_t(KVS_ERR_NO_ENTRY));
    EXPECT_EQ(unpacked, nullptr);
}

// ---- decoded payloads ------------------------------------------------------

using PayloadFillTest = KvsTest;

TEST_F(PayloadFillTest, FillCopiesTheCorrespondenceAndNothingElse)
{
    Channel ch = channel(50, 5, {active(eth_if(1, 1), 1), with_state(eth_if(1, 2), 0x40, 3, 2),
                                 active(eth_if(1, 3), 3)});
    ch.num_members = 4;
    Bytes unpacked = w::unpacked_payload(std::span(&ch, 1));
    lagm_kvs_info_t rec = pattern_record(0xcc);
    EXPECT_EQ(lagm_kvs_fill_info_from_pld(unpacked.data(), &rec), 0);

    // Everything the fill writes comes from ch; tag 1 and members 3 to 15
    // keep what the record held.
    lagm_kvs_info_t expected = expected_record(ch, Layout::version_2);
    auto *e = reinterpret_cast<uint8_t *>(&expected);
    memset(e, 0xcc, 4);
    memset(e + 26 + 7 * 3, 0xcc, 7 * 13);
    EXPECT_TRUE(same_record(rec, expected));
    EXPECT_EQ(rec.num_members, 4u);

    // A count of 0 fills nothing.
    Bytes empty{0, 0, 0, 0};
    rec = pattern_record(0xcc);
    EXPECT_EQ(lagm_kvs_fill_info_from_pld(empty.data(), &rec), 0);
    EXPECT_TRUE(same_record(rec, pattern_record(0xcc)));
}

TEST_F(PayloadFillTest, WalkingAidsStepOverOneEntry)
{
    const Channel chans[] = {channel(51, 5, {active(eth_if(1, 1)), active(eth_if(1, 2))}),
                             channel(52, 6, {}), channel(53, 5, {active(eth_if(1, 3))})};
    Bytes unpacked = w::unpacked_payload(chans);
    auto *first = reinterpret_cast<lagm_kvs_info_pc_data_t *>(unpacked.data() + 4);
    lagm_kvs_info_pc_data_t *second = lagm_kvs_pld_get_next_pc_data(first);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(second) - reinterpret_cast<uint8_t *>(first), 80);
    lagm_kvs_info_pc_data_t *third = lagm_kvs_pld_get_next_pc_data(second);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(third) - reinterpret_cast<uint8_t *>(second), 64);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(lagm_kvs_pld_get_next_pc_data(third)),
              unpacked.data() + unpacked.size());

    auto *port = reinterpret_cast<lagm_kvs_info_port_data_t *>(unpacked.data() + 4 + 64);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(lagm_kvs_pld_get_next_port_data(port)) -
                  reinterpret_cast<uint8_t *>(port),
              8);
}

TEST_F(PayloadFillTest, ConvertFillsWithoutDefaultsAndReportsTheDecoder)
{
    const Channel ch = channel(54, 6, {active(eth_if(1, 1))});
    Bytes payload;
    ASSERT_EQ(w::v2_payload(std::span(&ch, 1), payload), 0u);
    lagm_kvs_info_t rec = pattern_record(0x33);
    ASSERT_EQ(lagm_convert_tlv_pld_to_pc_kvs_info(payload.data(), uint32_t(payload.size()), &rec), 0u);
    lagm_kvs_info_t expected = expected_record(ch, Layout::version_2);
    auto *e = reinterpret_cast<uint8_t *>(&expected);
    memset(e, 0x33, 4);
    memset(e + 26 + 7, 0x33, 7 * 15);
    EXPECT_TRUE(same_record(rec, expected));

    // The decoder's failure comes back, with the record as it was.
    Bytes truncated(payload.begin(), payload.begin() + payload.size() / 2);
    rec = pattern_record(0x33);
    EXPECT_NE(lagm_convert_tlv_pld_to_pc_kvs_info(truncated.data(), uint32_t(truncated.size()), &rec),
              0u);
    EXPECT_TRUE(same_record(rec, pattern_record(0x33)));
    EXPECT_NE(lagm_convert_tlv_pld_to_pc_kvs_info(nullptr, 0, &rec), 0u);
    EXPECT_EQ(lagm_convert_tlv_pld_to_pc_kvs_info(payload.data(), uint32_t(payload.size()), nullptr),
              LAGM_ERR_INVALID);

    // Exhausted memory: the decoder's code, the record as it was, no leak.
    LAGM_SKIP_WITHOUT_EXTENSION("the one-pass decode (tlvu_table_convert_tlv_to_struct_within)");
    uint32_t rc = 0;
    lagm_test::for_each_allocation_failure(
        [&] {
            rec = pattern_record(0x33);
            rc = lagm_convert_tlv_pld_to_pc_kvs_info(payload.data(), uint32_t(payload.size()), &rec);
        },
        [&](long n, const lagm_test::MallocFault &f) {
            EXPECT_NE(rc, 0u) << n;
            EXPECT_TRUE(same_record(rec, pattern_record(0x33))) << n;
            EXPECT_EQ(f.live(), 0) << n;
        });
}

// ---- notifications -----------------------------------------------------------

class NotificationTest : public KvsTest {
protected:
    void TearDown() override
    {
        for (ipq_msg_t *m : messages_) ipq_msg_free(m);
        KvsTest::TearDown();
    }
    const ipq_msg_t *notification(const Bytes &db_payload)
    {
        messages_.push_back(pubr_kvs_msg_build(db_payload.data(), uint32_t(db_payload.size())));
        return messages_.back();
    }
    // A message whose publisher header claims more bytes than there are.
    const ipq_msg_t *overlong_header()
    {
        uint8_t raw[12] = {0x50, 0x55, 0x42, 0x52, 0, 0, 0, 64, 1, 2, 3, 4};
        messages_.push_back(ipq_msg_new(raw, sizeof raw));
        return messages_.back();
    }
    std::vector<ipq_msg_t *> messages_;
};

TEST_F(NotificationTest, OldLayoutUpdateDecodesOneRecord)
{
    const Channel ch = channel(60, 5, {active(eth_if(1, 1)), with_state(eth_if(1, 2), 0x40, 3, 7)});
    const lagm_kvs_info_t sent = w::old_record(ch);
    uint8_t *tlv = nullptr;
    uint32_t len = 0;
    uint32_t written = 0;
    ASSERT_EQ(lagm_kvs_info_to_tlv(&sent, &tlv, &len, 0, &written, 0), 0u);
    const ipq_msg_t *msg = notification(Bytes(tlv, tlv + len));
    free(tlv);

    lagm_kvs_info_t *got = nullptr;
    ASSERT_EQ(lagm_parse_pc_info_update(msg, &got), 0u);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(same_record(*got, sent));
    free(got);

    // A record of the caller's: the engine refuses it, nothing written.
    lagm_kvs_info_t mine = pattern_record(0x77);
    lagm_kvs_info_t *p = &mine;
    EXPECT_EQ(lagm_parse_pc_info_update(msg, &p), TLVU_ERR_ARG);
    EXPECT_EQ(p, &mine);
    EXPECT_TRUE(same_record(mine, pattern_record(0x77)));
}

TEST_F(NotificationTest, VersionTwoUpdateHandsOutTheDecodedPayload)
{
    const Channel chans[] = {channel(61, 5, {active(eth_if(1, 1))}), channel(62, 6, {})};
    Bytes payload;
    ASSERT_EQ(w::v2_payload(chans, payload), 0u);
    const ipq_msg_t *msg = notification(payload);
    void *unpacked = nullptr;
    ASSERT_EQ(lagm_parse_pc_info_update_v2(msg, &unpacked), 0u);
    ASSERT_NE(unpacked, nullptr);
    Bytes expected = w::unpacked_payload(chans);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(unpacked), static_cast<uint8_t *>(unpacked) + expected.size()),
              expected);
    free(unpacked);

    // A buffer of the caller's own cannot be sized: refused, untouched.
    uint8_t mine[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    void *buf = mine;
    EXPECT_EQ(lagm_parse_pc_info_update_v2(msg, &buf), LAGM_ERR_INVALID);
    EXPECT_EQ(buf, static_cast<void *>(mine));
    EXPECT_EQ(mine[0], 9);
}

TEST_F(NotificationTest, MessagesWithoutADatabasePayloadAreRefused)
{
    const ipq_msg_t *empty = notification(Bytes());
    const ipq_msg_t *overlong = overlong_header();
    const ipq_msg_t *bare = messages_.emplace_back(ipq_msg_new("ab", 2));
    for (const ipq_msg_t *msg : {empty, overlong, bare, static_cast<const ipq_msg_t *>(nullptr)}) {
        lagm_kvs_info_t *rec = nullptr;
        EXPECT_EQ(lagm_parse_pc_info_update(msg, &rec), LAGM_ERR_INVALID);
        EXPECT_EQ(rec, nullptr);
        void *unpacked = nullptr;
        EXPECT_EQ(lagm_parse_pc_info_update_v2(msg, &unpacked), LAGM_ERR_INVALID);
        EXPECT_EQ(unpacked, nullptr);
    }
    const ipq_msg_t *some = notification(Bytes{0, 0, 0, 0});
    EXPECT_EQ(lagm_parse_pc_info_update(some, nullptr), LAGM_ERR_INVALID);
    EXPECT_EQ(lagm_parse_pc_info_update_v2(some, nullptr), LAGM_ERR_INVALID);
}

TEST_F(NotificationTest, ConversionFailuresComeBackWithNothingHandedOut)
{
    const ipq_msg_t *msg = notification(Bytes{1, 2, 3, 4, 5, 6});
    lagm_kvs_info_t *rec = nullptr;
    EXPECT_NE(lagm_parse_pc_info_update(msg, &rec), 0u);
    EXPECT_EQ(rec, nullptr);
}

}  // namespace
}  // namespace kvs_test
