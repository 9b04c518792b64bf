// Test-local records and schema tables covering every shape the engine
// supports: values of width 1, 2, 4, 6 and 8, fixed arrays of values and of
// records, nested records, counted arrays with u16 and u32 count fields at
// various places, rows out of offset order, two rows with one tag, a
// byte-packed record and default-init callbacks. Shared by the tests, the
// fuzz targets and the benchmark.
#ifndef LAGM_TESTS_TLV_TEST_TABLES_H
#define LAGM_TESTS_TLV_TEST_TABLES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lagm_schema_table.h"
#include "tlvu.h"

namespace tlvt {

// A table of N field rows, laid out like <rec>_tbl_t.
template <size_t N>
struct Table {
    lagm_schema_hdr_t hdr;
    lagm_schema_row_t rows[N + 1];
};

constexpr lagm_schema_row_t row(uint32_t tag, uint32_t elem, uint32_t offset, uint32_t kind,
                                uint32_t total, const lagm_schema_hdr_t *nested = nullptr,
                                lagm_count_cb_t cb = nullptr)
{
    return {tag, elem, offset, kind, {0, 0, 0}, cb, 0, total, 0xffffffffu, nested};
}

constexpr lagm_schema_row_t end_row()
{
    return {LAGM_SCHEMA_END_TAG, 0xffffffffu, 0xffffffffu, 0, {0, 0, 0}, nullptr,
            0xffffffffu, 0xffffffffu, 0xffffffffu, nullptr};
}

// Every width; rows out of offset order; two rows with tag 7; a fixed
// array of u16 (kind 2) and of u32 (kind 3); bytes 1 and 14-15 uncovered.
struct Widths {
    uint8_t b;       // 0   tag 1
    uint8_t gap1;    // 1   uncovered
    uint16_t h;      // 2   tag 2
    uint32_t w;      // 4   tag 3
    uint8_t mac[6];  // 8   tag 4, one 6-byte value
    uint16_t gap2;   // 14  uncovered
    uint64_t q;      // 16  tag 5
    uint32_t dup_a;  // 24  tag 7, first
    uint32_t dup_b;  // 28  tag 7, second
    uint16_t h4[4];  // 32  tag 6
    uint32_t w2[2];  // 40  tag 8
};
static_assert(sizeof(Widths) == 48);

// Byte-packed: 32-bit fields at odd offsets.
struct __attribute__((packed)) Packed {
    uint8_t a;       // 0  tag 11 (kind 0)
    uint32_t b;      // 1  tag 12
    uint16_t h2[2];  // 5  tag 13 (fixed, kind 3)
    uint32_t c;      // 9  tag 14
};
static_assert(sizeof(Packed) == 13);

// A port-channel entry and its ports: 16 single fields, then a counted
// array of 8-byte port records counted by the u16 at offset 60.
struct PortData {
    uint32_t if_index;  // 0 tag 8
    uint8_t state;      // 4 tag 44
    uint8_t membership; // 5 tag 45
    uint8_t rbh;        // 6 tag 46
    uint8_t gap;        // 7 uncovered
};
static_assert(sizeof(PortData) == 8);

struct PcData {
    uint32_t w0;         // 0  tag 28
    uint16_t ptn_id;     // 4  tag 29
    uint16_t gap1;       // 6  uncovered
    uint32_t w[12];      // 8..52: tags 5, 26, 30..39
    uint32_t minlink;    // 56 tag 57
    uint16_t num_ports;  // 60 tag 3: count of tag 6
    uint16_t gap2;       // 62 uncovered
    // 64: tag 6, num_ports PortData records
};
static_assert(sizeof(PcData) == 64);

// Port state with a default-init callback that sets the uncovered byte 5.
struct PortState {
    uint32_t id;      // 0 tag 26
    uint8_t state;    // 4 tag 27
    uint8_t mark;     // 5 uncovered, set by the default-init callback
    uint8_t gap[2];
};
static_assert(sizeof(PortState) == 8);
inline constexpr uint8_t kPortStateMark = 0xa5;
inline constexpr uint8_t kChannelMark = 0x5a;

// Counted by the u32 at offset 24, a row listed after rows at lower
// offsets; every row of an even kind; default-init sets uncovered byte 1.
struct __attribute__((packed, aligned(4))) ChannelInfo {
    uint8_t kind;        // 0  tag 31
    uint8_t mark;        // 1  uncovered, set by the default-init callback
    uint8_t gap[2];
    uint32_t a;          // 4  tag 32
    uint32_t b;          // 8  tag 33
    uint8_t c;           // 12 tag 34
    uint8_t d;           // 13 tag 35
    uint16_t e;          // 14 tag 36
    uint64_t f;          // 16 tag 37
    uint32_t num_states; // 24 tag 30: count of tag 40
    uint32_t g;          // 28 tag 38
    uint32_t h;          // 32 tag 39
    // 36: tag 40, num_states PortState records
};
static_assert(sizeof(ChannelInfo) == 36);

// A nested record whose counted array ends its parent: the states follow
// the parent's 40 fixed bytes.
struct LcSet {
    uint32_t id;       // 0 tag 41
    ChannelInfo info;  // 4 tag 42 (36 bytes, ends at 40)
};
static_assert(sizeof(LcSet) == 40);

// Fixed array of records and a nested single record, rows out of order.
struct __attribute__((packed)) Member {
    uint32_t if_index; // 0 tag 1
    uint8_t state;     // 4 tag 2
    uint8_t membership;// 5 tag 3
    uint8_t rbh;       // 6 tag 4
};
static_assert(sizeof(Member) == 7);

struct __attribute__((packed)) Roster {
    uint32_t id;       // 0  tag 1
    Member m[3];       // 4  tag 8 (fixed array of records)
    Member lead;       // 25 tag 9 (listed first)
};
static_assert(sizeof(Roster) == 32);

// Counted by the second u32; elements that nest records two levels deep.
struct Batch {
    uint32_t id;       // 0 tag 44
    uint32_t count;    // 4 tag 45
    // 8: tag 46, count Roster records
};
static_assert(sizeof(Batch) == 8);

// Counted by a u16 (bytes 2-3 uncovered); elements that hold a fixed
// array of u16 and a 6-byte value.
struct Entry {
    uint32_t id;      // 0  tag 18
    uint16_t h3[3];   // 4  tag 19 (fixed, kind 3)
    uint8_t raw6[6];  // 10 tag 20
};
static_assert(sizeof(Entry) == 16);

struct EntryList {
    uint16_t count;   // 0 tag 1: count of tag 2
    uint16_t gap;     // 2 uncovered
    // 4: tag 2, count Entry records
};
static_assert(sizeof(EntryList) == 4);

// Counted elements of 64 KiB each: a count of 70000 overflows 32 bits.
struct HugeList {
    uint32_t count; // 0 tag 1
};

extern const Table<9> widths_tbl;
extern const Table<4> packed_tbl;
extern const Table<4> port_data_tbl;
extern const Table<17> pc_data_tbl;
extern const Table<2> port_state_tbl;
extern const Table<11> channel_info_tbl;
extern const Table<2> lc_set_tbl;
extern const Table<4> member_tbl;
extern const Table<3> roster_tbl;
extern const Table<3> batch_tbl;
extern const Table<3> entry_tbl;
extern const Table<2> entry_list_tbl;
extern const Table<1> big_elem_tbl;
extern const Table<2> huge_list_tbl;

inline constexpr uint32_t kBigElemSize = 65536;

// A record in memory with its counted elements: an owned, zeroed buffer.
struct Record {
    std::vector<uint8_t> bytes;
    uint8_t *data() { return bytes.data(); }
    const uint8_t *data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
    template <typename T>
    T *at(size_t offset = 0) { return reinterpret_cast<T *>(bytes.data() + offset); }
};

// Records filled with distinct, recognisable values.
Widths make_widths();
Packed make_packed();
Record make_pc_data(uint16_t ports);
Record make_channel_info(uint32_t states);
Record make_lc_set(uint32_t states);
Roster make_roster();
Record make_batch(uint32_t items);
Record make_entry_list(uint16_t entries);

// Compile-time plans of every table above, for tlvu_plan_index_set, with
// the code compiled from them (one pool, its table i the plan's Sub i).
const tlvu_plan_index_t *plan_index();

// Whether t has code of its own in that pool (tlvu_compiled.h).
bool has_code(const lagm_schema_hdr_t *t);

// The record's encoding (flag 1 into an exact buffer); empty on failure.
std::vector<uint8_t> encode(const lagm_schema_hdr_t *tbl, const void *rec);

// One named table with a sample record, for loops over every shape.
struct Sample {
    const char *name;
    const lagm_schema_hdr_t *tbl;
    Record rec;
};
std::vector<Sample> samples();

} // namespace tlvt

#endif
