// The hand-written codecs of the benchmarks' floors (bench/floor) give the
// engine's results: on valid encodings of the channel record and of
// pc_data with 0 to 16 port_data records (and more), and on every one
// corrupted once: each byte changed, each prefix, each tag and length word
// and each count one up and one down. The same code every time; on success
// the same record bytes (and nothing written beyond them), on failure of
// an allocating decode no record. Encodes: the same bytes, sizes and codes
// for every room, and nothing written when the room is short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "floor_codec.h"
#include "lagm_bytes.h"
#include "lagm_kvs_records.h"
#include "tlvu.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lagm::bytes::load_be;
using lagm::bytes::store_be;

using EncodeFn = uint32_t (*)(const void *, uint8_t **, uint32_t *, uint32_t, uint32_t *, uint32_t);
using DecodeFn = uint32_t (*)(void *, const void *, uint32_t, uint32_t);
using ItrInitFn = uint32_t (*)(void *, const void *, uint32_t, uint32_t, uint32_t);
using ItrNextFn = uint32_t (*)(void *, void *);

// A record's two codecs, and the engine's field iterators of the record
// and of its element records, which find the headers to corrupt.
struct Codec {
    const char *name;
    EncodeFn engine_encode, floor_encode;
    DecodeFn engine_decode, floor_decode;
    ItrInitFn itr_init, elem_itr_init;
    ItrNextFn itr_next, elem_itr_next;
    uint32_t elem_tag;    // the field of element records
    uint32_t count_tag;   // the field that counts them (0: none)
    uint32_t elem_enc;    // bytes of one element's encoding
};

const Codec kChannel{"channel record",
                     lagm_kvs_info_to_tlv,
                     lagm_floor::channel_record_encode,
                     lagm_kvs_info_to_struct,
                     lagm_floor::channel_record_decode,
                     lagm_kvs_info_field_itr_init,
                     lagm_kvs_member_info_field_itr_init,
                     lagm_kvs_info_field_get_next,
                     lagm_kvs_member_info_field_get_next,
                     8,
                     0,
                     39};
const Codec kPcData{"pc_data",
                    lagm_kvs_info_pc_data_to_tlv,
                    lagm_floor::pc_data_encode,
                    lagm_kvs_info_pc_data_to_struct,
                    lagm_floor::pc_data_decode,
                    lagm_kvs_info_pc_data_field_itr_init,
                    lagm_kvs_info_port_data_field_itr_init,
                    lagm_kvs_info_pc_data_field_get_next,
                    lagm_kvs_info_port_data_field_get_next,
                    6,
                    3,
                    39};

// The engine's error lines of the many refused inputs go nowhere.
class FloorCodec : public ::testing::Test {
protected:
    void SetUp() override { tlvu_set_printer([](void *, const char *) {}, nullptr); }
    void TearDown() override { tlvu_set_printer(nullptr, nullptr); }
};

// ---- records --------------------------------------------------------------

// A channel record with random contents and num_members members listed
// (all 16 are encoded whatever the count says).
Bytes channel_record(uint32_t seed, uint32_t num_members)
{
    std::mt19937 rng(seed);
    Bytes r(sizeof(lagm_kvs_info_t));
    for (uint8_t &b : r) b = static_cast<uint8_t>(rng());
    lagm::bytes::store<uint32_t>(r.data(), offsetof(lagm_kvs_info_t, num_members), num_members);
    return r;
}

// pc_data with n port_data records, random contents; its reserved bytes
// random too, which the encoding leaves out.
Bytes pc_data_record(uint32_t seed, uint16_t n)
{
    std::mt19937 rng(seed);
    Bytes r(sizeof(lagm_kvs_info_pc_data_t) + size_t{n} * sizeof(lagm_kvs_info_port_data_t));
    for (uint8_t &b : r) b = static_cast<uint8_t>(rng());
    lagm::bytes::store<uint16_t>(r.data(), offsetof(lagm_kvs_info_pc_data_t, num_port_data), n);
    return r;
}

Bytes engine_encoding(const Codec &c, const Bytes &rec)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    EXPECT_EQ(c.engine_encode(rec.data(), &buf, &len, 0, &written, 0), 0u);
    Bytes out(buf, buf + written);
    std::free(buf);
    return out;
}

// ---- the places to corrupt ------------------------------------------------

struct Places {
    std::vector<uint32_t> headers; // offsets of every field header, elements' included
    uint32_t count_value = 0;      // offset of the count field's value (0: none)
    uint32_t count_width = 0;
    uint32_t elems_header = 0;     // offset of the element field's header
};

// Walks the valid encoding enc with the engine's field iterators.
Places places_of(const Codec &c, const Bytes &enc)
{
    Places p;
    tlvu_field_itr_t itr;
    tlvu_field_t f;
    EXPECT_EQ(c.itr_init(&itr, enc.data(), uint32_t(enc.size()), 0, 0), 0u);
    while (c.itr_next(&itr, &f) == 0) {
        const auto at = uint32_t(f.value - enc.data());
        p.headers.push_back(at - 8);
        if (f.tag == c.count_tag) {
            p.count_value = at;
            p.count_width = f.value_len;
        }
        if (f.tag != c.elem_tag) continue;
        p.elems_header = at - 8;
        for (uint32_t e = 0; e < f.value_len; e += c.elem_enc) {
            tlvu_field_itr_t ei;
            tlvu_field_t ef;
            EXPECT_EQ(c.elem_itr_init(&ei, f.value + e, c.elem_enc, 0, 0), 0u);
            while (c.elem_itr_next(&ei, &ef) == 0) p.headers.push_back(uint32_t(ef.value - enc.data()) - 8);
        }
    }
    return p;
}

void add_be32(Bytes &b, uint32_t at, uint32_t delta)
{
    store_be<uint32_t>(b.data() + at, load_be<uint32_t>(b.data() + at) + delta);
}

void add_count(Bytes &b, const Places &p, uint32_t delta)
{
    if (p.count_width == 2)
        store_be<uint16_t>(b.data() + p.count_value,
                           uint16_t(load_be<uint16_t>(b.data() + p.count_value) + delta));
    else
        add_be32(b, p.count_value, delta);
}

struct Input {
    std::string what;
    Bytes bytes;
};

// The valid encoding enc, then every corruption of it.
std::vector<Input> inputs_of(const Codec &c, const Bytes &enc)
{
    std::vector<Input> in;
    in.push_back({"valid", enc});
    Bytes longer = enc;
    for (int i = 0; i < 23; ++i) longer.push_back(uint8_t(0x5a + i));
    in.push_back({"valid, bytes after it", longer});
    for (uint32_t i = 0; i < enc.size(); ++i) {
        for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xff)}) {
            Bytes b = enc;
            b[i] ^= x;
            in.push_back({"byte " + std::to_string(i) + " ^ " + std::to_string(x), b});
        }
    }
    for (uint32_t n = 0; n < enc.size(); ++n) in.push_back({"cut to " + std::to_string(n), Bytes(enc.begin(), enc.begin() + n)});
    const Places p = places_of(c, enc);
    for (uint32_t h : p.headers) {
        for (uint32_t delta : {1u, ~0u}) {
            const std::string d = delta == 1 ? " + 1" : " - 1";
            Bytes t = enc, l = enc;
            add_be32(t, h, delta);
            add_be32(l, h + 4, delta);
            in.push_back({"tag at " + std::to_string(h) + d, t});
            in.push_back({"length at " + std::to_string(h + 4) + d, l});
        }
    }
    if (p.count_width != 0) {
        for (uint32_t delta : {1u, ~0u}) {
            const std::string d = delta == 1 ? " + 1" : " - 1";
            Bytes b = enc;
            add_count(b, p, delta);
            in.push_back({"count" + d, b});
            // The count and the element field's length moved together:
            // one element more (the last repeated behind it, and cut off)
            // or one less (its bytes then follow the record).
            add_be32(b, p.elems_header + 4, delta == 1 ? c.elem_enc : 0u - c.elem_enc);
            if (delta == 1) {
                if (enc.size() >= c.elem_enc + p.elems_header + 8 + c.elem_enc) {
                    Bytes more = b;
                    more.insert(more.end(), enc.end() - c.elem_enc, enc.end());
                    in.push_back({"count and length + 1, one element more", more});
                }
                in.push_back({"count and length + 1, bytes short", b});
            } else if (enc.size() >= p.elems_header + 8 + c.elem_enc) {
                in.push_back({"count and length - 1", b});
            }
        }
    }
    return in;
}

// ---- comparing ------------------------------------------------------------

constexpr uint8_t kUntouched = 0xa5;

// Full size of the record decoded into rec (bytes of a channel record, or
// of pc_data and its port_data records).
size_t full_size(const Codec &c, const uint8_t *rec)
{
    if (&c == &kChannel) return sizeof(lagm_kvs_info_t);
    return sizeof(lagm_kvs_info_pc_data_t) +
           size_t{lagm::bytes::load<uint16_t>(rec, offsetof(lagm_kvs_info_pc_data_t, num_port_data))} *
               sizeof(lagm_kvs_info_port_data_t);
}

// Decodes in both ways with both codecs; a message naming what differs,
// empty when nothing does. *code receives the engine's code.
std::string compare_decode(const Codec &c, const Bytes &in, uint32_t *code)
{
    // Room for any record these bytes can decode to, and a margin after it.
    const size_t room = 64 + 8 * (in.size() / 39 + 1) + 170 + 64;
    Bytes out_e(room, kUntouched), out_f(room, kUntouched);
    void *pe = out_e.data(), *pf = out_f.data();
    const uint32_t len = uint32_t(in.size());
    static const uint8_t kNothing[1] = {0};
    const uint8_t *src = in.empty() ? kNothing : in.data(); // never null
    const uint32_t re = c.engine_decode(&pe, src, len, 1);
    const uint32_t rf = c.floor_decode(&pf, src, len, 1);
    *code = re;
    if (re != rf) return "flag 1: engine " + std::to_string(re) + ", floor " + std::to_string(rf);
    if (re == 0 && out_e != out_f) return "flag 1: the records differ";
    if (re == 0 && out_e[full_size(c, out_e.data())] != kUntouched) return "flag 1: written past the record";

    void *ae = nullptr, *af = nullptr;
    const uint32_t r0e = c.engine_decode(&ae, src, len, 0);
    const uint32_t r0f = c.floor_decode(&af, src, len, 0);
    std::string diff;
    if (r0e != re) diff = "the engine's flag 0 and flag 1 disagree";
    else if (r0e != r0f) diff = "flag 0: engine " + std::to_string(r0e) + ", floor " + std::to_string(r0f);
    else if (r0e != 0 && (ae != nullptr || af != nullptr)) diff = "flag 0: a record after a failure";
    else if (r0e == 0 && (ae == nullptr || af == nullptr)) diff = "flag 0: no record";
    else if (r0e == 0 && std::memcmp(ae, out_e.data(), full_size(c, out_e.data())) != 0) diff = "flag 0: engine's record";
    else if (r0e == 0 && std::memcmp(af, out_e.data(), full_size(c, out_e.data())) != 0) diff = "flag 0: floor's record";
    std::free(ae);
    std::free(af);
    return diff;
}

// Every input of every record: the same results. The codes seen must
// include those the corruptions are made to reach.
void expect_same_decodes(const Codec &c, const std::vector<Bytes> &records, std::set<uint32_t> must_see)
{
    std::set<uint32_t> seen;
    int failures = 0;
    size_t cases = 0;
    for (const Bytes &rec : records) {
        const Bytes enc = engine_encoding(c, rec);
        for (const Input &in : inputs_of(c, enc)) {
            uint32_t code = 0;
            const std::string diff = compare_decode(c, in.bytes, &code);
            ++cases;
            seen.insert(code);
            if (in.what == "valid" || in.what == "valid, bytes after it") {
                EXPECT_EQ(code, 0u) << c.name << ": " << in.what;
            }
            if (diff.empty()) continue;
            ADD_FAILURE() << c.name << " of " << enc.size() << " bytes, " << in.what << ": " << diff;
            if (++failures == 20) return;
        }
    }
    for (uint32_t code : must_see) EXPECT_TRUE(seen.count(code)) << c.name << ": no input gave code " << code;
    std::printf("%s: %zu inputs decoded alike\n", c.name, cases);
}

TEST_F(FloorCodec, ChannelRecordDecodesAsTheEngineDoes)
{
    std::vector<Bytes> records;
    for (uint32_t m : {0u, 1u, 8u, 16u, 17u, 0xffffffffu}) records.push_back(channel_record(0xc0de + m, m));
    expect_same_decodes(kChannel, records, {0, TLVU_ERR_TRUNCATED, TLVU_ERR_TAG, TLVU_ERR_LENGTH});
}

TEST_F(FloorCodec, PcDataDecodesAsTheEngineDoes)
{
    std::vector<Bytes> records;
    for (uint16_t n = 0; n <= 16; ++n) records.push_back(pc_data_record(0x9c0de + n, n));
    // Beyond the engine's stack record (an allocating decode sizes first).
    for (uint16_t n : {25, 40}) records.push_back(pc_data_record(0x9c0de + n, n));
    expect_same_decodes(kPcData, records,
                        {0, TLVU_ERR_TRUNCATED, TLVU_ERR_TAG, TLVU_ERR_LENGTH, TLVU_ERR_COUNT});
}

// ---- encodes --------------------------------------------------------------

// Both encoders on rec: into a caller's buffer of every room from 0 to one
// more than the encoding (flag 1 and flag 0), and allocating.
void expect_same_encodes(const Codec &c, const Bytes &rec)
{
    const Bytes enc = engine_encoding(c, rec);
    ASSERT_FALSE(enc.empty());
    for (uint32_t flag : {1u, 0u}) {
        for (uint32_t room = 0; room <= enc.size() + 1; ++room) {
            Bytes be(enc.size() + 8, kUntouched), bf = be;
            uint8_t *pe = be.data(), *pf = bf.data();
            uint32_t le = room, lf = room, we = 7, wf = 7;
            const uint32_t re = c.engine_encode(rec.data(), &pe, &le, 0, &we, flag);
            const uint32_t rf = c.floor_encode(rec.data(), &pf, &lf, 0, &wf, flag);
            ASSERT_EQ(re, rf) << c.name << " flag " << flag << " room " << room;
            ASSERT_EQ(re, room >= enc.size() ? 0u : TLVU_ERR_NOSPACE);
            EXPECT_EQ(be, bf) << c.name << " flag " << flag << " room " << room;
            EXPECT_TRUE(pe == be.data() && pf == bf.data());
            EXPECT_EQ(le, lf);
            EXPECT_EQ(we, wf);
            if (re == 0) {
                EXPECT_TRUE(std::equal(enc.begin(), enc.end(), bf.begin()));
            } else {
                EXPECT_EQ(bf, Bytes(bf.size(), kUntouched)) << "written although it does not fit";
            }
        }
    }
    uint8_t *ae = nullptr, *af = nullptr;
    uint32_t le = 0, lf = 0;
    ASSERT_EQ(c.floor_encode(rec.data(), &af, &lf, 0, nullptr, 0), 0u);
    ASSERT_EQ(c.engine_encode(rec.data(), &ae, &le, 0, nullptr, 0), 0u);
    EXPECT_EQ(lf, le);
    EXPECT_EQ(Bytes(af, af + lf), enc);
    std::free(ae);
    std::free(af);
}

TEST_F(FloorCodec, EncodesAsTheEngineDoes)
{
    for (uint32_t m : {0u, 16u, 0xffffffffu}) expect_same_encodes(kChannel, channel_record(0xe0c + m, m));
    for (uint16_t n : {0, 1, 8, 16, 40}) expect_same_encodes(kPcData, pc_data_record(0xe0d + n, n));
}

// ---- arguments ------------------------------------------------------------

TEST_F(FloorCodec, RefusesTheArgumentsTheEngineRefuses)
{
    for (const Codec *c : {&kChannel, &kPcData}) {
        const Bytes rec = c == &kChannel ? channel_record(1, 16) : pc_data_record(1, 4);
        const Bytes enc = engine_encoding(*c, rec);
        Bytes out(1024, kUntouched);
        uint8_t *buf = out.data();
        uint8_t *none = nullptr;
        uint32_t len = uint32_t(out.size()), w = 0;
        struct EncodeArgs {
            const void *rec;
            uint8_t **buf;
            uint32_t *len;
            uint32_t reserved, flag;
        } encodes[] = {{nullptr, &buf, &len, 0, 1}, {rec.data(), nullptr, &len, 0, 1},
                       {rec.data(), &buf, nullptr, 0, 1}, {rec.data(), &none, &len, 0, 1},
                       {rec.data(), &buf, &len, 1, 1},     {rec.data(), &buf, &len, 0, 2},
                       {rec.data(), &none, &len, 0, 2},    {nullptr, &none, &len, 3, 2}};
        for (const EncodeArgs &a : encodes) {
            const uint32_t re = c->engine_encode(a.rec, a.buf, a.len, a.reserved, &w, a.flag);
            EXPECT_NE(re, 0u);
            EXPECT_EQ(c->floor_encode(a.rec, a.buf, a.len, a.reserved, &w, a.flag), re) << c->name;
        }
        EXPECT_EQ(out, Bytes(out.size(), kUntouched));
        EXPECT_EQ(none, nullptr);

        void *mem = out.data();
        void *null_mem = nullptr;
        struct DecodeArgs {
            void *rec_pp;
            const void *tlv;
            uint32_t flag;
        } decodes[] = {{nullptr, enc.data(), 1}, {&mem, nullptr, 1},      {&null_mem, enc.data(), 1},
                       {&mem, enc.data(), 0},    {&mem, enc.data(), 2},   {&null_mem, enc.data(), 2},
                       {nullptr, nullptr, 2}};
        for (const DecodeArgs &a : decodes) {
            const uint32_t re = c->engine_decode(a.rec_pp, a.tlv, uint32_t(enc.size()), a.flag);
            EXPECT_NE(re, 0u);
            EXPECT_EQ(c->floor_decode(a.rec_pp, a.tlv, uint32_t(enc.size()), a.flag), re) << c->name;
        }
        EXPECT_EQ(mem, out.data());
        EXPECT_EQ(null_mem, nullptr);
    }
}

}  // namespace
