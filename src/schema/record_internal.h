// The two hidden operations of every record, declared for the library's own
// callers that hold untrusted bytes (defined with the record's wrapper set,
// record_ops_template.h):
//
//   <rec>_get_struct_sz_bounded(tlv, len, report)
//       a twin of _get_struct_sz that never reads past len bytes and prints
//       the _get_struct_sz error line only when report is non-zero, so that
//       a caller that sizes a record merely to protect its buffer before the
//       record's _to_struct prints what _to_struct alone would;
//   <rec>_to_struct_within(rec, cap, tlv, len, full, used)
//       a silent decode into a buffer of cap bytes that sizes the record as
//       it goes (our engine's tlvu_table_convert_tlv_to_struct_within, or
//       the contract's decode, size and encoded-size calls);
//
// and the two codes of the record operations that their callers act on.
// The floor above reaches the engine through these only. Not installed:
// the names are hidden in the shared library.
#ifndef LAGM_SRC_SCHEMA_RECORD_INTERNAL_H
#define LAGM_SRC_SCHEMA_RECORD_INTERNAL_H

#include <cstdint>

#include "lagm_records_all.h"
#include "tlvu.h"

namespace lagm::schema {

// Memory ran out during the operation (our engine's code).
inline constexpr uint32_t kRecordNoMemory = 0x40c10007u;
// _to_struct_within: the record decodes but does not fit cap bytes (our
// engine's code; the contract form returns it too).
inline constexpr uint32_t kRecordNoSpace = 0x40c10008u;

// The engine work of the two hidden operations (engine_calls.cpp), with the
// record's table: the one-pass decode into cap bytes, and the bounded size
// whose error line, when report is non-zero, names size_op.
uint32_t decode_within(const lagm_schema_hdr_t *tbl, void *rec, uint32_t cap, const void *tlv,
                       uint32_t tlv_len, uint32_t *full, uint32_t *used);
int32_t struct_size_bounded(const lagm_schema_hdr_t *tbl, const char *size_op, const void *tlv,
                            uint32_t tlv_len, int report);

}  // namespace lagm::schema

#define LAGM_RECORD_INTERNAL_DECLARE(rec)                                                  \
    extern "C" int32_t rec##_get_struct_sz_bounded(const void *tlv, uint32_t tlv_len,       \
                                                   int report);                             \
    extern "C" uint32_t rec##_to_struct_within(void *r, uint32_t cap, const void *tlv,      \
                                               uint32_t tlv_len, uint32_t *full, uint32_t *used);

LAGM_ALL_RECORDS(LAGM_RECORD_INTERNAL_DECLARE)

#endif  // LAGM_SRC_SCHEMA_RECORD_INTERNAL_H
