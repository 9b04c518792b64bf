#include "test_tables.h"

#include <cstring>
#include <iterator>

#include "tlvu.h"
#include "tlvu_compiled.h"
#include "tlvu_plan_build.h"

namespace tlvt {
namespace {

uint32_t u16_at(const void *rec, size_t off)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(rec) + off, sizeof v);
    return v;
}

uint32_t u32_at(const void *rec, size_t off)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(rec) + off, sizeof v);
    return v;
}

uint32_t count_u16_at60(const void *rec) { return u16_at(rec, 60); }
uint32_t count_u32_at24(const void *rec) { return u32_at(rec, 24); }
uint32_t count_u32_at4(const void *rec) { return u32_at(rec, 4); }
uint32_t count_u32_at0(const void *rec) { return u32_at(rec, 0); }
uint32_t count_u16_at0(const void *rec) { return u16_at(rec, 0); }

int port_state_init(void *rec)
{
    static_cast<uint8_t *>(rec)[offsetof(PortState, mark)] = kPortStateMark;
    static_cast<uint8_t *>(rec)[offsetof(PortState, state)] = 2;
    return 0;
}

int channel_info_init(void *rec)
{
    static_cast<uint8_t *>(rec)[offsetof(ChannelInfo, mark)] = kChannelMark;
    return 0;
}

int no_defaults(void *) { return 0; }

template <typename T>
void put(Record &r, size_t off, const T &v)
{
    std::memcpy(r.data() + off, &v, sizeof v);
}

} // namespace

constexpr Table<9> widths_tbl = {
    {sizeof(Widths), "widths_t", nullptr, 0},
    {row(5, 8, 16, 1, 8), row(1, 1, 0, 0, 1), row(2, 2, 2, 1, 2), row(3, 4, 4, 0, 4),
     row(4, 6, 8, 1, 6), row(7, 4, 24, 1, 4), row(7, 4, 28, 1, 4), row(6, 2, 32, 2, 8),
     row(8, 4, 40, 3, 8), end_row()}};

constexpr Table<4> packed_tbl = {
    {sizeof(Packed), "packed_t", nullptr, 0},
    {row(11, 1, 0, 0, 1), row(12, 4, 1, 1, 4), row(13, 2, 5, 3, 4), row(14, 4, 9, 1, 4),
     end_row()}};

constexpr Table<4> port_data_tbl = {
    {sizeof(PortData), "port_data_t", nullptr, 0},
    {row(8, 4, 0, 1, 4), row(44, 1, 4, 1, 1), row(45, 1, 5, 1, 1), row(46, 1, 6, 1, 1),
     end_row()}};

constexpr Table<17> pc_data_tbl = {
    {sizeof(PcData), "pc_data_t", nullptr, 0},
    {row(28, 4, 0, 1, 4), row(29, 2, 4, 1, 2), row(5, 4, 8, 1, 4), row(26, 4, 12, 1, 4),
     row(30, 4, 16, 1, 4), row(31, 4, 20, 1, 4), row(32, 4, 24, 1, 4), row(33, 4, 28, 1, 4),
     row(34, 4, 32, 1, 4), row(35, 4, 36, 1, 4), row(36, 4, 40, 1, 4), row(37, 4, 44, 1, 4),
     row(38, 4, 48, 1, 4), row(39, 4, 52, 1, 4), row(57, 4, 56, 1, 4), row(3, 2, 60, 1, 2),
     row(6, sizeof(PortData), 64, 5, 0, &port_data_tbl.hdr, count_u16_at60), end_row()}};

constexpr Table<2> port_state_tbl = {
    {sizeof(PortState), "port_state_t", port_state_init, 0},
    {row(26, 4, 0, 0, 4), row(27, 1, 4, 0, 1), end_row()}};

constexpr Table<11> channel_info_tbl = {
    {sizeof(ChannelInfo), "channel_info_t", channel_info_init, 0},
    {row(31, 1, 0, 0, 1), row(32, 4, 4, 0, 4), row(33, 4, 8, 0, 4), row(34, 1, 12, 0, 1),
     row(35, 1, 13, 0, 1), row(36, 2, 14, 0, 2), row(37, 8, 16, 0, 8), row(30, 4, 24, 0, 4),
     row(38, 4, 28, 0, 4), row(39, 4, 32, 0, 4),
     row(40, sizeof(PortState), 36, 4, 0, &port_state_tbl.hdr, count_u32_at24), end_row()}};

constexpr Table<2> lc_set_tbl = {
    {sizeof(LcSet), "lc_set_t", no_defaults, 0},
    {row(41, 4, 0, 0, 4), row(42, sizeof(ChannelInfo), 4, 0, sizeof(ChannelInfo),
                              &channel_info_tbl.hdr),
     end_row()}};

constexpr Table<4> member_tbl = {
    {sizeof(Member), "member_t", nullptr, 0},
    {row(1, 4, 0, 1, 4), row(2, 1, 4, 1, 1), row(3, 1, 5, 1, 1), row(4, 1, 6, 1, 1),
     end_row()}};

constexpr Table<3> roster_tbl = {
    {sizeof(Roster), "roster_t", nullptr, 0},
    {row(9, sizeof(Member), 25, 0, sizeof(Member), &member_tbl.hdr), row(1, 4, 0, 1, 4),
     row(8, sizeof(Member), 4, 3, 3 * sizeof(Member), &member_tbl.hdr), end_row()}};

constexpr Table<3> batch_tbl = {
    {sizeof(Batch), "batch_t", nullptr, 0},
    {row(44, 4, 0, 1, 4), row(45, 4, 4, 1, 4),
     row(46, sizeof(Roster), 8, 5, 0, &roster_tbl.hdr, count_u32_at4), end_row()}};

constexpr Table<3> entry_tbl = {
    {sizeof(Entry), "entry_t", nullptr, 0},
    {row(18, 4, 0, 1, 4), row(19, 2, 4, 3, 6), row(20, 6, 10, 1, 6), end_row()}};

constexpr Table<2> entry_list_tbl = {
    {sizeof(EntryList), "entry_list_t", nullptr, 0},
    {row(1, 2, 0, 1, 2), row(2, sizeof(Entry), 4, 5, 0, &entry_tbl.hdr, count_u16_at0),
     end_row()}};

constexpr Table<1> big_elem_tbl = {{kBigElemSize, "big_elem_t", nullptr, 0},
                               {row(1, 1, 0, 1, 1), end_row()}};

constexpr Table<2> huge_list_tbl = {
    {sizeof(HugeList), "huge_list_t", nullptr, 0},
    {row(1, 4, 0, 1, 4), row(2, kBigElemSize, 4, 5, 0, &big_elem_tbl.hdr, count_u32_at0),
     end_row()}};

namespace {

// Plans of every test table made at compile time, as the library makes
// those of its own tables.
constexpr tlvu::plan::Listed kListed[] = {
    tlvu::plan::listed(&widths_tbl.hdr, widths_tbl.rows),
    tlvu::plan::listed(&packed_tbl.hdr, packed_tbl.rows),
    tlvu::plan::listed(&port_data_tbl.hdr, port_data_tbl.rows),
    tlvu::plan::listed(&pc_data_tbl.hdr, pc_data_tbl.rows),
    tlvu::plan::listed(&port_state_tbl.hdr, port_state_tbl.rows),
    tlvu::plan::listed(&channel_info_tbl.hdr, channel_info_tbl.rows),
    tlvu::plan::listed(&lc_set_tbl.hdr, lc_set_tbl.rows),
    tlvu::plan::listed(&member_tbl.hdr, member_tbl.rows),
    tlvu::plan::listed(&roster_tbl.hdr, roster_tbl.rows),
    tlvu::plan::listed(&batch_tbl.hdr, batch_tbl.rows),
    tlvu::plan::listed(&entry_tbl.hdr, entry_tbl.rows),
    tlvu::plan::listed(&entry_list_tbl.hdr, entry_list_tbl.rows),
    tlvu::plan::listed(&big_elem_tbl.hdr, big_elem_tbl.rows),
    tlvu::plan::listed(&huge_list_tbl.hdr, huge_list_tbl.rows)};
constexpr auto kPlans = tlvu::plan::make_pool_data<kListed>();
constexpr const lagm_schema_hdr_t *kPlanTables[] = {&widths_tbl.hdr, &packed_tbl.hdr, &port_data_tbl.hdr, &pc_data_tbl.hdr, &port_state_tbl.hdr, &channel_info_tbl.hdr, &lc_set_tbl.hdr, &member_tbl.hdr, &roster_tbl.hdr, &batch_tbl.hdr, &entry_tbl.hdr, &entry_list_tbl.hdr, &big_elem_tbl.hdr, &huge_list_tbl.hdr};
using Code = tlvu::compiled::Family<kListed, kPlans>;
constexpr tlvu::plan::Pool kPool = {{kPlans.subs, kPlans.ops, kPlans.order, kPlanTables},
                                    std::size(kPlanTables), &Code::decode, &Code::encode};
constexpr const tlvu::plan::Pool *kPools[] = {&kPool};
constexpr tlvu_plan_index_t kIndex = {tlvu::plan::kIndexVersion, 1, kPools};

} // namespace

const tlvu_plan_index_t *plan_index() { return &kIndex; }

bool has_code(const lagm_schema_hdr_t *t)
{
    for (uint32_t i = 0; i < std::size(kPlanTables); ++i) {
        if (kPlanTables[i] == t) return Code::compiled(i);
    }
    return false;
}

std::vector<uint8_t> encode(const lagm_schema_hdr_t *tbl, const void *rec)
{
    std::vector<uint8_t> out(tlvu_table_size(tbl, rec));
    uint8_t *cursor = out.data();
    uint32_t room = static_cast<uint32_t>(out.size()), written = 0;
    if (out.empty() ||
        tlvu_table_convert_struct_to_tlv(&cursor, &room, tbl, rec, 0, &written, 1) != 0 ||
        written != out.size())
        out.clear();
    return out;
}

Widths make_widths()
{
    Widths w{};
    w.b = 0x11;
    w.h = 0x2233;
    w.w = 0x44556677;
    for (uint8_t i = 0; i < 6; ++i) w.mac[i] = static_cast<uint8_t>(0xa0 + i);
    w.q = 0x8899aabbccddeeffull;
    w.dup_a = 0x01020304;
    w.dup_b = 0x05060708;
    for (uint16_t i = 0; i < 4; ++i) w.h4[i] = static_cast<uint16_t>(0x1001 + i);
    w.w2[0] = 0x20000001;
    w.w2[1] = 0x20000002;
    return w;
}

Packed make_packed()
{
    Packed p{};
    p.a = 0x7e;
    p.b = 0x01020304;
    p.h2[0] = 0x0506;
    p.h2[1] = 0x0708;
    p.c = 0x090a0b0c;
    return p;
}

Record make_pc_data(uint16_t ports)
{
    Record r{std::vector<uint8_t>(sizeof(PcData) + ports * sizeof(PortData))};
    PcData *pc = r.at<PcData>();
    pc->w0 = 0x1c;
    pc->ptn_id = 0x0102;
    for (uint32_t i = 0; i < 12; ++i) pc->w[i] = 0x100 + i;
    pc->minlink = 0x39;
    pc->num_ports = ports;
    for (uint16_t i = 0; i < ports; ++i) {
        PortData p{0x1000u + i, 1, 2, static_cast<uint8_t>(i), 0};
        put(r, sizeof(PcData) + i * sizeof(PortData), p);
    }
    return r;
}

// States carry the mark that their default-init callback writes, so that a
// decoded copy equals the original byte for byte.
Record make_channel_info(uint32_t states)
{
    Record r{std::vector<uint8_t>(sizeof(ChannelInfo) + states * sizeof(PortState))};
    ChannelInfo *ci = r.at<ChannelInfo>();
    ci->kind = 3;
    ci->mark = kChannelMark;
    ci->a = 0x32323232;
    ci->b = 0x33333333;
    ci->c = 0x34;
    ci->d = 0x35;
    ci->e = 0x3636;
    ci->f = 0x0102030405060708ull;
    ci->num_states = states;
    ci->g = 0x38;
    ci->h = 0x39;
    for (uint32_t i = 0; i < states; ++i) {
        PortState s{0x2600u + i, static_cast<uint8_t>(i % 4), kPortStateMark, {0, 0}};
        put(r, sizeof(ChannelInfo) + i * sizeof(PortState), s);
    }
    return r;
}

Record make_lc_set(uint32_t states)
{
    Record info = make_channel_info(states);
    Record r{std::vector<uint8_t>(offsetof(LcSet, info) + info.size())};
    put(r, 0, uint32_t{0x41414141});
    std::memcpy(r.data() + offsetof(LcSet, info), info.data(), info.size());
    return r;
}

Roster make_roster()
{
    Roster r{};
    r.id = 0xabcd0001;
    for (uint8_t i = 0; i < 3; ++i) r.m[i] = {0x3000u + i, 1, static_cast<uint8_t>(i), 7};
    r.lead = {0x3100, 0x40, 3, 9};
    return r;
}

Record make_batch(uint32_t items)
{
    Record r{std::vector<uint8_t>(sizeof(Batch) + items * sizeof(Roster))};
    put(r, offsetof(Batch, id), uint32_t{0x44});
    put(r, offsetof(Batch, count), items);
    for (uint32_t i = 0; i < items; ++i) {
        Roster ro = make_roster();
        ro.id += i;
        put(r, sizeof(Batch) + i * sizeof(Roster), ro);
    }
    return r;
}

Record make_entry_list(uint16_t entries)
{
    Record r{std::vector<uint8_t>(sizeof(EntryList) + entries * sizeof(Entry))};
    put(r, 0, entries);
    for (uint16_t i = 0; i < entries; ++i) {
        Entry e{0x18000000u + i, {0x1901, 0x1902, static_cast<uint16_t>(0x1900 + i)},
                {0xc0, 0xc1, 0xc2, 0xc3, 0xc4, static_cast<uint8_t>(i)}};
        put(r, sizeof(EntryList) + i * sizeof(Entry), e);
    }
    return r;
}

std::vector<Sample> samples()
{
    auto plain = [](const auto &v) {
        Record r{std::vector<uint8_t>(sizeof v)};
        std::memcpy(r.data(), &v, sizeof v);
        return r;
    };
    std::vector<Sample> s;
    s.push_back({"widths", &widths_tbl.hdr, plain(make_widths())});
    s.push_back({"packed", &packed_tbl.hdr, plain(make_packed())});
    s.push_back({"pc_data_0", &pc_data_tbl.hdr, make_pc_data(0)});
    s.push_back({"pc_data_3", &pc_data_tbl.hdr, make_pc_data(3)});
    s.push_back({"channel_info_2", &channel_info_tbl.hdr, make_channel_info(2)});
    s.push_back({"lc_set_0", &lc_set_tbl.hdr, make_lc_set(0)});
    s.push_back({"lc_set_3", &lc_set_tbl.hdr, make_lc_set(3)});
    s.push_back({"roster", &roster_tbl.hdr, plain(make_roster())});
    s.push_back({"batch_0", &batch_tbl.hdr, make_batch(0)});
    s.push_back({"batch_2", &batch_tbl.hdr, make_batch(2)});
    s.push_back({"entry_list_3", &entry_list_tbl.hdr, make_entry_list(3)});
    return s;
}

} // namespace tlvt
