// pc_data (lagm_kvs_info_pc_data_t) by hand: 16 plain fields of constant
// places (14 u32, tags 29 and 3 u16), then tag 6, the counted array of
// num_port_data (the tag-3 field) port_data records, each tags 8 (if_index
// u32), 44, 45 and 46 (state, membership, rbh). The encoding is 196 bytes
// and 39 per port_data record; the decoded record 64 bytes and 8 per
// port_data record, its reserved bytes 0.
#include <cstdlib>
#include <cstring>

#include "floor_codec.h"
#include "floor_entry.h"
#include "floor_fields.h"
#include "lagm_kvs_records.h"

namespace lagm_floor {
namespace {

using namespace fields;

constexpr uint32_t kFixed = sizeof(lagm_kvs_info_pc_data_t);
constexpr uint32_t kPort = sizeof(lagm_kvs_info_port_data_t);
constexpr uint32_t kCountAt = 178;  // the tag-3 field
constexpr uint32_t kPortsAt = 188;  // the tag-6 header
static_assert(kFixed == 64 && kPort == 8 && kPortsAt + kHeader == kPcDataFixedEncoded);
static_assert(offsetof(lagm_kvs_info_pc_data_t, num_port_data) == 60);

uint32_t count_of(const uint8_t *r) { return load<uint16_t>(r + 60); }

// ---- encode ---------------------------------------------------------------

void write_port(const uint8_t *p, uint8_t *e)
{
    put<uint32_t>(e, 0, 8, p, 0);
    put<uint8_t>(e, 12, 44, p, 4);
    put<uint8_t>(e, 21, 45, p, 5);
    put<uint8_t>(e, 30, 46, p, 6);
}

void write_record(const uint8_t *r, uint8_t *o)
{
    put<uint32_t>(o, 0, 28, r, 0);
    put<uint16_t>(o, 12, 29, r, 4);
    put<uint32_t>(o, 22, 5, r, 8);
    put<uint32_t>(o, 34, 26, r, 12);
    put<uint32_t>(o, 46, 30, r, 16);
    put<uint32_t>(o, 58, 31, r, 20);
    put<uint32_t>(o, 70, 32, r, 24);
    put<uint32_t>(o, 82, 33, r, 28);
    put<uint32_t>(o, 94, 34, r, 32);
    put<uint32_t>(o, 106, 35, r, 36);
    put<uint32_t>(o, 118, 36, r, 40);
    put<uint32_t>(o, 130, 37, r, 44);
    put<uint32_t>(o, 142, 38, r, 48);
    put<uint32_t>(o, 154, 39, r, 52);
    put<uint32_t>(o, 166, 57, r, 56);
    put<uint16_t>(o, kCountAt, 3, r, 60);
    const uint32_t n = count_of(r);
    store<uint64_t>(o + kPortsAt, header(6, n * kPortDataEncoded));
    for (uint32_t i = 0; i < n; ++i)
        write_port(r + kFixed + kPort * i, o + kPcDataFixedEncoded + kPortDataEncoded * i);
}

// ---- decode ---------------------------------------------------------------

constexpr Plain kPlain[] = {{28, 4}, {29, 2}, {5, 4},  {26, 4}, {30, 4}, {31, 4}, {32, 4}, {33, 4},
                            {34, 4}, {35, 4}, {36, 4}, {37, 4}, {38, 4}, {39, 4}, {57, 4}, {3, 2}};
constexpr Plain kPortFields[] = {{8, 4}, {44, 1}, {45, 1}, {46, 1}};

// The first fault of the fixed part and the tag-6 header (the count is
// bounded by the length before the bytes are), row by row.
[[gnu::cold, gnu::noinline]] uint32_t fixed_fault(const uint8_t *in, uint32_t avail)
{
    uint32_t pos = 0;
    if (uint32_t rc = plain_faults(kPlain, 16, in, avail, &pos, TLVU_ERR_TRUNCATED)) return rc;
    const uint32_t room = avail - kPortsAt;
    if (room < kHeader) return TLVU_ERR_TRUNCATED;
    if (load_be<uint32_t>(in + kPortsAt) != 6) return TLVU_ERR_TAG;
    const uint32_t len = load_be<uint32_t>(in + kPortsAt + 4);
    if (len != load_be<uint16_t>(in + kCountAt + kHeader) * kPortDataEncoded) return TLVU_ERR_COUNT;
    if (len > room - kHeader) return TLVU_ERR_TRUNCATED;
    return 0;
}

// The 16 plain fields into r (64 bytes, reserved bytes 0) and the tag-6
// header: *n receives the count, whose port_data records then lie inside
// avail.
uint32_t read_fixed(uint8_t *r, const uint8_t *in, uint32_t avail, uint32_t *n)
{
    if (avail >= kPcDataFixedEncoded && get<uint32_t>(r, 0, in, 0, 28) && get<uint16_t>(r, 4, in, 12, 29) &&
        get<uint32_t>(r, 8, in, 22, 5) && get<uint32_t>(r, 12, in, 34, 26) &&
        get<uint32_t>(r, 16, in, 46, 30) && get<uint32_t>(r, 20, in, 58, 31) &&
        get<uint32_t>(r, 24, in, 70, 32) && get<uint32_t>(r, 28, in, 82, 33) &&
        get<uint32_t>(r, 32, in, 94, 34) && get<uint32_t>(r, 36, in, 106, 35) &&
        get<uint32_t>(r, 40, in, 118, 36) && get<uint32_t>(r, 44, in, 130, 37) &&
        get<uint32_t>(r, 48, in, 142, 38) && get<uint32_t>(r, 52, in, 154, 39) &&
        get<uint32_t>(r, 56, in, 166, 57) && get<uint16_t>(r, 60, in, kCountAt, 3)) [[likely]] {
        store<uint16_t>(r + 6, 0);
        store<uint16_t>(r + 62, 0);
        const uint32_t count = count_of(r);
        const uint32_t len = count * kPortDataEncoded;
        if (is_header(in + kPortsAt, header(6, len)) && len <= avail - kPcDataFixedEncoded) [[likely]] {
            *n = count;
            return 0;
        }
    }
    return fixed_fault(in, avail);
}

// The code of port_data record e whose headers are not all as they must
// be: its first wrong one, a wrong tag before a wrong length.
[[gnu::cold, gnu::noinline]] uint32_t port_fault(const uint8_t *e)
{
    uint32_t pos = 0;
    return plain_faults(kPortFields, 4, e, kPortDataEncoded, &pos, TLVU_ERR_LENGTH);
}

[[gnu::always_inline]] inline bool port_headers(const uint8_t *e)
{
    return is_header(e, header(8, 4)) && is_header(e + 12, header(44, 1)) && is_header(e + 21, header(45, 1)) &&
           is_header(e + 30, header(46, 1));
}

[[gnu::always_inline]] inline void take_port(uint8_t *p, const uint8_t *e)
{
    take<uint32_t>(p, 0, e, 0);
    p[4] = e[20];
    p[5] = e[29];
    p[6] = e[38];
    p[7] = 0;
}

// n port_data records from in (n x 39 bytes) into ports.
uint32_t read_ports(uint8_t *ports, const uint8_t *in, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i, in += kPortDataEncoded, ports += kPort) {
        if (!port_headers(in)) [[unlikely]]
            return port_fault(in);
        take_port(ports, in);
    }
    return 0;
}

uint32_t check_ports(const uint8_t *in, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i, in += kPortDataEncoded)
        if (!port_headers(in)) [[unlikely]]
            return port_fault(in);
    return 0;
}

}  // namespace

uint32_t pc_data_encode(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved, uint32_t *written,
                        uint32_t flag)
{
    // Checked first, as the engine's arguments are: the count is read only
    // from a record that is there.
    const uint32_t enc = rec == nullptr ? 0 : kPcDataFixedEncoded + count_of(static_cast<const uint8_t *>(rec)) * kPortDataEncoded;
    return entry::encode(rec, buf, len, reserved, written, flag, enc, write_record);
}

uint32_t pc_data_decode(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag)
{
    uint8_t *mem = nullptr;
    if (uint32_t rc = entry::decode_args(rec_pp, tlv, flag, &mem)) return rc;
    const auto *in = static_cast<const uint8_t *>(tlv);
    uint32_t n = 0;
    if (flag == 1) {
        if (uint32_t rc = read_fixed(mem, in, tlv_len, &n)) return rc;
        return read_ports(mem + kFixed, in + kPcDataFixedEncoded, n);
    }
    // Every header is checked before the allocation: refused bytes
    // allocate nothing.
    alignas(8) uint8_t fixed[kFixed];
    if (uint32_t rc = read_fixed(fixed, in, tlv_len, &n)) return rc;
    if (uint32_t rc = check_ports(in + kPcDataFixedEncoded, n)) return rc;
    mem = static_cast<uint8_t *>(std::malloc(kFixed + size_t{n} * kPort));
    if (mem == nullptr) return TLVU_ERR_NOMEM;
    std::memcpy(mem, fixed, kFixed);
    (void)read_ports(mem + kFixed, in + kPcDataFixedEncoded, n);
    store<void *>(rec_pp, mem);
    return 0;
}

uint32_t pc_data_decode_within(uint8_t *mem, uint32_t cap, const uint8_t *tlv, uint32_t tlv_len, uint32_t *used)
{
    if (mem == nullptr || tlv == nullptr || used == nullptr) return TLVU_ERR_NULL;
    if (cap < kFixed) return TLVU_ERR_NOSPACE;
    uint32_t n = 0;
    if (uint32_t rc = read_fixed(mem, tlv, tlv_len, &n)) return rc;
    if (kFixed + n * kPort > cap) return TLVU_ERR_NOSPACE;
    if (uint32_t rc = read_ports(mem + kFixed, tlv + kPcDataFixedEncoded, n)) return rc;
    *used = kPcDataFixedEncoded + n * kPortDataEncoded;
    return 0;
}

}  // namespace lagm_floor
