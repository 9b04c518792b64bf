// The four algorithms of the v2 payload codec, parameterised by family.
//
// The payload holds no per-record lengths: a record ends where its decode
// ends, which is the encoded size of the decoded record. Every record that
// comes from payload bytes is decoded by the bounded one-pass operation
// (it reads nothing past the bytes left and writes nothing past the room
// it is given), which also gives its full size and encoded length.
#include "payload_codec.h"

#include <cstdlib>
#include <cstring>

#include "lagm_bytes.h"
#include "lagm_kvs_common.h"
#include "schema/record_internal.h"

namespace lagm::payload {
namespace {

using schema::kRecordNoMemory;
using schema::kRecordNoSpace;

constexpr uint32_t kCountBytes = 4;
// Record operations write into and read from memory the codec provides.
constexpr uint32_t kInPlace = 1;
constexpr uint32_t kEngineProvides = 0;

uint32_t load_count(const void *p) { return bytes::load<uint32_t>(p); }

// Bytes from one pc_data record of an unpacked payload to the next.
uint32_t stride_of(const Family &f, const uint8_t *rec)
{
    if (f.port_size == 0) return f.fixed_size;
    return f.fixed_size + uint32_t{bytes::load<uint16_t>(rec, f.count_offset)} * f.port_size;
}

// Decodes the record at cursor into rec (cap bytes) in one pass, silently:
// 0 with its full size and encoded length, or a code (kRecordNoSpace when
// it decodes but does not fit).
uint32_t decode_within(const Family &f, uint8_t *rec, uint32_t cap, const uint8_t *cursor,
                       uint32_t left, uint32_t *full, uint32_t *consumed)
{
    const uint32_t rc = f.ops.to_struct_within(rec, cap, cursor, left, full, consumed);
    if (rc != 0) return rc;
    return *consumed == 0 || *consumed > left ? kRefused : 0;
}

// Tells a caller that asked that memory ran out.
void note_no_memory(bool *no_memory)
{
    if (no_memory != nullptr) *no_memory = true;
}

// The code of the record decode for bytes that do not decode, with the
// record's _to_struct error line. The engine sizes before it allocates, so
// bytes that do not decode leave nothing allocated.
uint32_t failure_code(const Family &f, const uint8_t *cursor, uint32_t left, bool *no_memory)
{
    void *probe = nullptr;
    const uint32_t rc = f.ops.to_struct(&probe, cursor, left, kEngineProvides);
    std::free(probe);
    if (rc == kRecordNoMemory) note_no_memory(no_memory);
    return rc != 0 ? rc : kRefused;
}

// Walks the records of a payload of at least the count word. For each it
// calls visit(cursor, bytes left, &consumed), which decodes the record and
// returns 0 with its encoded length, or a code that ends the walk. Every
// record consumes bytes, so a count beyond the records present ends at the
// first record that finds no bytes left.
template <class Visit>
uint32_t walk_records(const void *payload, uint32_t length, Visit &&visit)
{
    const uint32_t n = load_count(payload);
    const uint8_t *cursor = static_cast<const uint8_t *>(payload) + kCountBytes;
    uint32_t left = length - kCountBytes;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t consumed = 0;
        const uint32_t rc = visit(cursor, left, &consumed);
        if (rc != 0) return rc;
        cursor += consumed;
        left -= consumed;
    }
    return 0;
}

// Reads one record for a size pass into rec (cap bytes) and finds its full
// size: 0 when it landed in rec; kRecordNoSpace when it decodes but does
// not fit there, sized all the same (the engine checks every byte of a
// record before it refuses it for want of room); otherwise the code of
// bytes that do not decode, after the record's _get_struct_sz and
// _to_struct lines.
uint32_t size_record(const Family &f, uint8_t *rec, uint32_t cap, const uint8_t *cursor,
                     uint32_t left, uint32_t *full, uint32_t *consumed, bool *no_memory)
{
    const uint32_t rc = f.ops.to_struct_within(rec, cap, cursor, left, full, consumed);
    if (rc == kRecordNoMemory) {
        note_no_memory(no_memory);
        return kRefused;
    }
    if ((rc != 0 && rc != kRecordNoSpace) || *consumed == 0 || *consumed > left) {
        (void)f.ops.get_struct_sz_bounded(cursor, left, 1);
        return failure_code(f, cursor, left, no_memory);
    }
    return rc;
}

// Adds a record's full size to the running total of a size pass.
uint32_t add_size(uint64_t *total, uint32_t full)
{
    *total += full;
    return *total > UINT32_MAX ? kRefused : 0;
}

// The decode of a payload of at least the count word into buf, total bytes
// that the caller zeroed. A record that does not fit what is left of buf,
// or whose decode runs out of memory, ends the decode with kRefused; a
// record that does not decode, with its code and its _to_struct line.
// Either way the rest of buf is zero again.
uint32_t decode_into(const Family &f, const void *payload, uint32_t length, uint8_t *buf,
                     uint32_t total, bool *no_memory)
{
    std::memcpy(buf, payload, kCountBytes);
    uint32_t offset = kCountBytes;
    return walk_records(payload, length, [&](const uint8_t *cursor, uint32_t left, uint32_t *consumed) {
        uint8_t *dest = buf + offset;
        const uint32_t room = total - offset;
        uint32_t full = 0;
        const uint32_t rc = decode_within(f, dest, room, cursor, left, &full, consumed);
        if (rc != 0) {
            std::memset(dest, 0, room); // a failed decode may have written part of the record
            if (rc == kRecordNoSpace || rc == kRefused) return kRefused;
            if (rc == kRecordNoMemory) {
                note_no_memory(no_memory);
                return kRefused;
            }
            return failure_code(f, cursor, left, no_memory);
        }
        // Records follow each other at the stride their counts give.
        const uint32_t stride = stride_of(f, dest);
        if (stride > room) return kRefused;
        offset += stride;
        return 0u;
    });
}

// The size pass of an allocating decode: sizes every record as the size
// pass does, and while the unpacked form fits kOnePassBytes also decodes
// it there, so that a small payload is read once. *staged tells whether
// every record landed in stage.
uint32_t size_and_stage(const Family &f, const void *payload, uint32_t length, uint8_t *stage,
                        uint64_t *total, bool *staged, bool *no_memory)
{
    std::memcpy(stage, payload, kCountBytes);
    *staged = true;
    return walk_records(payload, length, [&](const uint8_t *cursor, uint32_t left, uint32_t *consumed) {
        alignas(8) uint8_t scratch[kScratchBytes];
        uint8_t *dest = *staged ? stage + *total : scratch;
        const auto cap = static_cast<uint32_t>(*staged ? kOnePassBytes - *total : sizeof scratch);
        uint32_t full = 0;
        const uint32_t rc = size_record(f, dest, cap, cursor, left, &full, consumed, no_memory);
        if (rc != 0 && rc != kRecordNoSpace) return rc;
        // Records follow each other at the stride their counts give.
        *staged = *staged && rc == 0 && stride_of(f, dest) == full;
        return add_size(total, full);
    });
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

uint32_t unpacked_size(const Family &f, const void *payload, uint32_t length, bool *no_memory)
{
    if (payload == nullptr || length == 0) return 0;
    if (length < kCountBytes) return kCountBytes;
    uint64_t total = kCountBytes;
    const uint32_t rc =
        walk_records(payload, length, [&](const uint8_t *cursor, uint32_t left, uint32_t *consumed) {
            alignas(8) uint8_t scratch[kScratchBytes];
            uint32_t full = 0;
            const uint32_t rc =
                size_record(f, scratch, sizeof scratch, cursor, left, &full, consumed, no_memory);
            return rc != 0 && rc != kRecordNoSpace ? rc : add_size(&total, full);
        });
    return rc == 0 ? static_cast<uint32_t>(total) : 0;
}

uint32_t decode(const Family &f, const void *payload, uint32_t length, void **unpacked,
                uint32_t *unpacked_size_p, bool *no_memory)
{
    if (payload == nullptr || unpacked == nullptr || unpacked_size_p == nullptr ||
        length < kCountBytes)
        return kRefused;
    uint8_t *buf = static_cast<uint8_t *>(*unpacked);
    if (buf == nullptr) {
        alignas(8) uint8_t stage[kOnePassBytes];
        uint64_t total = kCountBytes;
        bool staged = false;
        if (size_and_stage(f, payload, length, stage, &total, &staged, no_memory) != 0) {
            *unpacked_size_p = 0;
            return kRefused;
        }
        *unpacked_size_p = static_cast<uint32_t>(total);
        buf = static_cast<uint8_t *>(std::malloc(*unpacked_size_p));
        if (buf == nullptr) {
            note_no_memory(no_memory);
            return kRefused;
        }
        *unpacked = buf;
        if (staged) {
            std::memcpy(buf, stage, *unpacked_size_p);
            return 0;
        }
    } else if (*unpacked_size_p < kCountBytes) {
        return kRefused;
    }
    std::memset(buf, 0, *unpacked_size_p);
    return decode_into(f, payload, length, buf, *unpacked_size_p, no_memory);
}

uint32_t decode_one(const Family &f, const void *payload, uint32_t length, uint8_t *buf,
                    uint32_t cap)
{
    if (payload == nullptr || length < kCountBytes || cap < kCountBytes || load_count(payload) != 1)
        return 0;
    uint8_t *rec = buf + kCountBytes;
    uint32_t full = 0;
    uint32_t consumed = 0;
    if (decode_within(f, rec, cap - kCountBytes, static_cast<const uint8_t *>(payload) + kCountBytes,
                      length - kCountBytes, &full, &consumed) != 0 ||
        stride_of(f, rec) != full)
        return 0;
    std::memcpy(buf, payload, kCountBytes);
    return kCountBytes + full;
}

}  // namespace lagm::payload
