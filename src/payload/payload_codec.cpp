// The four algorithms of the v2 payload codec, parameterised by family.
//
// The payload holds no per-record lengths: a record ends where its decode
// ends, which is the encoded size of the decoded record. Every record that
// comes from payload bytes is first sized by the bounded size operation
// (it reads nothing past the bytes left), and only decoded into memory that
// is known to hold that size.
#include "payload_codec.h"

#include <cstdlib>
#include <cstring>

#include "lagm_kvs_common.h"

namespace lagm::payload {
namespace {

constexpr uint32_t kCountBytes = 4;
// The codec's one code of its own: a bad argument, a buffer that cannot
// take what it must hold, or exhausted memory.
constexpr uint32_t kRefused = LAGM_ERR_NOMEM;
// Record operations write into and read from memory the codec provides.
constexpr uint32_t kInPlace = 1;
constexpr uint32_t kEngineProvides = 0;

uint32_t load_count(const void *p)
{
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

// Bytes from one pc_data record of an unpacked payload to the next.
uint32_t stride_of(const Family &f, const uint8_t *rec)
{
    if (f.port_size == 0) return f.fixed_size;
    uint16_t ports;
    std::memcpy(&ports, rec + f.count_offset, sizeof ports);
    return f.fixed_size + uint32_t{ports} * f.port_size;
}

// Decodes the record at cursor into rec, which holds at least the
// record's size, and finds its encoded length, which must lie inside left.
uint32_t decode_record(const Family &f, uint8_t *rec, const uint8_t *cursor, uint32_t left,
                       uint32_t *consumed)
{
    const uint32_t rc = f.ops.to_struct(&rec, cursor, left, kInPlace);
    if (rc != 0) return rc;
    *consumed = f.ops.get_tlv_sz(rec);
    return *consumed == 0 || *consumed > left ? kRefused : 0;
}

// Decodes the record at cursor, of need bytes, into a working copy that is
// released at once: on the stack when it has at most kScratchPorts ports,
// else on the heap.
uint32_t decode_scratch(const Family &f, const uint8_t *cursor, uint32_t left, uint32_t need,
                        uint32_t *consumed)
{
    alignas(8) uint8_t stack[kScratchBytes];
    uint8_t *scratch = stack;
    if (need > scratch_need(f)) {
        scratch = static_cast<uint8_t *>(std::malloc(need));
        if (scratch == nullptr) return kRefused;
    }
    const uint32_t rc = decode_record(f, scratch, cursor, left, consumed);
    if (scratch != stack) std::free(scratch);
    return rc;
}

// The code of the record decode for bytes the bounded size refused. The
// engine sizes before it allocates, so bytes that do not decode leave
// nothing allocated.
uint32_t failure_code(const Family &f, const uint8_t *cursor, uint32_t left)
{
    void *probe = nullptr;
    const uint32_t rc = f.ops.to_struct(&probe, cursor, left, kEngineProvides);
    std::free(probe);
    return rc != 0 ? rc : kRefused;
}

// Walks the records of a payload of at least the count word. For each it
// calls visit(cursor, bytes left, bounded size or -1, &consumed), which
// decodes the record and returns 0 with its encoded length, or a code that
// ends the walk. Every record consumes bytes, so a count beyond the records
// present ends at the first record that finds no bytes left. report: the
// sizing prints its _get_struct_sz error line (the size pass sizes every
// record that way); the decode sizes only to guard its buffer and leaves the
// reporting to the record's _to_struct.
template <class Visit>
uint32_t walk_records(const Family &f, const void *payload, uint32_t length, int report,
                      Visit &&visit)
{
    const uint32_t n = load_count(payload);
    const uint8_t *cursor = static_cast<const uint8_t *>(payload) + kCountBytes;
    uint32_t left = length - kCountBytes;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t consumed = 0;
        const uint32_t rc =
            visit(cursor, left, f.ops.get_struct_sz_bounded(cursor, left, report), &consumed);
        if (rc != 0) return rc;
        cursor += consumed;
        left -= consumed;
    }
    return 0;
}

}  // namespace

uint32_t measure(const Family &f, const void *unpacked)
{
    if (unpacked == nullptr) return 0;
    const uint32_t n = load_count(unpacked);
    const uint8_t *rec = static_cast<const uint8_t *>(unpacked) + kCountBytes;
    uint64_t total = kCountBytes;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t size = f.ops.get_tlv_sz(rec);
        total += size;
        if (size == 0 || total > UINT32_MAX) return 0;
        rec += stride_of(f, rec);
    }
    return static_cast<uint32_t>(total);
}

uint32_t encode(const Family &f, const void *unpacked, uint8_t **payload,
                uint32_t *payload_size)
{
    if (unpacked == nullptr || payload == nullptr || payload_size == nullptr) return kRefused;
    if (*payload == nullptr) {
        *payload_size = measure(f, unpacked);
        if (*payload_size == 0) return kRefused;
        uint8_t *buf = static_cast<uint8_t *>(std::malloc(*payload_size));
        if (buf == nullptr) return kRefused;
        *payload = buf;
    } else if (*payload_size < kCountBytes) {
        return kRefused;
    }
    uint8_t *cursor = *payload;
    uint32_t room = *payload_size - kCountBytes;
    std::memcpy(cursor, unpacked, kCountBytes);
    cursor += kCountBytes;

    const uint32_t n = load_count(unpacked);
    const uint8_t *rec = static_cast<const uint8_t *>(unpacked) + kCountBytes;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t written = 0;
        const uint32_t rc = f.ops.to_tlv(rec, &cursor, &room, 0, &written, kInPlace);
        if (rc != 0) return rc;
        if (written > room) return kRefused;
        cursor += written;
        room -= written;
        rec += stride_of(f, rec);
    }
    return 0;
}

uint32_t unpacked_size(const Family &f, const void *payload, uint32_t length)
{
    if (payload == nullptr || length == 0) return 0;
    if (length < kCountBytes) return kCountBytes;
    uint64_t total = kCountBytes;
    const uint32_t rc = walk_records(
        f, payload, length, 1,
        [&](const uint8_t *cursor, uint32_t left, int32_t need, uint32_t *consumed) {
            // The record's decode is tried as well, and reports its own line.
            if (need <= 0) return failure_code(f, cursor, left);
            total += static_cast<uint32_t>(need);
            if (total > UINT32_MAX) return kRefused;
            return decode_scratch(f, cursor, left, static_cast<uint32_t>(need), consumed);
        });
    return rc == 0 ? static_cast<uint32_t>(total) : 0;
}

uint32_t decode(const Family &f, const void *payload, uint32_t length, void **unpacked,
                uint32_t *unpacked_size_p)
{
    if (payload == nullptr || unpacked == nullptr || unpacked_size_p == nullptr ||
        length < kCountBytes)
        return kRefused;
    uint8_t *buf = static_cast<uint8_t *>(*unpacked);
    if (buf == nullptr) {
        *unpacked_size_p = unpacked_size(f, payload, length);
        if (*unpacked_size_p == 0) return kRefused;
        buf = static_cast<uint8_t *>(std::malloc(*unpacked_size_p));
        if (buf == nullptr) return kRefused;
        *unpacked = buf;
    } else if (*unpacked_size_p < kCountBytes) {
        return kRefused;
    }
    const uint32_t total = *unpacked_size_p;
    std::memset(buf, 0, total);
    std::memcpy(buf, payload, kCountBytes);

    uint64_t offset = kCountBytes;
    return walk_records(
        f, payload, length, 0,
        [&](const uint8_t *cursor, uint32_t left, int32_t need, uint32_t *consumed) {
            if (need <= 0) return failure_code(f, cursor, left);
            // Never decode past the caller's stated size.
            if (offset + static_cast<uint32_t>(need) > total) return kRefused;
            uint8_t *dest = buf + offset;
            const uint32_t rc = decode_record(f, dest, cursor, left, consumed);
            if (rc != 0) {
                // A failed decode may have written part of the record.
                std::memset(dest, 0, static_cast<uint32_t>(need));
                return rc;
            }
            offset += stride_of(f, dest);
            return 0u;
        });
}

}  // namespace lagm::payload
