// The v2 payload codec, once for all families: measure, encode, size and
// decode of a count word followed by back-to-back record encodings. A
// family is a constant descriptor: the four record operations of its
// pc_data record and where that record keeps its port_data count.
#ifndef LAGM_SRC_PAYLOAD_CODEC_H
#define LAGM_SRC_PAYLOAD_CODEC_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lagm_kvs_common.h"

namespace lagm::payload {

// The codec's one code of its own: a bad argument, a buffer that cannot
// take what it must hold, or exhausted memory.
inline constexpr uint32_t kRefused = LAGM_ERR_NOMEM;

struct RecordOps {
    uint32_t (*to_tlv)(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved,
                       uint32_t *written, uint32_t flag);
    uint32_t (*to_struct)(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag);
    uint32_t (*get_tlv_sz)(const void *rec);
    // Never reads past tlv_len; -1 when the bytes do not decode.
    int32_t (*get_struct_sz_bounded)(const void *tlv, uint32_t tlv_len, int report);
    // Silent one-pass decode into cap bytes: the record's full size and
    // encoded length, or the record's code (schema::kRecordNoSpace: too large).
    uint32_t (*to_struct_within)(void *rec, uint32_t cap, const void *tlv, uint32_t tlv_len,
                                 uint32_t *full, uint32_t *used);
};

struct Family {
    RecordOps ops;
    uint32_t fixed_size;   // bytes of the pc_data record before its port_data records
    uint32_t count_offset; // 16-bit port_data count inside the fixed part
    uint32_t port_size;    // bytes of one port_data record; 0: every record
                           // takes fixed_size bytes whatever it holds
};

// The size pass's stack scratch: a record with up to 42 port_data records
// of 8 bytes is decoded there; a larger one is checked and sized without
// being stored.
inline constexpr uint32_t kScratchBytes = 400;
// Payloads whose unpacked form fits this many bytes are decoded once, on
// the stack, before the allocation of their exact size.
inline constexpr uint32_t kOnePassBytes = 1024;

uint32_t measure(const Family &f, const void *unpacked);
uint32_t encode(const Family &f, const void *unpacked, uint8_t **payload,
                uint32_t *payload_size);
// no_memory, when not null, is set when the call fails because memory ran
// out; the exported results cannot tell that from bytes that do not decode.
uint32_t unpacked_size(const Family &f, const void *payload, uint32_t length,
                       bool *no_memory = nullptr);
uint32_t decode(const Family &f, const void *payload, uint32_t length, void **unpacked,
                uint32_t *unpacked_size, bool *no_memory = nullptr);
// The usual payload, a count of 1 and one record, decoded into the
// caller's buf of cap bytes without allocating and without an error line:
// its unpacked size, as decode gives it. 0 for any other payload and for
// one that does not fit, which decode then decides and reports.
uint32_t decode_one(const Family &f, const void *payload, uint32_t length, uint8_t *buf,
                    uint32_t cap);

// The lagm_kvs_info family's decoder: the exported function's results, and
// *no_memory as above.
uint32_t kvs_info_decode(const void *payload, uint32_t length, void **unpacked,
                         uint32_t *unpacked_size, bool *no_memory);

// A stored lagm_kvs_info value decoded for the library's readers. The
// usual value (one record that fits) is decoded into the caller's room
// without allocating and without an error line; any other is sized (with
// the records' error lines for bytes that do not decode), then decoded
// into an allocation of exactly that size, which this object frees.
//   bytes: the unpacked payload, size bytes; null when none exists (bytes
//          that do not decode, or exhausted memory)
//   code: 0 when every record decoded, else the decode's code (an
//         allocation may exist all the same, zeroed beyond what decoded)
//   no_memory: memory ran out; bytes is then null
struct StoredValue {
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
    uint32_t code = 0;
    bool no_memory = false;

    StoredValue() = default;
    StoredValue(const StoredValue &) = delete;
    StoredValue &operator=(const StoredValue &) = delete;
    ~StoredValue() { std::free(owned); }

    void *owned = nullptr;
};
void kvs_info_decode_stored(const void *payload, uint32_t length, uint8_t *room, uint32_t cap,
                            StoredValue &out);

}  // namespace lagm::payload

#endif
