// The floors of the codec benchmarks: a hand-written, record-specific
// encoder and decoder of the channel record (lagm_kvs_info_t) and of
// pc_data (lagm_kvs_info_pc_data_t), straight-line code with every
// field's offset, tag and length written out. They take the arguments of
// the records' _to_tlv and _to_struct operations (lagm_record_ops.h) and
// give the engine's results: the same codes for every argument and every
// byte, the same bytes out on success, and on failure what the engine
// promises (nothing written by an encode that does not fit, nothing
// allocated by a decode that fails). They print no error line.
//
// Measuring sticks for bench/run, not product code: tests/bench proves
// them equal to the engine.
#ifndef LAGM_BENCH_FLOOR_CODEC_H
#define LAGM_BENCH_FLOOR_CODEC_H

#include <cstdint>

namespace lagm_floor {

// Bytes of the channel record's encoding (its size is fixed).
inline constexpr uint32_t kChannelEncoded = 810;
// Bytes of pc_data's encoding before its port_data records, and of one.
inline constexpr uint32_t kPcDataFixedEncoded = 196;
inline constexpr uint32_t kPortDataEncoded = 39;

uint32_t channel_record_encode(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved,
                               uint32_t *written, uint32_t flag);
uint32_t channel_record_decode(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag);

uint32_t pc_data_encode(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved,
                        uint32_t *written, uint32_t flag);
uint32_t pc_data_decode(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag);

// pc_data decoded into mem, cap bytes: the decode with flag 1, except
// that a record whose full size exceeds cap gives TLVU_ERR_NOSPACE once
// its fixed part has decoded, before its port_data records are read (and
// a cap below the 64-byte fixed part before anything is read). *used
// receives the bytes of the encoding on success.
uint32_t pc_data_decode_within(uint8_t *mem, uint32_t cap, const uint8_t *tlv, uint32_t tlv_len,
                               uint32_t *used);

}  // namespace lagm_floor

#endif
