// The seven v2 payload families: round trips, the unpacked layout, the
// native count word, and what is left in the buffers after each failure;
// two families against payloads written out by hand.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <string>

#include "contract_suite.h"
#include "engine_calls.h"
#include "malloc_fault.h"
#include "payload_families.h"
#include "tlvu.h"
#include "wire.h"

namespace {

using lagm_test::MallocFault;
using payload_test::Bytes;
using payload_test::Family;
using payload_test::families;
using lagm::bytes::load;
using lagm::bytes::store;

constexpr uint8_t kFill = 0xaa;  // caller's buffer contents before a call
constexpr size_t kGuard = 16;    // bytes past a caller's stated size

Bytes count_word(uint32_t n)
{
    Bytes b(4);
    store<uint32_t>(b.data(), n);
    return b;
}

Bytes cat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bool all_bytes(const uint8_t *p, size_t n, uint8_t v)
{
    return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
}

struct Decoded {
    uint32_t rc = 0;
    Bytes mem;        // the buffer within its size (a caller's: also the guard)
    uint32_t size = 0;
    bool allocated = false;
};

class PayloadFamily : public testing::TestWithParam<size_t> {
protected:
    const Family &f = families()[GetParam()];
    std::mt19937 rng{0x5eed0000u + static_cast<uint32_t>(GetParam())};

    Bytes record(uint16_t ports) { return payload_test::make_record(f, ports, rng); }

    // One record's encoding, by the record operation alone.
    Bytes record_tlv(const Bytes &rec)
    {
        uint8_t *buf = nullptr;
        uint32_t len = 0, written = 0;
        EXPECT_EQ(f.rec_to_tlv(rec.data(), &buf, &len, 0, &written, 0), 0u);
        Bytes out(buf, buf + len);
        std::free(buf);
        return out;
    }

    // The unpacked payload of records and its v2 payload, the latter made
    // from the records' own encodings, not by the codec.
    void build(const std::vector<Bytes> &recs, Bytes *unpacked, Bytes *payload,
               std::vector<size_t> *tlv_at = nullptr)
    {
        *unpacked = count_word(static_cast<uint32_t>(recs.size()));
        *payload = *unpacked;
        for (const Bytes &r : recs) {
            if (tlv_at != nullptr) tlv_at->push_back(payload->size());
            *unpacked = cat(*unpacked, r);
            *payload = cat(*payload, record_tlv(r));
        }
    }

    Decoded decode_allocating(const Bytes &payload, size_t length)
    {
        Decoded d;
        void *buf = nullptr;
        d.size = 0xdeadbeef;
        d.rc = f.decode(payload.data(), static_cast<uint32_t>(length), &buf, &d.size);
        d.allocated = buf != nullptr;
        if (buf != nullptr) d.mem.assign(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + d.size);
        std::free(buf);
        return d;
    }
    Decoded decode_allocating(const Bytes &payload) { return decode_allocating(payload, payload.size()); }

    // Decodes into a caller's buffer of room bytes, followed by guard bytes
    // that must stay untouched; mem holds the room bytes.
    Decoded decode_into(const Bytes &payload, uint32_t room, size_t length)
    {
        Bytes buf(room + kGuard, kFill);
        void *p = buf.data();
        Decoded d;
        d.size = room;
        d.rc = f.decode(payload.data(), static_cast<uint32_t>(length), &p, &d.size);
        EXPECT_EQ(p, buf.data());
        EXPECT_EQ(d.size, room);
        EXPECT_TRUE(all_bytes(buf.data() + room, kGuard, kFill)) << "written past the stated size";
        d.mem.assign(buf.begin(), buf.begin() + room);
        return d;
    }
    Decoded decode_into(const Bytes &payload, uint32_t room)
    {
        return decode_into(payload, room, payload.size());
    }
};

std::string family_name(const testing::TestParamInfo<size_t> &info)
{
    return families()[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(Families, PayloadFamily, testing::Range<size_t>(0, families().size()),
                         family_name);

// The six families whose records carry a port count and older names (all
// but the last, fixed-stride family).
class CountedFamily : public PayloadFamily {
protected:
    void SetUp() override { ASSERT_FALSE(f.fixed_stride()); }
};
INSTANTIATE_TEST_SUITE_P(Families, CountedFamily, testing::Range<size_t>(0, families().size() - 1),
                         family_name);

// Port lists of the records of one payload: no records, empty lists, and
// lists beyond the 32 that the size pass holds on its stack.
const std::vector<std::vector<uint16_t>> kPortLists = {
    {}, {0}, {3}, {0, 5, 2, 0}, {40, 1, 33},
};

TEST_P(PayloadFamily, RoundTripsThroughBothBufferModes)
{
    for (const auto &ports : kPortLists) {
        SCOPED_TRACE(testing::Message() << ports.size() << " records");
        const Bytes unpacked = payload_test::make_unpacked(f, ports, rng);
        const uint32_t measure = f.measure(unpacked.data());

        uint8_t *buf = nullptr;
        uint32_t len = 0;
        ASSERT_EQ(f.encode(unpacked.data(), 0x5a5a, &buf, &len), 0u);
        ASSERT_EQ(len, measure);
        const Bytes payload(buf, buf + len);
        std::free(buf);
        EXPECT_EQ(load<uint32_t>(payload.data()), ports.size());
        EXPECT_EQ(f.size(payload.data(), len), unpacked.size());

        const Decoded d = decode_allocating(payload);
        ASSERT_EQ(d.rc, 0u);
        EXPECT_EQ(d.mem, unpacked);

        // A caller's buffer is zeroed beyond the last record.
        const uint32_t room = static_cast<uint32_t>(unpacked.size()) + 24;
        const Decoded c = decode_into(payload, room);
        ASSERT_EQ(c.rc, 0u);
        EXPECT_EQ(Bytes(c.mem.begin(), c.mem.begin() + unpacked.size()), unpacked);
        EXPECT_TRUE(all_bytes(c.mem.data() + unpacked.size(), 24, 0));

        // A caller's larger encoder buffer: same bytes, its size untouched.
        Bytes out(measure + 8, 0xee);
        uint8_t *cursor = out.data();
        uint32_t stated = measure + 8;
        ASSERT_EQ(f.encode(unpacked.data(), 0, &cursor, &stated), 0u);
        EXPECT_EQ(cursor, out.data());
        EXPECT_EQ(stated, measure + 8);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + measure), payload);
        EXPECT_TRUE(all_bytes(out.data() + measure, 8, 0xee));
    }
}

TEST_P(PayloadFamily, EmptyPayloadIsTheCountWordAlone)
{
    const Bytes unpacked = count_word(0);
    EXPECT_EQ(f.measure(unpacked.data()), 4u);
    EXPECT_EQ(payload_test::encode(f, unpacked), Bytes(4, 0));
    EXPECT_EQ(f.size(unpacked.data(), 4), 4u);
    const Decoded d = decode_allocating(unpacked);
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.mem, Bytes(4, 0));
}

TEST_P(PayloadFamily, CountWordIsCopiedInHostOrder)
{
    const Bytes payload = payload_test::encode(f, payload_test::make_unpacked(f, {2}, rng));
    ASSERT_GT(payload.size(), 4u);
    const Bytes one = std::endian::native == std::endian::big ? Bytes{0, 0, 0, 1}
                                                               : Bytes{1, 0, 0, 0};
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4), one);
}

TEST_P(PayloadFamily, RecordsSitOneStrideApart)
{
    // The second record's offset: after 3 ports of a kvs_info record, after
    // 2 ports of the others; rmu records are 320 apart whatever their count.
    struct Case {
        const char *family;
        uint16_t first_ports;
        uint32_t second_at;
    };
    const Case cases[] = {
        {"lagm_kvs_info", 3, 92},
        {"lagm_ipq_map_param_resp", 2, 36},
        {"lagm_ipq_map_param_to_channel_req", 2, 36},
        {"lagm_ipq_map_param_from_channel_req", 2, 28},
        {"lagm_ipq_compat_check_resp", 2, 36},
        {"lagm_ipq_compat_check_req", 2, 40},
        {"lagm_kvs_info_lacp_rmu", 2, 324},
    };
    const Case *c = std::find_if(std::begin(cases), std::end(cases),
                                 [&](const Case &k) { return std::string(k.family) == f.name; });
    ASSERT_NE(c, std::end(cases));

    Bytes first = record(c->first_ports);
    if (f.fixed_stride()) {
        const uint16_t ports = c->first_ports;  // the rmu record's own count field
        std::memcpy(first.data() + offsetof(lagm_kvs_info_to_rmu_pc_data_t, tag3), &ports, 2);
    }
    const Bytes second = record(1);
    Bytes unpacked, payload;
    build({first, second}, &unpacked, &payload);
    ASSERT_EQ(4 + first.size(), c->second_at);

    const Decoded d = decode_allocating(payload);
    ASSERT_EQ(d.rc, 0u);
    ASSERT_EQ(d.mem.size(), c->second_at + second.size());
    EXPECT_EQ(d.mem, unpacked);
    EXPECT_EQ(load<uint32_t>(d.mem.data() + c->second_at + f.tag5_offset),
              load<uint32_t>(second.data() + f.tag5_offset));
    EXPECT_EQ(payload_test::encode(f, unpacked), payload);
}

// The family's encoder gives exactly payload for unpacked, and its size
// and decode give unpacked back for payload.
void expect_golden(const Family &f, const Bytes &unpacked, const Bytes &payload)
{
    EXPECT_EQ(payload_test::encode(f, unpacked), payload);
    EXPECT_EQ(f.size(payload.data(), static_cast<uint32_t>(payload.size())), unpacked.size());
    void *out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(f.decode(payload.data(), static_cast<uint32_t>(payload.size()), &out, &size), 0u);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size), unpacked);
    std::free(out);
}

const Family &family_named(const std::string &name)
{
    for (const Family &f : families())
        if (name == f.name) return f;
    ADD_FAILURE() << "no family " << name;
    return families()[0];
}

TEST(KvsInfoPayload, GoldenBytes)
{
    // One channel with one port: the fields in row order, each as a
    // big-endian tag, length and value; only the count word is native.
    Bytes unpacked = count_word(1);
    unpacked.resize(4 + 72, 0);
    uint8_t *pc = unpacked.data() + 4;
    store<uint32_t>(pc + 0, 0x1c);
    const uint16_t ptn = 0x0102, one = 1;
    std::memcpy(pc + 4, &ptn, 2);
    for (uint32_t i = 0; i < 12; ++i) store<uint32_t>(pc + 8 + 4 * i, 0x100 + i);
    store<uint32_t>(pc + 56, 0x39);
    std::memcpy(pc + 60, &one, 2);
    store<uint32_t>(pc + 64, 0x1000);
    pc[68] = 1;
    pc[69] = 2;

    Bytes expected = cat(count_word(1), wire::field(28, wire::be32(0x1c)));
    expected = cat(expected, wire::field(29, wire::be16(0x0102)));
    const uint32_t tags[] = {5, 26, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    for (uint32_t i = 0; i < 12; ++i) expected = cat(expected, wire::field(tags[i], wire::be32(0x100 + i)));
    expected = cat(expected, wire::field(57, wire::be32(0x39)));
    expected = cat(expected, wire::field(3, wire::be16(1)));
    expected = cat(expected, wire::field(6, wire::cat({wire::field(8, wire::be32(0x1000)),
                                                       wire::field(44, {1}), wire::field(45, {2}),
                                                       wire::field(46, {0})})));
    ASSERT_EQ(expected.size(), 4u + 235u);
    ASSERT_EQ(unpacked.size(), 76u);
    expect_golden(family_named("lagm_kvs_info"), unpacked, expected);
}

TEST(CompatCheckRequestPayload, GoldenBytes)
{
    // Two channels, of two ports and of one. Unpacked (native): the count,
    // then per channel the u16 port count (tag 3, bytes 2-3 reserved), tag 5
    // and tag 25, and 12 bytes per port (tags 4, 40, 41).
    Bytes unpacked(4 + (12 + 2 * 12) + (12 + 12), 0);
    store<uint32_t>(unpacked.data(), 2);
    uint8_t *pc = unpacked.data() + 4;
    store<uint16_t>(pc + 0, 2);
    store<uint32_t>(pc + 4, 0x05a1b2c3);
    store<uint32_t>(pc + 8, 0x19a1b2c3);
    const uint32_t ports0[2][3] = {{0x04000001, 0x28000001, 0x29000001}, {0x04000002, 0x28000002, 0x29000002}};
    for (size_t p = 0; p < 2; ++p)
        for (size_t i = 0; i < 3; ++i) store<uint32_t>(pc + 12 + 12 * p + 4 * i, ports0[p][i]);
    pc += 12 + 2 * 12;
    store<uint16_t>(pc + 0, 1);
    store<uint32_t>(pc + 4, 0x05d4e5f6);
    store<uint32_t>(pc + 8, 0x19d4e5f6);
    const uint32_t ports1[3] = {0x04000003, 0x28000003, 0x29000003};
    for (size_t i = 0; i < 3; ++i) store<uint32_t>(pc + 12 + 4 * i, ports1[i]);

    // Each field a big-endian tag, length and value; only the count word is
    // native.
    const Bytes records = {
        // channel 0
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,              // tag 3: 2 ports
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x05, 0xa1, 0xb2, 0xc3,  // tag 5
        0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x04, 0x19, 0xa1, 0xb2, 0xc3,  // tag 25
        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x48,                          // tag 6: 2 x 36 bytes
        0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x01,  //   port 0 tag 4
        0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x04, 0x28, 0x00, 0x00, 0x01,  //   tag 40
        0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x04, 0x29, 0x00, 0x00, 0x01,  //   tag 41
        0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x02,  //   port 1 tag 4
        0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x04, 0x28, 0x00, 0x00, 0x02,  //   tag 40
        0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x04, 0x29, 0x00, 0x00, 0x02,  //   tag 41
        // channel 1, right after channel 0
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,              // tag 3: 1 port
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x05, 0xd4, 0xe5, 0xf6,  // tag 5
        0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x04, 0x19, 0xd4, 0xe5, 0xf6,  // tag 25
        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x24,                          // tag 6: 1 x 36 bytes
        0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x03,  //   port 0 tag 4
        0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x04, 0x28, 0x00, 0x00, 0x03,  //   tag 40
        0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x04, 0x29, 0x00, 0x00, 0x03,  //   tag 41
    };
    ASSERT_EQ(records.size(), 114u + 78u);
    expect_golden(family_named("lagm_ipq_compat_check_req"), unpacked, cat(count_word(2), records));
}

TEST(KvsInfoPayload, ErrorLinesAreThoseOfTheRecordOperationsCalled)
{
    // A record whose first field carries a wrong tag: the size pass sizes
    // and decodes it (two lines), a decode into a caller's buffer decodes it
    // (one line); the codec prints nothing of its own.
    const Bytes payload = cat(count_word(1), wire::field(99, wire::be32(0x1c)));
    const std::string size_line = "lagm_kvs_info_pc_data_get_struct_sz: ERR 0x40c10003\n";
    const std::string decode_line = "lagm_kvs_info_pc_data_to_struct: ERR 0x40c10003\n";
    const uint32_t len = static_cast<uint32_t>(payload.size());

    testing::internal::CaptureStderr();
    EXPECT_EQ(lagm_kvs_info_get_all_struct_size(payload.data(), len), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), size_line + decode_line);

    alignas(8) uint8_t buf[256];
    void *out = buf;
    uint32_t size = sizeof buf;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lagm_kvs_info_all_payload_to_struct_v2(payload.data(), len, &out, &size), TLVU_ERR_TAG);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), decode_line);

    out = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lagm_kvs_info_all_payload_to_struct_v2(payload.data(), len, &out, &size), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), size_line + decode_line);
    EXPECT_EQ(out, nullptr);
}

TEST_P(PayloadFamily, BytesAfterTheRecordsAreIgnored)
{
    Bytes unpacked, payload;
    build({record(2), record(0)}, &unpacked, &payload);
    const Bytes padded = cat(payload, Bytes{0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 3});
    EXPECT_EQ(f.size(padded.data(), static_cast<uint32_t>(padded.size())), unpacked.size());
    const Decoded d = decode_allocating(padded);
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.mem, unpacked);
}

TEST_P(PayloadFamily, CountBeyondTheRecordsPresent)
{
    Bytes unpacked, payload;
    build({record(2), record(1)}, &unpacked, &payload);
    store<uint32_t>(payload.data(), 3);
    EXPECT_EQ(f.size(payload.data(), static_cast<uint32_t>(payload.size())), 0u);

    const Decoded d = decode_allocating(payload);
    EXPECT_EQ(d.rc, 1u);
    EXPECT_FALSE(d.allocated);
    EXPECT_EQ(d.size, 0u);

    // Into a caller's buffer: the missing record's decode code, the two
    // records present in place, the rest zero.
    const uint32_t room = static_cast<uint32_t>(unpacked.size() + f.stride(2));
    const Decoded c = decode_into(payload, room);
    EXPECT_EQ(c.rc, TLVU_ERR_TRUNCATED);
    Bytes expected = cat(count_word(3), Bytes(unpacked.begin() + 4, unpacked.end()));
    expected.resize(room, 0);
    EXPECT_EQ(c.mem, expected);
}

TEST_P(PayloadFamily, MalformedRecordStopsTheDecode)
{
    Bytes unpacked, payload;
    std::vector<size_t> tlv_at;
    const Bytes first = record(1);
    build({first, record(2), record(0)}, &unpacked, &payload, &tlv_at);
    payload[tlv_at[1] + 3] ^= 0x40;  // the first field's tag of record 1
    EXPECT_EQ(f.size(payload.data(), static_cast<uint32_t>(payload.size())), 0u);
    EXPECT_EQ(decode_allocating(payload).rc, 1u);

    const Decoded c = decode_into(payload, static_cast<uint32_t>(unpacked.size()));
    EXPECT_EQ(c.rc, TLVU_ERR_TAG);
    Bytes expected = cat(count_word(3), first);
    expected.resize(unpacked.size(), 0);
    EXPECT_EQ(c.mem, expected);
}

TEST_P(CountedFamily, HostilePortCountIsRefused)
{
    // A count field that announces more ports than are encoded: a few, and
    // as many as 16 bits can say.
    for (const uint16_t claimed : {uint16_t{2}, uint16_t{0xffff}}) {
        SCOPED_TRACE(claimed);
        Bytes unpacked, payload;
        std::vector<size_t> tlv_at;
        const Bytes first = record(0);
        build({first, record(1)}, &unpacked, &payload, &tlv_at);
        tlvu_field_itr_t itr;
        tlvu_field_t field{};
        const uint8_t *rec1 = payload.data() + tlv_at[1];
        ASSERT_EQ(f.rec_field_itr_init(&itr, rec1, static_cast<uint32_t>(payload.size() - tlv_at[1]), 0, 0), 0u);
        while (f.rec_field_get_next(&itr, &field) == 0 && field.tag != 3) {
        }
        ASSERT_EQ(field.tag, 3u);
        const size_t at = static_cast<size_t>(field.value - payload.data());
        payload[at] = static_cast<uint8_t>(claimed >> 8);
        payload[at + 1] = static_cast<uint8_t>(claimed);

        EXPECT_EQ(f.size(payload.data(), static_cast<uint32_t>(payload.size())), 0u);
        EXPECT_EQ(decode_allocating(payload).rc, 1u);
        const uint32_t room = static_cast<uint32_t>(4 + first.size() + f.stride(claimed));
        const Decoded c = decode_into(payload, room);
        EXPECT_EQ(c.rc, TLVU_ERR_COUNT);
        Bytes expected = cat(count_word(2), first);
        expected.resize(room, 0);
        EXPECT_EQ(c.mem, expected);
    }
}

TEST_P(PayloadFamily, CallerBufferTooSmallIsRefused)
{
    Bytes unpacked, payload;
    const Bytes first = record(1);
    build({first, record(3)}, &unpacked, &payload);
    const uint32_t full = static_cast<uint32_t>(unpacked.size());

    EXPECT_EQ(decode_into(payload, full).rc, 0u);
    // Room for the first record but not the second.
    const Decoded c = decode_into(payload, full - 1);
    EXPECT_EQ(c.rc, 1u);
    Bytes expected = cat(count_word(2), first);
    expected.resize(full - 1, 0);
    EXPECT_EQ(c.mem, expected);
    // No room for the count word: nothing written.
    for (uint32_t room : {0u, 3u}) {
        const Decoded tiny = decode_into(payload, room);
        EXPECT_EQ(tiny.rc, 1u);
        EXPECT_TRUE(all_bytes(tiny.mem.data(), room, kFill));
    }
    // Exactly the count word, for a payload without records.
    const Decoded empty = decode_into(count_word(0), 4);
    EXPECT_EQ(empty.rc, 0u);
    EXPECT_EQ(empty.mem, Bytes(4, 0));
}

TEST_P(PayloadFamily, PayloadsShorterThanTheCountWord)
{
    const Bytes bytes = {0, 0, 0, 1};
    for (uint32_t length = 1; length < 4; ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(f.size(bytes.data(), length), 4u);
        const Decoded d = decode_allocating(bytes, length);
        EXPECT_EQ(d.rc, 1u);
        EXPECT_FALSE(d.allocated);
        EXPECT_EQ(d.size, 0xdeadbeefu);
        const Decoded c = decode_into(bytes, 8, length);
        EXPECT_EQ(c.rc, 1u);
        EXPECT_TRUE(all_bytes(c.mem.data(), 8, kFill));
    }
    EXPECT_EQ(f.size(bytes.data(), 0), 0u);
    EXPECT_EQ(f.size(nullptr, 4), 0u);
    EXPECT_EQ(decode_allocating(bytes, 0).rc, 1u);

    void *out = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(f.decode(nullptr, 4, &out, &size), 1u);
    EXPECT_EQ(f.decode(bytes.data(), 4, nullptr, &size), 1u);
    EXPECT_EQ(f.decode(bytes.data(), 4, &out, nullptr), 1u);
    EXPECT_EQ(out, nullptr);
}

TEST_P(PayloadFamily, EncoderRefusals)
{
    Bytes unpacked, payload;
    std::vector<size_t> tlv_at;
    build({record(1), record(2)}, &unpacked, &payload, &tlv_at);
    const uint32_t measure = f.measure(unpacked.data());
    ASSERT_EQ(measure, payload.size());
    EXPECT_EQ(f.measure(nullptr), 0u);

    uint8_t *buf = nullptr;
    uint32_t len = 7;
    EXPECT_EQ(f.encode(nullptr, 0, &buf, &len), 1u);
    EXPECT_EQ(f.encode(unpacked.data(), 0, nullptr, &len), 1u);
    EXPECT_EQ(f.encode(unpacked.data(), 0, &buf, nullptr), 1u);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 7u);

    // A caller's buffer below the count word: nothing written.
    Bytes small(3 + kGuard, kFill);
    uint8_t *p = small.data();
    uint32_t room = 3;
    EXPECT_EQ(f.encode(unpacked.data(), 0, &p, &room), 1u);
    EXPECT_TRUE(all_bytes(small.data(), small.size(), kFill));

    // One byte short: the last record's encode fails, what came before it
    // is in the buffer and nothing is written past the stated size.
    Bytes out(measure - 1 + kGuard, kFill);
    p = out.data();
    room = measure - 1;
    EXPECT_EQ(f.encode(unpacked.data(), 0, &p, &room), TLVU_ERR_NOSPACE);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + tlv_at[1]), Bytes(payload.begin(), payload.begin() + tlv_at[1]));
    EXPECT_TRUE(all_bytes(out.data() + tlv_at[1], out.size() - tlv_at[1], kFill));
}

TEST_P(PayloadFamily, AllocationFailures)
{
    Bytes unpacked, payload;
    build({record(40), record(2)}, &unpacked, &payload);
    const uint32_t measure = f.measure(unpacked.data());
    {
        MallocFault fail(0);
        uint8_t *buf = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(f.encode(unpacked.data(), 0, &buf, &len), 1u);
        EXPECT_TRUE(fail.fired());
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(len, measure);
        EXPECT_EQ(fail.live(), 0);
    }
    // The decoder allocates only the output, for a small payload decoded
    // once on the stack as for a large one (a 200-port record) that is
    // sized without a working copy. Without the one-pass decode every
    // record decode allocates too.
    LAGM_SKIP_WITHOUT_EXTENSION("the one-pass decode (tlvu_table_convert_tlv_to_struct_within)");
    for (const bool large : {true, false}) {
        SCOPED_TRACE(large);
        if (!large) build({record(2), record(3)}, &unpacked, &payload);
        else build({record(200), record(2)}, &unpacked, &payload);
        const long expected = 1;
        void *out = nullptr;
        uint32_t size = 0, rc = 0;
        const long allocations = lagm_test::for_each_allocation_failure(
            [&] {
                out = nullptr;
                size = 0xdeadbeef;
                rc = f.decode(payload.data(), static_cast<uint32_t>(payload.size()), &out, &size);
            },
            [&](long n, const MallocFault &fault) {
                // Read before anything here allocates.
                const long live = fault.live();
                EXPECT_EQ(rc, 1u) << "allocation " << n;
                EXPECT_EQ(out, nullptr) << "allocation " << n;
                EXPECT_EQ(live, 0) << "allocation " << n;
                const bool output_failed = n + 1 == expected;
                EXPECT_EQ(size, output_failed ? unpacked.size() : 0u) << "allocation " << n;
            });
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(size, unpacked.size());
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size), unpacked);
        std::free(out);
        EXPECT_EQ(allocations, expected);
    }
}

// A record of any length is read once to size it and once to fill it,
// with no working copy: 32 ports fit the size pass's stack scratch, 300
// never do.
TEST_P(CountedFamily, EveryRecordIsReadOncePerPass)
{
    LAGM_SKIP_WITHOUT_EXTENSION("the one-pass decode (tlvu_table_convert_tlv_to_struct_within)");
    for (const uint16_t ports : {uint16_t{32}, uint16_t{300}}) {
        SCOPED_TRACE(ports);
        Bytes unpacked, payload;
        build({record(ports), record(1)}, &unpacked, &payload);
        const uint32_t length = static_cast<uint32_t>(payload.size());
        {
            MallocFault count;
            engine_calls::reset();
            EXPECT_EQ(f.size(payload.data(), length), unpacked.size());
            EXPECT_EQ(engine_calls::decodes(), 2);
            EXPECT_EQ(count.calls(), 0);
        }
        engine_calls::reset();
        const Decoded d = decode_allocating(payload);
        EXPECT_EQ(d.rc, 0u);
        EXPECT_EQ(d.mem, unpacked);
        // The small payload is decoded on the stack as it is sized.
        EXPECT_EQ(engine_calls::decodes(), ports > 32 ? 4 : 2);
        // Decoding into a caller's buffer reads each record once and
        // allocates nothing.
        Bytes mem(unpacked.size());
        void *p = mem.data();
        uint32_t size = static_cast<uint32_t>(mem.size());
        long calls = 0;
        {
            MallocFault count;
            engine_calls::reset();
            EXPECT_EQ(f.decode(payload.data(), length, &p, &size), 0u);
            calls = count.calls();
        }
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(engine_calls::decodes(), 2);
        EXPECT_EQ(mem, unpacked);
    }
}

TEST_P(CountedFamily, OlderNamesForwardUnchanged)
{
    Bytes unpacked, payload;
    build({record(2), record(0)}, &unpacked, &payload);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    EXPECT_EQ(f.measure_twin(unpacked.data()), payload.size());
    EXPECT_EQ(f.size_twin(payload.data(), length), unpacked.size());
    EXPECT_EQ(f.size_twin(payload.data(), 2), 4u);

    uint8_t *buf = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(f.encode_twin(unpacked.data(), 0, &buf, &len), 0u);
    EXPECT_EQ(Bytes(buf, buf + len), payload);
    std::free(buf);
    EXPECT_EQ(f.encode_twin(nullptr, 0, &buf, &len), 1u);

    void *out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(f.decode_twin(payload.data(), length, &out, &size), 0u);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size), unpacked);
    std::free(out);
    out = nullptr;
    EXPECT_EQ(f.decode_twin(payload.data(), 3, &out, &size), 1u);
}

TEST(PayloadMeasure, TotalBeyond32BitsIsRefused)
{
    // kvs_info records of 65535 ports each, of which only the counts are
    // set: the measure reads nothing else, so the pages of the port lists
    // are never touched.
    const Family &f = families()[0];
    const uint16_t ports = 0xffff;
    Bytes probe(f.fixed_size, 0);
    std::memcpy(probe.data() + f.count_offset, &ports, 2);
    const uint64_t each = lagm_kvs_info_pc_data_get_tlv_sz(probe.data());
    ASSERT_GT(each, 0u);
    const uint32_t n = static_cast<uint32_t>((UINT32_MAX - 4) / each + 1);
    const size_t bytes = 4 + size_t{n} * f.stride(ports);
    void *mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) GTEST_SKIP() << "no address space for " << bytes << " bytes";
    uint8_t *base = static_cast<uint8_t *>(mem);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(base + 4 + size_t{i} * f.stride(ports) + f.count_offset, &ports, 2);

    store<uint32_t>(base, n - 1);
    EXPECT_EQ(f.measure(base), 4 + (n - 1) * each);
    store<uint32_t>(base, n);
    EXPECT_EQ(f.measure(base), 0u);
    {
        MallocFault count;
        uint8_t *buf = nullptr;
        uint32_t len = 9;
        EXPECT_EQ(f.encode(base, 0, &buf, &len), 1u);
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(count.calls(), 0);
    }
    munmap(mem, bytes);
}

}  // namespace
