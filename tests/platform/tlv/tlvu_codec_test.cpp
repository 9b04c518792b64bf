// Record conversion: round trips over every table shape, exact bytes,
// canonical sizes and every refusal with its code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "lagm_schema_format.h"
#include "test_tables.h"
#include "tlvu.h"
#include "tlvu_plan.h"
#include "wire.h"

namespace {

using tlvt::encode;
using tlvt::Record;
using tlvt::Sample;
using wire::be16;
using wire::be32;
using wire::be64;
using wire::Bytes;
using wire::cat;
using wire::field;

// Non-zero on purpose: the decoder zeroes uncovered bytes, so a byte that still holds this value
// was not written at all, while a zero shows that the decoder reached it.
constexpr uint8_t kFill = 0xee;

// Decodes with flag 1 into memory pre-filled with kFill; returns the code
// and leaves the memory (full size plus 16 guard bytes) in *mem.
uint32_t decode_into(const lagm_schema_hdr_t *tbl, const Bytes &tlv, uint32_t tlv_len,
                     size_t full, Bytes *mem)
{
    // The 16 extra bytes lie past the full size and are not announced to the engine, because flag
    // 1 takes no capacity. An overrun of up to 16 bytes therefore lands in owned memory and shows
    // as a changed fill byte. Assigning anew also drops what an earlier decode left in the same
    // vector.
    mem->assign(full + 16, kFill);
    void *p = mem->data();
    return tlvu_table_convert_tlv_to_struct(&p, tlv.data(), tlv_len, tbl, 1);
}

// The same with the room given: memory of cap bytes plus 16 guard bytes,
// pre-filled with kFill.
uint32_t decode_within(const lagm_schema_hdr_t *tbl, const Bytes &tlv, uint32_t tlv_len,
                       size_t cap, Bytes *mem, uint32_t *full, uint32_t *used)
{
    // Only cap is passed on as the room, so the memory from cap onward must keep its fill whatever
    // the call returns. With cap 0 the vector still holds 16 bytes, which gives the call a
    // non-null pointer to go with a room of nothing.
    mem->assign(cap + 16, kFill);
    return tlvu_table_convert_tlv_to_struct_within(mem->data(), static_cast<uint32_t>(cap),
                                                   tlv.data(), tlv_len, tbl, full, used);
}

// A tlv_len of 0 does not mean empty input here: the size query takes it as "no length given" and
// walks the fields until the record ends. Callers that loop over cuts have to treat 0 apart for
// that reason.
uint32_t struct_size(const lagm_schema_hdr_t *tbl, const Bytes &tlv, uint32_t tlv_len,
                     uint32_t *size)
{
    return tlvu_table_get_struct_size_from_tlv(size, tlv.data(), tlv_len, tbl);
}

// Runs each test once per index into samples(). The record is the reference for decoding and the
// encoding made from it is the reference for encoding, so a test can start from either side.
class EverySample : public testing::TestWithParam<size_t> {
protected:
    // Declared before tlv because members are initialised in declaration order and the encoding is
    // built from this sample. Swapping the two would read s before it exists.
    Sample s = tlvt::samples()[GetParam()];
    Bytes tlv = encode(s.tbl, s.rec.data());
};

// The index range and the names both come from samples(), so a new sample is picked up here
// without further change. GoogleTest wants each name to be unique and made of letters, digits and
// underscores, and that binds the sample names too.
INSTANTIATE_TEST_SUITE_P(Shapes, EverySample, testing::Range<size_t>(0, tlvt::samples().size()),
                         [](const auto &info) { return tlvt::samples()[info.param].name; });

// Decoding restores every covered byte, zeroes the uncovered ones, runs the
// default-init callbacks (their marks are in the sample) and stays inside
// the full size; the size, the bytes written and the bytes read agree, also
// when the decoder is handed more bytes than the record's.
TEST_P(EverySample, RoundTripIsCanonical)
{
    const size_t full = s.rec.size();
    Bytes padded = tlv;
    // The padding is 13 bytes, more than one 8-byte field header, so a decoder that went on after
    // the last row would find a whole header of 0x99 bytes to trip over.
    padded.insert(padded.end(), 13, 0x99);
    // Both passes hand over the padded buffer and differ only in the length. The first ends
    // exactly at the record's last byte; the second includes the padding, which has to be ignored
    // rather than refused.
    for (uint32_t len : {static_cast<uint32_t>(tlv.size()), static_cast<uint32_t>(padded.size())}) {
        SCOPED_TRACE(len);
        uint32_t size = 0;
        ASSERT_EQ(struct_size(s.tbl, padded, len, &size), 0u);
        EXPECT_EQ(size, full);
        Bytes mem;
        ASSERT_EQ(decode_into(s.tbl, padded, len, full, &mem), 0u);
        // The sample's uncovered bytes are zero except for the callback marks, so this
        // whole-record comparison also proves that the decoder replaced the 0xee fill in the gaps.
        EXPECT_EQ(Bytes(mem.begin(), mem.begin() + full), s.rec.bytes);
        EXPECT_EQ(Bytes(mem.begin() + full, mem.end()), Bytes(16, kFill));
        // Sizing and encoding start from the decoded memory, not from the sample, which closes the
        // circle: the same bytes must come out again, without the padding.
        EXPECT_EQ(tlvu_table_size(s.tbl, mem.data()), tlv.size());
        EXPECT_EQ(encode(s.tbl, mem.data()), tlv);
    }
    // Length 0 leaves the walk without a limit, so it has to find the end from the table and the
    // counts alone. The padding behind the record is where it would go wrong if it read one field
    // too many.
    uint32_t unbounded = 0;
    ASSERT_EQ(struct_size(s.tbl, padded, 0, &unbounded), 0u);
    EXPECT_EQ(unbounded, full);
}

TEST_P(EverySample, FlagZeroDecodeAllocatesTheFullRecord)
{
    // Flag 0 asks the engine to allocate, and the pointer must be null on entry; a non-null one is
    // refused with TLVU_ERR_ARG, as NullAndBadArguments shows. The block belongs to the caller,
    // who releases it with free.
    void *rec = nullptr;
    ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), static_cast<uint32_t>(tlv.size()),
                                               s.tbl, 0),
              0u);
    ASSERT_NE(rec, nullptr);
    // Under ASan a block shorter than the full size fails here.
    EXPECT_EQ(std::memcmp(rec, s.rec.data(), s.rec.size()), 0);
    std::memset(rec, 0, s.rec.size());
    std::free(rec);
}

// The decode with a room decodes what flag 1 decodes and reports the sizes;
// a room one byte short is refused, nothing written past it.
TEST_P(EverySample, DecodeWithinItsRoom)
{
    const size_t full = s.rec.size();
    Bytes padded = tlv;
    padded.insert(padded.end(), 5, 0x99);
    const auto len = static_cast<uint32_t>(padded.size());
    Bytes mem;
    uint32_t got_full = 0, used = 0;
    // The room is 8 bytes larger than needed, so the vector holds full + 24 bytes: the record, 8
    // bytes of spare room and 16 guard bytes. The last 24 must all keep their fill, since spare
    // room is not cleared either.
    ASSERT_EQ(decode_within(s.tbl, padded, len, full + 8, &mem, &got_full, &used), 0u);
    EXPECT_EQ(got_full, full);
    EXPECT_EQ(used, tlv.size());
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + full), s.rec.bytes);
    EXPECT_EQ(Bytes(mem.begin() + full, mem.end()), Bytes(24, kFill));

    // Cleared so that the value checked below must come from the refused call. The full size is
    // reported even with TLVU_ERR_NOSPACE, which lets a caller learn how much room to provide and
    // try again.
    got_full = 0;
    EXPECT_EQ(decode_within(s.tbl, padded, len, full - 1, &mem, &got_full, &used), TLVU_ERR_NOSPACE);
    EXPECT_EQ(got_full, full);
    // With a room of full - 1 the vector has full + 15 bytes, so the range from full - 1 to the
    // end is exactly the 16 guard bytes. What the call leaves inside the room is not checked here.
    EXPECT_EQ(Bytes(mem.begin() + full - 1, mem.end()), Bytes(16, kFill));
    EXPECT_EQ(decode_within(s.tbl, padded, len, 0, &mem, &got_full, &used), TLVU_ERR_NOSPACE);
    EXPECT_EQ(mem, Bytes(16, kFill));
}

// Cutting a valid encoding anywhere is truncation, for every entry point.
TEST_P(EverySample, EveryTruncationIsRefused)
{
    for (uint32_t cut = 0; cut < tlv.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes mem;
        EXPECT_EQ(decode_into(s.tbl, tlv, cut, s.rec.size(), &mem), TLVU_ERR_TRUNCATED);
        uint32_t full = 0, used = 0;
        EXPECT_EQ(decode_within(s.tbl, tlv, cut, s.rec.size(), &mem, &full, &used),
                  TLVU_ERR_TRUNCATED);
        void *rec = nullptr;
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), cut, s.tbl, 0),
                  TLVU_ERR_TRUNCATED);
        // A refused flag 0 decode must leave the pointer null. There is then nothing to free, and
        // this loop would otherwise leak one block per cut.
        EXPECT_EQ(rec, nullptr);
        uint32_t size = 0;
        // A cut of 0 would ask the size query for an unbounded walk, which succeeds on these whole
        // bytes. The decoders above take the same 0 as an empty input and report truncation.
        if (cut > 0) {
            EXPECT_EQ(struct_size(s.tbl, tlv, cut, &size), TLVU_ERR_TRUNCATED);
        }
    }
}

TEST_P(EverySample, FlagZeroEncodeAllocatesOrFillsTheCallersBuffer)
{
    // A null buffer with flag 0 makes the engine allocate; len is then purely an output and gives
    // the size of the new block, which the caller frees.
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    ASSERT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, 0), 0u);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, tlv.size());
    EXPECT_EQ(written, tlv.size());
    EXPECT_EQ(Bytes(buf, buf + len), tlv);
    std::free(buf);

    Bytes mine(tlv.size() + 4, kFill);
    // With a buffer of the caller's, flag 0 allocates nothing. len goes in as the capacity, here
    // four bytes more than needed, and comes back as the bytes used; the four spare bytes stay as
    // they were.
    buf = mine.data();
    len = static_cast<uint32_t>(mine.size());
    ASSERT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, 0), 0u);
    EXPECT_EQ(buf, mine.data());
    EXPECT_EQ(len, tlv.size());
    EXPECT_EQ(Bytes(mine.begin(), mine.begin() + len), tlv);
    EXPECT_EQ(Bytes(mine.begin() + len, mine.end()), Bytes(4, kFill));
}

// Too little room: refused before a byte is written, in both flags.
TEST_P(EverySample, TooLittleRoomWritesNothing)
{
    for (uint32_t flag : {0u, 1u}) {
        // The vector has the full encoded size while len claims one byte less. Even a write of the
        // complete encoding would stay in owned memory and be caught by the comparison, not by a
        // crash.
        Bytes out(tlv.size(), kFill);
        uint8_t *buf = out.data();
        // 77 is an arbitrary mark. A refusal must leave written, len and the buffer pointer as
        // they were, so the caller's values are still usable after the error.
        uint32_t len = static_cast<uint32_t>(tlv.size() - 1), written = 77;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, s.tbl, s.rec.data(), 0, &written, flag),
                  TLVU_ERR_NOSPACE);
        EXPECT_EQ(out, Bytes(tlv.size(), kFill));
        EXPECT_EQ(buf, out.data());
        EXPECT_EQ(len, tlv.size() - 1);
        EXPECT_EQ(written, 77u);
    }
}

// The engine keeps no state: threads converting their own buffers at once
// get the same bytes as one thread alone (and ThreadSanitizer sees no race).
TEST(TlvuThreads, ConcurrentRoundTripsAgree)
{
    // Built before the first thread starts and only read afterwards, as is expected, so the
    // threads share them without a lock.
    const std::vector<Sample> all = tlvt::samples();
    std::vector<Bytes> expected;
    for (const Sample &s : all) expected.push_back(encode(s.tbl, s.rec.data()));
    // One int per thread, and thread t touches only element t, so the counters themselves cause no
    // data race. They are read after every thread has been joined.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (size_t i = 0; i < all.size(); ++i) {
                    const Bytes tlv = encode(all[i].tbl, all[i].rec.data());
                    void *rec = nullptr;
                    const uint32_t rc = tlvu_table_convert_tlv_to_struct(
                        &rec, tlv.data(), static_cast<uint32_t>(tlv.size()), all[i].tbl, 0);
                    // The order of the three tests matters: rec may be null when the decode
                    // failed, and the short circuit on rc keeps memcmp away from it.
                    if (tlv != expected[i] || rc != 0 ||
                        std::memcmp(rec, all[i].rec.data(), all[i].rec.size()) != 0)
                        mismatches[t] += 1;
                    std::free(rec);
                }
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// ---- Exact bytes (the same on little- and big-endian hosts) ------------------

TEST(TlvuBytes, WidthsAndRowOrder)
{
    // The eight-byte value at offset 16 comes first because its row is listed first: the encoding
    // follows the rows, not the offsets. Both rows with tag 7 appear, in row order. The gaps leave
    // no trace: nine headers of 8 bytes and 45 value bytes give the 117 checked below.
    const tlvt::Widths w = tlvt::make_widths();
    const Bytes expected = cat({
        field(5, be64(0x8899aabbccddeeffull)),
        field(1, {0x11}),
        field(2, be16(0x2233)),
        field(3, be32(0x44556677)),
        field(4, {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5}),
        field(7, be32(0x01020304)),
        field(7, be32(0x05060708)),
        field(6, cat({be16(0x1001), be16(0x1002), be16(0x1003), be16(0x1004)})),
        field(8, cat({be32(0x20000001), be32(0x20000002)})),
    });
    EXPECT_EQ(expected.size(), 117u);
    EXPECT_EQ(encode(&tlvt::widths_tbl.hdr, &w), expected);
}

TEST(TlvuBytes, PackedRecord)
{
    // The two 32-bit fields sit at offsets 1 and 9, so the engine has to read them bytewise or by
    // copy. The pair of 16-bit values shares one header, with each value turned to big-endian on
    // its own. The encoding is 9 + 12 + 12 + 12 = 45 bytes.
    const tlvt::Packed p = tlvt::make_packed();
    EXPECT_EQ(encode(&tlvt::packed_tbl.hdr, &p),
              cat({field(11, {0x7e}), field(12, be32(0x01020304)),
                   field(13, cat({be16(0x0506), be16(0x0708)})), field(14, be32(0x090a0b0c))}));
}

TEST(TlvuBytes, CountedArrayOfRecords)
{
    Record pc = tlvt::make_pc_data(2);
    Bytes fixed = cat({field(28, be32(0x1c)), field(29, be16(0x0102))});
    // Tags of the twelve words in row order; they are not consecutive, which is why they are
    // listed. Word i holds 0x100 + i, so two swapped words would show in the bytes.
    const uint32_t tags[12] = {5, 26, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    for (uint32_t i = 0; i < 12; ++i) fixed = cat({fixed, field(tags[i], be32(0x100 + i))});
    auto port = [](uint32_t i) {
        return cat({field(8, be32(0x1000 + i)), field(44, {1}), field(45, {2}),
                    field(46, {static_cast<uint8_t>(i)})});
    };
    const Bytes expected = cat({fixed, field(57, be32(0x39)), field(3, be16(2)),
                                field(6, cat({port(0), port(1)}))});
    EXPECT_EQ(encode(&tlvt::pc_data_tbl.hdr, pc.data()), expected);
    // 196 is everything but the ports: 12 for tag 28, 10 for tag 29, 12 * 12 for the words, 12 for
    // tag 57, 10 for the count and 8 for the header of tag 6. Each port adds four headers and 7
    // value bytes, which makes 39.
    EXPECT_EQ(tlvu_table_size(&tlvt::pc_data_tbl.hdr, pc.data()), 196u + 2 * 39u);
}

TEST(TlvuBytes, NestedRecordWhoseCountedArrayEndsTheParent)
{
    Record set = tlvt::make_lc_set(1);
    // The length of the nested field covers its counted states as well: 113 bytes of plain fields,
    // then 8 + 21 for the one state, 142 in all. The count, tag 30, precedes the array, so a
    // reader knows it before the elements arrive. The callback marks are uncovered bytes and do
    // not appear.
    const Bytes info = cat({
        field(31, {3}), field(32, be32(0x32323232)), field(33, be32(0x33333333)),
        field(34, {0x34}), field(35, {0x35}), field(36, be16(0x3636)),
        field(37, be64(0x0102030405060708ull)), field(30, be32(1)), field(38, be32(0x38)),
        field(39, be32(0x39)), field(40, cat({field(26, be32(0x2600)), field(27, {0})})),
    });
    EXPECT_EQ(encode(&tlvt::lc_set_tbl.hdr, set.data()),
              cat({field(41, be32(0x41414141)), field(42, info)}));
}

TEST(TlvuBytes, CountedElementsWithArraysAndOddWidths)
{
    Record list = tlvt::make_entry_list(2);
    // An entry takes 12 + 14 + 14 = 40 bytes, so the list is 10 + 8 + 2 * 40 = 98. The three
    // 16-bit values are swapped one by one, while the 6-byte value is copied in memory order on
    // any host.
    auto entry = [](uint16_t i) {
        return cat({field(18, be32(0x18000000u + i)),
                    field(19, cat({be16(0x1901), be16(0x1902), be16(static_cast<uint16_t>(0x1900 + i))})),
                    field(20, {0xc0, 0xc1, 0xc2, 0xc3, 0xc4, static_cast<uint8_t>(i)})});
    };
    EXPECT_EQ(encode(&tlvt::entry_list_tbl.hdr, list.data()),
              cat({field(1, be16(2)), field(2, cat({entry(0), entry(1)}))}));
}

TEST(TlvuBytes, FixedArrayOfRecordsAndNestedRecord)
{
    const tlvt::Roster r = tlvt::make_roster();
    // The same member layout serves two rows: once as a single nested record under tag 9 and three
    // times back to back under tag 8. The array elements have no header of their own; they are
    // told apart by their size of 39 bytes alone.
    auto member = [](uint32_t ifx, uint8_t st, uint8_t ms, uint8_t rbh) {
        return cat({field(1, be32(ifx)), field(2, {st}), field(3, {ms}), field(4, {rbh})});
    };
    EXPECT_EQ(encode(&tlvt::roster_tbl.hdr, &r),
              cat({field(9, member(0x3100, 0x40, 3, 9)), field(1, be32(0xabcd0001)),
                   field(8, cat({member(0x3000, 1, 0, 7), member(0x3001, 1, 1, 7),
                                 member(0x3002, 1, 2, 7)}))}));
}

// ---- Refusals ---------------------------------------------------------------

// Offsets into the encoding of make_pc_data(2): the count field (tag 3)
// header, the counted field (tag 6) header, the first port's tag 44 header.
constexpr size_t kCountHeader = 178;
// The count field at 178 takes 8 header bytes and a 2-byte value, which puts the next header at
// 188.
constexpr size_t kPortsHeader = 188;
// Skips the header of tag 6 and the port's first field, tag 8, of 8 + 4 bytes: 188 + 8 + 12 = 208.
// Offset + 4 is then the length word of that field.
constexpr size_t kPort0State = kPortsHeader + 8 + 12;

// One damaged 32-bit word and the code it must give. The offset may fall on a tag, on a length or
// across two fields, since the word is written over the encoding without regard to its structure.
struct Mutation {
    const char *name;
    size_t offset;     // of the 32-bit word replaced
    uint32_t value;    // its new value, big-endian
    uint32_t expected; // code of decode and size
};

class PcDataMutation : public testing::TestWithParam<Mutation> {};

// The second counted length, 117, also runs past the end of the bytes, yet the expected code is
// TLVU_ERR_COUNT: a counted field's length is held against count times element size first. In the
// last case the word at 184 covers the low half of a length and the whole 16-bit count, so the
// count becomes 3, which needs 117 bytes where the field still says 78.
INSTANTIATE_TEST_SUITE_P(
    Codes, PcDataMutation,
    testing::Values(Mutation{"first_tag", 0, 27, TLVU_ERR_TAG},
                    Mutation{"element_tag", kPort0State, 45, TLVU_ERR_TAG},
                    Mutation{"plain_length_longer", 12 + 4, 4, TLVU_ERR_LENGTH},
                    Mutation{"plain_length_shorter", 4, 2, TLVU_ERR_LENGTH},
                    Mutation{"element_length", kPort0State + 4, 2, TLVU_ERR_LENGTH},
                    Mutation{"counted_length_short", kPortsHeader + 4, 39, TLVU_ERR_COUNT},
                    Mutation{"counted_length_long", kPortsHeader + 4, 3 * 39, TLVU_ERR_COUNT},
                    // low half of tag 3's length (still 2), then the count 3
                    Mutation{"count_above_elements", kCountHeader + 6, 0x00020003u,
                             TLVU_ERR_COUNT}),
    [](const auto &info) { return info.param.name; });

TEST_P(PcDataMutation, IsRefusedWithItsCode)
{
    Record pc = tlvt::make_pc_data(2);
    Bytes tlv = encode(&tlvt::pc_data_tbl.hdr, pc.data());
    const Mutation &m = GetParam();
    const Bytes word = be32(m.value);
    std::copy(word.begin(), word.end(), tlv.begin() + static_cast<std::ptrdiff_t>(m.offset));
    Bytes mem;
    const uint32_t len = static_cast<uint32_t>(tlv.size());
    // The 64 spare bytes leave space for a larger count than the two ports in the sample: a third
    // port would need 8 more bytes. Flag 1 is told no capacity, so the caller has to see to this.
    EXPECT_EQ(decode_into(&tlvt::pc_data_tbl.hdr, tlv, len, pc.size() + 64, &mem), m.expected);
    uint32_t full = 0, used = 0;
    // Bytes that do not decode are refused with their code, also when the
    // room is short.
    for (size_t cap : {pc.size() + 64, size_t{0}}) {
        // A room of 0 would give TLVU_ERR_NOSPACE for a valid encoding, as DecodeWithinItsRoom
        // shows. Here the fault in the bytes wins, so a caller is not sent off to find more memory
        // for input that can never decode.
        EXPECT_EQ(decode_within(&tlvt::pc_data_tbl.hdr, tlv, len, cap, &mem, &full, &used),
                  m.expected);
    }
    uint32_t size = 0;
    EXPECT_EQ(struct_size(&tlvt::pc_data_tbl.hdr, tlv, len, &size), m.expected);
    void *rec = nullptr;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), len, &tlvt::pc_data_tbl.hdr, 0),
              m.expected);
    EXPECT_EQ(rec, nullptr);
}

// The same for a table with a nested record (tag 9, at 0) and a fixed
// array of three records (tag 8, header at 59, elements at 67, 39 bytes
// each): every entry point gives the code of the first fault.
constexpr size_t kRosterArray = 59;
// The elements start after the 8-byte header at 59. The 59 itself is 8 + 39 for the lead member
// plus 12 for tag 1.
constexpr size_t kRosterElements = kRosterArray + 8;

class RosterMutation : public testing::TestWithParam<Mutation> {};

// The array's length should be 3 * 39 = 117. At 116 the field fits the input but not the table, so
// it is a length error. At 118 it reaches one byte past the input, the array being the last field,
// and that is reported as truncation. A counted array differs: its too-long length gives
// TLVU_ERR_COUNT.
INSTANTIATE_TEST_SUITE_P(
    Codes, RosterMutation,
    testing::Values(Mutation{"nested_element_tag", 8, 77, TLVU_ERR_TAG},
                    // The nested lead record (39 bytes) claiming one byte
                    // more: the next field's bytes would have to belong to
                    // it; one byte less: its last field runs past it.
                    Mutation{"nested_length_longer", 4, 40, TLVU_ERR_LENGTH},
                    Mutation{"nested_length_shorter", 4, 38, TLVU_ERR_LENGTH},
                    Mutation{"array_element_tag", kRosterElements + 39 + 12, 99, TLVU_ERR_TAG},
                    Mutation{"array_element_length", kRosterElements + 12 + 4, 2, TLVU_ERR_LENGTH},
                    Mutation{"array_length_shorter", kRosterArray + 4, 116, TLVU_ERR_LENGTH},
                    Mutation{"array_length_beyond_the_bytes", kRosterArray + 4, 118,
                             TLVU_ERR_TRUNCATED}),
    [](const auto &info) { return info.param.name; });

TEST_P(RosterMutation, IsRefusedWithItsCode)
{
    const tlvt::Roster r = tlvt::make_roster();
    const lagm_schema_hdr_t *t = &tlvt::roster_tbl.hdr;
    Bytes tlv = encode(t, &r);
    // Guards the offsets used by the mutations: 67 + 117 = 184. If the layout or the tables
    // change, this fails first, before words are written to the wrong places.
    ASSERT_EQ(tlv.size(), kRosterElements + 3 * 39);
    const Mutation &m = GetParam();
    const Bytes word = be32(m.value);
    std::copy(word.begin(), word.end(), tlv.begin() + static_cast<std::ptrdiff_t>(m.offset));
    const uint32_t len = static_cast<uint32_t>(tlv.size());
    Bytes mem;
    EXPECT_EQ(decode_into(t, tlv, len, sizeof r, &mem), m.expected);
    uint32_t full = 0, used = 0, size = 0;
    EXPECT_EQ(decode_within(t, tlv, len, sizeof r, &mem, &full, &used), m.expected);
    EXPECT_EQ(struct_size(t, tlv, len, &size), m.expected);
    void *rec = nullptr;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), len, t, 0), m.expected);
    EXPECT_EQ(rec, nullptr);
}

// Counts whose sizes do not fit in 32 bits are refused before any element
// is looked at, whatever bytes follow.
TEST(TlvuRefusal, OverflowingCounts)
{
    struct Case {
        const lagm_schema_hdr_t *tbl;
        Bytes tlv;
    };
    // For the first case 70000 * 65536 = 4587520000, above the 32-bit limit of 4294967296, while
    // its encoded size of 70000 * 9 = 630000 fits. The second count overflows at 184 encoded bytes
    // per roster. Neither input holds an element, so a decoder that looked for elements first
    // would report another code.
    const Case cases[] = {
        // 70000 elements of 64 KiB: the in-memory size overflows.
        {&tlvt::huge_list_tbl.hdr, cat({field(1, be32(70000)), be32(2), be32(70000 * 9)})},
        // 2^32 - 1 rosters: the encoding size overflows.
        {&tlvt::batch_tbl.hdr, cat({field(44, be32(1)), field(45, be32(0xffffffffu)), be32(46),
                                    be32(0)})},
    };
    for (const Case &c : cases) {
        uint32_t size = 0;
        EXPECT_EQ(struct_size(c.tbl, c.tlv, static_cast<uint32_t>(c.tlv.size()), &size),
                  TLVU_ERR_OVERFLOW);
        Bytes mem(64);
        void *p = mem.data();
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&p, c.tlv.data(),
                                                   static_cast<uint32_t>(c.tlv.size()), c.tbl, 1),
                  TLVU_ERR_OVERFLOW);
    }
    // The encoder sizes a record the same way.
    tlvt::HugeList huge{70000};
    // The size call has no error code to return, so 0 stands for failure. Only the count is read
    // from this record, as the struct has no elements behind it; the overflow must be found before
    // the first one is touched.
    EXPECT_EQ(tlvu_table_size(&tlvt::huge_list_tbl.hdr, &huge), 0u);
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, &tlvt::huge_list_tbl.hdr, &huge, 0,
                                               &written, 0),
              TLVU_ERR_OVERFLOW);
    EXPECT_EQ(buf, nullptr);
}

// A record with counted elements whose fixed part exceeds the size pass's
// stack scratch (1 KiB): sized and decoded the same way.
TEST(TlvuSize, LargeFixedPartBeforeCountedElements)
{
    // The count is at offset 0 and another covered byte at 1499, the last of the fixed part, so
    // both ends of it matter. Offset 1500 for the counted row equals the record size, as a counted
    // row must. The bytes between are uncovered and stay zero on both sides of the comparison.
    static const tlvt::Table<3> big = {
        {1500, "big_t", nullptr, 0},
        {tlvt::row(1, 4, 0, 1, 4), tlvt::row(3, 1, 1499, 1, 1),
         tlvt::row(2, sizeof(tlvt::PortData), 1500, 5, 0, &tlvt::port_data_tbl.hdr,
                   [](const void *rec) {
                       // The count is copied out rather than read through a cast pointer, since
                       // the callback gets an untyped address. The lambda captures nothing, which
                       // is what lets it convert to the plain function pointer in the row.
                       uint32_t n;
                       std::memcpy(&n, rec, sizeof n);
                       return n;
                   }),
         tlvt::end_row()}};
    Record rec{Bytes(1500 + 2 * sizeof(tlvt::PortData))};
    const uint32_t count = 2;
    std::memcpy(rec.data(), &count, sizeof count);
    rec.bytes[1499] = 0x77;
    for (uint32_t i = 0; i < count; ++i) {
        tlvt::PortData p{0x500u + i, 1, 0, 2, 0};
        std::memcpy(rec.data() + 1500 + i * sizeof p, &p, sizeof p);
    }
    const Bytes tlv = encode(&big.hdr, rec.data());
    // 12 for the count, 9 for the single byte at 1499, 8 for the array header and 39 for each
    // port: 107 bytes. The decoded record has 1500 + 16 = 1516.
    ASSERT_EQ(tlv.size(), 12u + 9u + 8u + 2 * 39u);
    uint32_t size = 0;
    ASSERT_EQ(struct_size(&big.hdr, tlv, static_cast<uint32_t>(tlv.size()), &size), 0u);
    EXPECT_EQ(size, rec.size());
    void *out = nullptr;
    ASSERT_EQ(tlvu_table_convert_tlv_to_struct(&out, tlv.data(), static_cast<uint32_t>(tlv.size()),
                                               &big.hdr, 0),
              0u);
    EXPECT_EQ(std::memcmp(out, rec.data(), rec.size()), 0);
    std::free(out);
}

TEST(TlvuRefusal, NullAndBadArguments)
{
    // Each call below has one bad argument and otherwise valid ones, so the code it returns can be
    // put down to that argument. The packed table encodes to 45 bytes, which fits the 64 of out.
    const lagm_schema_hdr_t *t = &tlvt::packed_tbl.hdr;
    tlvt::Packed p = tlvt::make_packed();
    Bytes tlv = encode(t, &p);
    const uint32_t n = static_cast<uint32_t>(tlv.size());
    uint8_t out[64];
    uint8_t *buf = out, *none = nullptr;
    uint32_t len = sizeof out, written = 0, size = 0;
    void *rec = &p, *null_rec = nullptr;

    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(nullptr, &len, t, &p, 0, &written, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, nullptr, t, &p, 0, &written, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, nullptr, &p, 0, &written, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, t, nullptr, 0, &written, 1), TLVU_ERR_NULL);
    // A valid pointer to a null buffer. Flag 1 needs the caller's memory and refuses it, whereas
    // flag 0 would take it as a request to allocate.
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&none, &len, t, &p, 0, &written, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, t, &p, 1, &written, 1), TLVU_ERR_ARG);
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, t, &p, 0, &written, 2), TLVU_ERR_ARG);
    // The number of bytes written is an optional output of the encoder. The full and used outputs
    // of the decode with a room are not optional, as the next group shows.
    EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, t, &p, 0, nullptr, 1), 0u);

    uint32_t full = 0, used = 0;
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(nullptr, 64, tlv.data(), n, t, &full, &used),
              TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(out, 64, nullptr, n, t, &full, &used),
              TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(out, 64, tlv.data(), n, nullptr, &full, &used),
              TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(out, 64, tlv.data(), n, t, nullptr, &used),
              TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(out, 64, tlv.data(), n, t, &full, nullptr),
              TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(nullptr, tlv.data(), n, t, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, nullptr, n, t, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, nullptr, 1), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&null_rec, tlv.data(), n, t, 1), TLVU_ERR_NULL);
    // Flag 0 decoding insists on a null pointer, so a caller's record is neither overwritten nor
    // lost by replacing its address. The encoder is different: its flag 0 accepts a caller's
    // buffer and fills it.
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, t, 0), TLVU_ERR_ARG);
    EXPECT_EQ(rec, &p);
    EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), n, t, 2), TLVU_ERR_ARG);

    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(nullptr, tlv.data(), n, t), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, nullptr, n, t), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, tlv.data(), n, nullptr), TLVU_ERR_NULL);
    EXPECT_EQ(tlvu_table_size(nullptr, &p), 0u);
    EXPECT_EQ(tlvu_table_size(t, nullptr), 0u);
}

// ---- Tables the engine refuses ------------------------------------------------

using tlvt::end_row;
using tlvt::row;

// Fills the callback slot of the counted rows below. Those tables are refused for their shape, so
// the number it returns plays no part in the result.
uint32_t count0(const void *) { return 0; }

constexpr tlvt::Table<1> ok_elem = {{4, "e", nullptr, 0}, {row(1, 4, 0, 1, 4), end_row()}};
// Valid by itself: a 4-byte record with a counted tail at offset 4. The faults below arise from
// where it is nested, since its length varies with the count and nothing can follow it at a fixed
// offset.
constexpr tlvt::Table<2> with_tail = {
    {4, "t", nullptr, 0}, {row(1, 4, 0, 1, 4), row(2, 4, 4, 5, 0, &ok_elem.hdr, count0), end_row()}};

// tree: a fault that only the tables the rows nest show.
struct BadTable {
    const char *name;
    tlvt::Table<3> t;
    bool tree = false;
};

// Each entry breaks one rule, named by its text. With offset_wraps, 0xfffffffe + 4 becomes 2 in 32
// bits, which would pass a careless test against 8. fixed_not_whole has a total of 6 for elements
// of 4. Rows that an entry leaves out are zero-filled and lie behind the terminating row, where a
// walk does not come. In the entries marked true the sizes agree row by row, and only the nested
// table shows the tail.
constexpr BadTable kBadTables[] = {
    {"no_rows", {{4, "x", nullptr, 0}, {end_row(), end_row(), end_row(), end_row()}}},
    {"zero_record_size", {{0, "x", nullptr, 0}, {row(1, 1, 0, 1, 1), end_row()}}},
    {"kind_6", {{4, "x", nullptr, 0}, {row(1, 4, 0, 6, 4), end_row()}}},
    {"zero_element", {{4, "x", nullptr, 0}, {row(1, 0, 0, 1, 0), end_row()}}},
    {"single_total_differs", {{8, "x", nullptr, 0}, {row(1, 4, 0, 1, 8), end_row()}}},
    {"outside_record", {{8, "x", nullptr, 0}, {row(1, 4, 6, 1, 4), end_row()}}},
    {"offset_wraps", {{8, "x", nullptr, 0}, {row(1, 4, 0xfffffffeu, 1, 4), end_row()}}},
    {"fixed_not_whole", {{8, "x", nullptr, 0}, {row(1, 4, 0, 3, 6), end_row()}}},
    {"fixed_empty", {{8, "x", nullptr, 0}, {row(1, 4, 0, 3, 0), end_row()}}},
    {"count_cb_on_single", {{4, "x", nullptr, 0}, {row(1, 4, 0, 1, 4, nullptr, count0), end_row()}}},
    {"nested_size_differs", {{8, "x", nullptr, 0}, {row(1, 8, 0, 0, 8, &ok_elem.hdr), end_row()}}},
    {"counted_without_cb", {{4, "x", nullptr, 0}, {row(2, 4, 4, 5, 0, &ok_elem.hdr), end_row()}}},
    {"counted_without_nested", {{4, "x", nullptr, 0}, {row(2, 4, 4, 5, 0, nullptr, count0), end_row()}}},
    {"counted_not_last",
     {{4, "x", nullptr, 0},
      {row(2, 4, 4, 5, 0, &ok_elem.hdr, count0), row(1, 4, 0, 1, 4), end_row()}}},
    {"counted_not_at_record_size",
     {{8, "x", nullptr, 0}, {row(1, 4, 0, 1, 4), row(2, 4, 4, 5, 0, &ok_elem.hdr, count0), end_row()}}},
    {"counted_total_nonzero",
     {{4, "x", nullptr, 0}, {row(2, 4, 4, 5, 4, &ok_elem.hdr, count0), end_row()}}},
    {"counted_elements_with_tail",
     {{4, "x", nullptr, 0}, {row(2, 4, 4, 5, 0, &with_tail.hdr, count0), end_row()}},
     true},
    {"fixed_array_elements_with_tail",
     {{8, "x", nullptr, 0}, {row(1, 4, 0, 3, 8, &with_tail.hdr), end_row()}},
     true},
    {"nested_tail_not_at_end",
     {{8, "x", nullptr, 0}, {row(1, 4, 0, 0, 4, &with_tail.hdr), row(2, 4, 4, 1, 4), end_row()}},
     true},
    {"two_tails",
     {{4, "x", nullptr, 0},
      {row(1, 4, 0, 0, 4, &with_tail.hdr), row(2, 4, 4, 5, 0, &ok_elem.hdr, count0), end_row()}},
     true},
};

TEST(TlvuTable, EveryEntryPointRefusesABrokenTable)
{
    uint8_t rec[16] = {};
    // One field of 12 bytes, passed below with a length of 8, that is, its header alone. The
    // broken table must be reported ahead of anything wrong with the bytes.
    const Bytes tlv = field(1, be32(0));
    for (const BadTable &b : kBadTables) {
        SCOPED_TRACE(b.name);
        const lagm_schema_hdr_t *t = &b.t.hdr;
        uint8_t out[64];
        uint8_t *buf = out;
        uint32_t len = sizeof out, written = 0, size = 0;
        void *p = rec;
        EXPECT_EQ(tlvu_table_convert_struct_to_tlv(&buf, &len, t, rec, 0, &written, 1), TLVU_ERR_TABLE);
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&p, tlv.data(), 8, t, 1), TLVU_ERR_TABLE);
        EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, tlv.data(), 8, t), TLVU_ERR_TABLE);
        // The size call signals a refused table by 0, as it does for null arguments and overflow;
        // tlvu_table_check is the one that tells the reason by code.
        EXPECT_EQ(tlvu_table_size(t, rec), 0u);
        EXPECT_EQ(tlvu_table_check(t), TLVU_ERR_TABLE);
        uint32_t full = 0, used = 0;
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct_within(rec, sizeof rec, tlv.data(), 8, t, &full,
                                                          &used),
                  TLVU_ERR_TABLE);
        tlvu_field_itr_t itr;
        EXPECT_EQ(tlvu_field_itr_init(&itr, tlv.data(), 8, t, 0, 0), TLVU_ERR_TABLE);
        EXPECT_EQ(tlvu_get_field(rec, 1, 0, out, &len, t), TLVU_ERR_TABLE);
    }
}

// The rules of one table's own rows, which the library checks at compile
// time over its constant tables, refuse exactly the broken tables whose
// fault those rows show: read as a constant expression reads a table (its
// row array) and as the engine reads one (from its header). The faults of
// the tree are the plan builder's alone; the test above shows the engine
// refusing them.
constexpr bool own_rules_refuse_own_faults()
{
    namespace format = lagm::schema_format;
    for (const BadTable &b : kBadTables) {
        // The rules must accept a table exactly when its fault is in the tree: an own fault has to
        // give false and a tree fault true, so any result other than b.tree ends the check. The
        // array form is used because a constant expression may not step from the header to the
        // rows behind it.
        if (format::rows_follow_rules(b.t.hdr, format::TableRows(b.t.rows)) != b.tree) return false;
    }
    // A row array with no terminating row in it.
    constexpr tlvt::Table<1> unended = {{8, "x", nullptr, 0}, {row(1, 4, 0, 1, 4), row(2, 4, 4, 1, 4)}};
    // The unended table fills both row slots with fields, so the search for a terminating row must
    // stop at the array's end. The last term shows that the rules can also say yes, to a table
    // with a counted tail.
    return !format::rows_follow_rules(unended.hdr, format::TableRows(unended.rows)) &&
           format::rows_follow_rules(with_tail.hdr, format::TableRows(with_tail.rows));
}
static_assert(own_rules_refuse_own_faults());

TEST(TlvuTable, TheRulesOfOneTableAgreeWithTheEngine)
{
    namespace format = lagm::schema_format;
    for (const BadTable &b : kBadTables) {
        SCOPED_TRACE(b.name);
        const lagm_schema_hdr_t *t = &b.t.hdr;
        // Reading from the header means walking until the terminating row, with no array bound to
        // help. The next line compares the row counts to show that both ways of reading stop at
        // the same place.
        EXPECT_EQ(format::rows_follow_rules(*t, format::TableRows::of(t)), b.tree);
        EXPECT_EQ(format::TableRows::of(t).count(), format::TableRows(b.t.rows).count());
    }
    for (const Sample &s : tlvt::samples()) {
        EXPECT_TRUE(format::rows_follow_rules(*s.tbl, format::TableRows::of(s.tbl))) << s.name;
    }
}

// A caller's table is planned at each call from what it holds then: a
// change between two calls is seen by the next one, also while an index of
// other tables is set.
TEST(TlvuTable, ATableChangedBetweenTwoCallsIsSeenByTheNextCall)
{
    // A writable copy at an address of its own, so the edits below leave the shared constant table
    // alone.
    auto *copy = new tlvt::Table<17>(tlvt::pc_data_tbl);
    const lagm_schema_hdr_t *t = &copy->hdr;
    const Record pc = tlvt::make_pc_data(3);
    const Bytes tlv = encode(&tlvt::pc_data_tbl.hdr, pc.data());
    const auto len = static_cast<uint32_t>(tlv.size());
    // The first round runs with the index set and the second without, because the index is cleared
    // at the end of each round. Clearing it again when none is set also succeeds.
    ASSERT_EQ(tlvu_plan_index_set(tlvt::plan_index()), 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Bytes mem;
        ASSERT_EQ(decode_into(t, tlv, len, pc.size(), &mem), 0u);
        EXPECT_EQ(Bytes(mem.begin(), mem.begin() + pc.size()), pc.bytes);
        uint32_t size = 0;
        EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, tlv.data(), len, t), 0u);
        EXPECT_EQ(size, pc.size());
        EXPECT_EQ(encode(t, pc.data()), tlv);

        // One more on the first tag makes the old bytes foreign to the table. The decoders then
        // answer with a tag error, while the size of the encoding stays the same, since a tag does
        // not change any length.
        copy->rows[0].tag += 1;
        EXPECT_EQ(decode_into(t, tlv, len, pc.size(), &mem), TLVU_ERR_TAG);
        EXPECT_EQ(tlvu_table_get_struct_size_from_tlv(&size, tlv.data(), len, t), TLVU_ERR_TAG);
        void *rec = nullptr;
        EXPECT_EQ(tlvu_table_convert_tlv_to_struct(&rec, tlv.data(), len, t, 0), TLVU_ERR_TAG);
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(tlvu_table_size(t, pc.data()), len); // same sizes, other tag
        copy->rows[0].tag -= 1;

        // Now the table itself is invalid, and the code changes from a tag error to a table error
        // in the next call. Each change is taken back before the round ends so that the second
        // round starts from the good table.
        copy->rows[1].kind = 7; // now broken
        EXPECT_EQ(decode_into(t, tlv, len, pc.size(), &mem), TLVU_ERR_TABLE);
        EXPECT_EQ(tlvu_table_size(t, pc.data()), 0u);
        copy->rows[1].kind = 1;
        ASSERT_EQ(tlvu_plan_index_set(nullptr), 0u);
    }
    delete copy;
}

// The compile-time plans of an index give exactly what plans made at the
// call give: bytes, sizes, records and the code of every cut.
TEST(TlvuPlans, IndexedPlansAgreeWithPlansOfTheCall)
{
    struct Outcome {
        Bytes tlv;
        uint32_t size_rc, size, decode_rc;
        Bytes mem;
        std::vector<uint32_t> cut_codes;
        std::vector<Bytes> flipped_mems; // of changed bytes that decode
    };
    // Collects three codes per byte position: the size query on the bytes cut there, then both
    // decoders on the whole length with that byte changed. At position 0 the size query gets
    // length 0 and so runs unbounded, which is a case of its own.
    auto run = [](Sample &s) {
        Outcome o{encode(s.tbl, s.rec.data()), 0, 0, 0, {}, {}, {}};
        const auto len = static_cast<uint32_t>(o.tlv.size());
        o.size_rc = struct_size(s.tbl, o.tlv, 0, &o.size);
        o.decode_rc = decode_into(s.tbl, o.tlv, len, s.rec.size(), &o.mem);
        for (uint32_t cut = 0; cut < len; ++cut) {
            Bytes flipped = o.tlv;
            // XOR with a non-zero value changes the byte whatever it was, so no position is tested
            // with the original bytes by chance.
            flipped[cut] ^= 0x5a;
            uint32_t size = 0, full = 0, used = 0;
            Bytes mem;
            o.cut_codes.push_back(struct_size(s.tbl, o.tlv, cut, &size));
            const uint32_t rc = decode_into(s.tbl, flipped, len, s.rec.size(), &mem);
            o.cut_codes.push_back(rc);
            // A changed value byte can still decode, to another record. Its memory is kept
            // together with the guard bytes, so both kinds of plan must agree on the contents and
            // not just on the code.
            if (rc == 0) o.flipped_mems.push_back(mem);
            o.cut_codes.push_back(decode_within(s.tbl, flipped, len, s.rec.size(), &mem, &full, &used));
        }
        return o;
    };
    for (Sample &s : tlvt::samples()) {
        SCOPED_TRACE(s.name);
        // Taken while no index is set. The index is then set for the second run only and cleared
        // before the comparisons, so that each sample starts from the same state.
        const Outcome planned_at_call = run(s);
        ASSERT_EQ(tlvu_plan_index_set(tlvt::plan_index()), 0u);
        const Outcome indexed = run(s);
        ASSERT_EQ(tlvu_plan_index_set(nullptr), 0u);
        // Equality alone would also hold if both runs failed in the same way; these two checks
        // make sure there was a real encoding and a real decode to compare.
        EXPECT_FALSE(indexed.tlv.empty());
        EXPECT_EQ(indexed.decode_rc, 0u);
        EXPECT_EQ(indexed.tlv, planned_at_call.tlv);
        EXPECT_EQ(indexed.size_rc, planned_at_call.size_rc);
        EXPECT_EQ(indexed.size, planned_at_call.size);
        EXPECT_EQ(indexed.decode_rc, planned_at_call.decode_rc);
        EXPECT_EQ(indexed.mem, planned_at_call.mem);
        EXPECT_EQ(indexed.cut_codes, planned_at_call.cut_codes);
        EXPECT_EQ(indexed.flipped_mems, planned_at_call.flipped_mems);
    }
}

TEST(TlvuPlans, OneIndexAtATime)
{
    static const tlvu_plan_index_t wrong_version = {0, 0, nullptr};
    // Same contents as the real index but another address. It is refused while the first is set,
    // so an index is known by its address, not by what it holds.
    static const tlvu_plan_index_t other = *tlvt::plan_index();
    EXPECT_EQ(tlvu_plan_index_set(&wrong_version), TLVU_ERR_ARG);
    ASSERT_EQ(tlvu_plan_index_set(tlvt::plan_index()), 0u);
    // Setting the index that is already set is accepted and changes nothing. To move to another
    // one the caller clears with null first, as the following lines do.
    EXPECT_EQ(tlvu_plan_index_set(tlvt::plan_index()), 0u);
    EXPECT_EQ(tlvu_plan_index_set(&other), TLVU_ERR_ARG);
    EXPECT_EQ(tlvu_plan_index_set(nullptr), 0u);
    EXPECT_EQ(tlvu_plan_index_set(&other), 0u);
    EXPECT_EQ(tlvu_plan_index_set(nullptr), 0u);
}

TEST(TlvuTable, NestingDepthIsBounded)
{
    // A table that nests itself would recurse without end.
    static tlvt::Table<1> self = {{4, "self", nullptr, 0}, {row(1, 4, 0, 0, 4), end_row()}};
    // The link is made at run time because the table has to exist before its address can be put in
    // its row. Element size and record size are both 4, so the row obeys the size rules and only
    // the limit on depth can refuse it.
    self.rows[0].nested = &self.hdr;
    uint8_t rec[4] = {};
    EXPECT_EQ(tlvu_table_size(&self.hdr, rec), 0u);
    EXPECT_EQ(tlvu_table_check(&self.hdr), TLVU_ERR_TABLE);
}

// A tree in which every level nests the next one in eight rows: each
// distinct table is checked once, so a check costs the rows of its nine
// tables rather than 8^9 walks. A tenth level is one too deep.
TEST(TlvuTable, ATreeIsCheckedOncePerDistinctTable)
{
    constexpr uint32_t kLevels = 10;
    // Sized in full at the start, since rows keep pointers to headers in this vector and a later
    // growth would move them.
    std::vector<tlvt::Table<8>> level(kLevels);
    uint32_t size = 1;
    // Built from the leaf upwards, as a row needs the size of the level below it. The leaf has 8
    // bytes and each level above eight times as many, so level 0 has 8^10 = 1073741824, still
    // within 32 bits.
    for (uint32_t i = kLevels; i-- > 0;) {
        tlvt::Table<8> &t = level[i];
        const bool leaf = i == kLevels - 1;
        t.hdr = {leaf ? 8u : 8 * size, "level", nullptr, 0};
        for (uint32_t k = 0; k < 8; ++k) {
            t.rows[k] = leaf ? row(k + 1, 1, k, 1, 1)
                             : row(k + 1, size, k * size, 0, size, &level[i + 1].hdr);
        }
        t.rows[8] = end_row();
        size = t.hdr.rec_size;
    }
    const Bytes bad = field(99, be32(0));
    // Level 1 is the root of nine tables, 72 field rows in all. The thousand rounds turn a cost
    // per path into a plain hang, with 8^9 = 134217728 paths for a single check. The input holds
    // just a header with tag 99, so the time goes into the table and not into the bytes.
    for (int call = 0; call < 1000; ++call) {
        ASSERT_EQ(tlvu_table_check(&level[1].hdr), 0u);
        uint32_t got = 0;
        ASSERT_EQ(tlvu_table_get_struct_size_from_tlv(&got, bad.data(), 8, &level[1].hdr),
                  TLVU_ERR_TAG);
    }
    EXPECT_EQ(tlvu_table_check(&level[0].hdr), TLVU_ERR_TABLE);
    tlvu_field_itr_t itr;
    EXPECT_EQ(tlvu_field_itr_init(&itr, bad.data(), 8, &level[0].hdr, 0, 0), TLVU_ERR_TABLE);
    // The iterator starts on bytes that the size query refuses for their tag: initialising it
    // judges the table, and a wrong field is not reported at this point.
    EXPECT_EQ(tlvu_field_itr_init(&itr, bad.data(), 8, &level[1].hdr, 0, 0), 0u);
}

// A caller's tree is planned on the stack: at most 256 field rows in its
// distinct tables together.
TEST(TlvuTable, ACallersTreeHasAtMost256Rows)
{
    static tlvt::Table<200> outer;
    static tlvt::Table<57> inner;
    // Rebuilds the same two static tables on each call, so a result holds only until the next
    // call. The outer table has 199 one-byte fields and one row that nests the inner table; 199 +
    // 1 + 56 gives 256 field rows, and 57 gives one too many. The terminating rows are not
    // counted.
    auto shape = [](uint32_t inner_rows) {
        inner.hdr = {inner_rows, "inner", nullptr, 0};
        for (uint32_t k = 0; k < inner_rows; ++k) inner.rows[k] = row(k + 1, 1, k, 1, 1);
        inner.rows[inner_rows] = end_row();
        outer.hdr = {199 + inner_rows, "outer", nullptr, 0};
        for (uint32_t k = 0; k < 199; ++k) outer.rows[k] = row(k + 1, 1, k, 1, 1);
        outer.rows[199] = row(500, inner_rows, 199, 0, inner_rows, &inner.hdr);
        outer.rows[200] = end_row();
        return &outer.hdr;
    };
    EXPECT_EQ(tlvu_table_check(shape(56)), 0u);
    EXPECT_EQ(tlvu_table_check(shape(57)), TLVU_ERR_TABLE);
    uint8_t rec[256] = {};
    EXPECT_EQ(tlvu_table_size(shape(57), rec), 0u);
    // Each of the 256 field rows has an 8-byte header, the nesting row included, and the one-byte
    // fields add 199 + 56 value bytes: 2048 + 255 = 2303.
    EXPECT_EQ(tlvu_table_size(shape(56), rec), 256u * 8 + 199 + 56);
}

TEST(TlvuTable, StrictCheckAcceptsTheTestTablesAndFindsAuthoringFaults)
{
    for (const Sample &s : tlvt::samples()) EXPECT_EQ(tlvu_table_check(s.tbl), 0u) << s.name;
    EXPECT_EQ(tlvu_table_check(&tlvt::huge_list_tbl.hdr), 0u);
    EXPECT_EQ(tlvu_table_check(nullptr), TLVU_ERR_NULL);

    // The second field covers bytes 2 to 5 and so shares two bytes with the first, which covers 0
    // to 3. The strict check refuses this, but encoding such a table is well defined: two fields
    // of 12 bytes, the 24 expected below.
    tlvt::Table<2> overlap = {{8, "o", nullptr, 0}, {row(1, 4, 0, 1, 4), row(2, 4, 2, 1, 4), end_row()}};
    EXPECT_EQ(tlvu_table_check(&overlap.hdr), TLVU_ERR_TABLE);
    uint8_t rec[8] = {};
    EXPECT_EQ(tlvu_table_size(&overlap.hdr, rec), 24u); // the calls themselves accept it

    tlvt::Table<1> reserved = {{4, "r", nullptr, 0}, {row(1, 4, 0, 1, 4), end_row()}};
    EXPECT_EQ(tlvu_table_check(&reserved.hdr), 0u);
    // One reserved slot at a time is changed and put back before the next, so that each refusal
    // has a single cause: a padding byte of a field row, then a filler word of the terminating
    // row, then the zero word of the header.
    reserved.rows[0].zero1[1] = 1;
    EXPECT_EQ(tlvu_table_check(&reserved.hdr), TLVU_ERR_TABLE);
    reserved.rows[0].zero1[1] = 0;
    reserved.rows[1].all_ones = 0;
    EXPECT_EQ(tlvu_table_check(&reserved.hdr), TLVU_ERR_TABLE);
    reserved.rows[1].all_ones = 0xffffffffu;
    reserved.hdr.zero = 1;
    EXPECT_EQ(tlvu_table_check(&reserved.hdr), TLVU_ERR_TABLE);
}

} // namespace
