// Plain and aligned TLV arrays: a 32-bit big-endian entry count, then the
// entries, each a 16-bit big-endian type, a 16-bit big-endian value length
// and the value; an aligned entry is padded with zero bytes to a multiple
// of 4. Offsets are relative to the array start; the first entry is at 4.
#include <cstring>

#include "tlvu.h"
#include "tlvu_bytes.h"

namespace {

using tlvu::load_be;
using tlvu::store_be;

constexpr uint32_t kCountBytes = 4;
constexpr uint32_t kEntryHeader = 4;
constexpr uint32_t kFormat = 1;

struct Entry {
    uint16_t type;
    uint16_t len;
    uint32_t offset; // of the entry's header
    uint64_t next;   // offset of the following entry
};

uint64_t entry_bytes(uint64_t n, bool aligned)
{
    return kEntryHeader + (aligned ? (n + 3) / 4 * 4 : n);
}

Entry entry_at(const uint8_t *arr, uint32_t offset, bool aligned)
{
    const uint16_t len = load_be<uint16_t>(arr + offset + 2);
    return {load_be<uint16_t>(arr + offset), len, offset, offset + entry_bytes(len, aligned)};
}

uint32_t check(const void *arr, uint32_t size, bool aligned)
{
    if (arr == nullptr) return TLVU_ERR_NULL;
    if (size < kCountBytes) return TLVU_ERR_TRUNCATED;
    const uint8_t *a = static_cast<const uint8_t *>(arr);
    const uint32_t count = load_be<uint32_t>(a);
    // Every entry takes at least its header: a larger count cannot fit.
    if (count > (size - kCountBytes) / kEntryHeader) return TLVU_ERR_TRUNCATED;
    uint64_t offset = kCountBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - offset < kEntryHeader) return TLVU_ERR_TRUNCATED;
        offset = entry_at(a, static_cast<uint32_t>(offset), aligned).next;
        if (offset > size) return TLVU_ERR_TRUNCATED;
    }
    return 0;
}

int32_t num_tlvs(const void *arr, uint32_t fmt)
{
    if (arr == nullptr || fmt != kFormat) return 0;
    return static_cast<int32_t>(load_be<uint32_t>(arr));
}

// Steps from the first entry to the one at *cursor, so that a cursor that
// is not the offset of one of the array's entries ends the walk instead of
// reading past the last entry.
uint32_t get_next(const void *arr, uint16_t *type, uint16_t *len, const void **value,
                  uint32_t fmt, uint32_t *cursor, bool aligned)
{
    if (arr == nullptr || type == nullptr || len == nullptr || value == nullptr ||
        cursor == nullptr)
        return TLVU_ERR_NULL;
    if (fmt != kFormat) return TLVU_ERR_ARG;
    const uint8_t *a = static_cast<const uint8_t *>(arr);
    const uint32_t count = load_be<uint32_t>(a);
    const uint64_t target = *cursor == 0 ? kCountBytes : *cursor;
    uint64_t offset = kCountBytes;
    for (uint32_t i = 0; i < count && offset <= target; ++i) {
        const Entry e = entry_at(a, static_cast<uint32_t>(offset), aligned);
        if (offset == target) {
            if (e.next > UINT32_MAX) return TLVU_ERR_END;
            *type = e.type;
            *len = e.len;
            *value = a + offset + kEntryHeader;
            *cursor = static_cast<uint32_t>(e.next);
            return 0;
        }
        offset = e.next;
    }
    return TLVU_ERR_END;
}

uint32_t append(void *buf, uint32_t *pos, uint32_t *state, uint32_t size, uint16_t type,
                uint16_t n, const void *value, uint32_t fmt, bool aligned)
{
    if (buf == nullptr || pos == nullptr || state == nullptr || (value == nullptr && n != 0))
        return TLVU_ERR_NULL;
    if (fmt != kFormat) return TLVU_ERR_ARG;
    const uint64_t offset = uint64_t{kCountBytes} + *pos;
    const uint64_t bytes = entry_bytes(n, aligned);
    if (size < kCountBytes || offset + bytes > size) return TLVU_ERR_NOSPACE;
    uint8_t *entry = static_cast<uint8_t *>(buf) + offset;
    store_be<uint16_t>(entry, type);
    store_be<uint16_t>(entry + 2, n);
    if (n != 0) std::memcpy(entry + kEntryHeader, value, n);
    std::memset(entry + kEntryHeader + n, 0, bytes - kEntryHeader - n);
    store_be<uint32_t>(buf, load_be<uint32_t>(buf) + 1);
    *pos += static_cast<uint32_t>(bytes);
    *state += 1;
    return 0;
}

uint32_t data_size(uint32_t n, bool aligned)
{
    const uint64_t bytes = entry_bytes(n, aligned);
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

} // namespace

extern "C" {

uint32_t tlv_array_check(const void *arr, uint32_t size) { return check(arr, size, false); }

uint32_t tlv_aligned_array_check(const void *arr, uint32_t size)
{
    return check(arr, size, true);
}

int32_t tlv_array_get_num_tlvs(const void *arr, uint32_t fmt) { return num_tlvs(arr, fmt); }

int32_t tlv_aligned_array_get_num_tlvs(const void *arr, uint32_t fmt)
{
    return num_tlvs(arr, fmt);
}

uint32_t tlv_array_get_next_tlv(const void *arr, uint16_t *type, uint16_t *len,
                                const void **value, uint32_t fmt, uint32_t *cursor)
{
    return get_next(arr, type, len, value, fmt, cursor, false);
}

uint32_t tlv_aligned_array_get_next_tlv(const void *arr, uint16_t *type, uint16_t *len,
                                        const void **value, uint32_t fmt, uint32_t *cursor)
{
    return get_next(arr, type, len, value, fmt, cursor, true);
}

uint32_t tlv_aligned_array_find_tlv(const void *arr, uint16_t type, uint16_t *len,
                                    const void **value, uint32_t fmt)
{
    if (arr == nullptr || len == nullptr || value == nullptr) return TLVU_ERR_NULL;
    if (fmt != kFormat) return TLVU_ERR_ARG;
    const uint8_t *a = static_cast<const uint8_t *>(arr);
    const uint32_t count = load_be<uint32_t>(a);
    uint64_t offset = kCountBytes;
    for (uint32_t i = 0; i < count && offset <= UINT32_MAX; ++i) {
        const Entry e = entry_at(a, static_cast<uint32_t>(offset), true);
        if (e.type == type) {
            *len = e.len;
            *value = a + offset + kEntryHeader;
            return 0;
        }
        offset = e.next;
    }
    return TLVU_ERR_NOT_FOUND;
}

uint32_t tlv_aligned_data_size_get(uint32_t n) { return data_size(n, true); }

uint32_t tlv_data_size_get(uint32_t n) { return data_size(n, false); }

uint32_t tlv_aligned_array_append_tlv(void *buf, uint32_t *pos, uint32_t *state, uint32_t size,
                                      uint16_t type, uint16_t n, const void *value, uint32_t fmt)
{
    return append(buf, pos, state, size, type, n, value, fmt, true);
}

uint32_t tlv_array_append_tlv(void *buf, uint32_t *pos, uint32_t *state, uint32_t size,
                              uint16_t type, uint16_t n, const void *value, uint32_t fmt)
{
    return append(buf, pos, state, size, type, n, value, fmt, false);
}

} // extern "C"
