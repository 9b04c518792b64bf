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
//       it goes (tlvu_table_convert_tlv_to_struct_within);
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

// Memory ran out during the operation.
inline constexpr uint32_t kRecordNoMemory = TLVU_ERR_NOMEM;
// _to_struct_within: the record decodes but does not fit cap bytes.
inline constexpr uint32_t kRecordNoSpace = TLVU_ERR_NOSPACE;

}  // namespace lagm::schema

#define LAGM_RECORD_INTERNAL_DECLARE(rec)                                                  \
    extern "C" int32_t rec##_get_struct_sz_bounded(const void *tlv, uint32_t tlv_len,       \
                                                   int report);                             \
    extern "C" uint32_t rec##_to_struct_within(void *r, uint32_t cap, const void *tlv,      \
                                               uint32_t tlv_len, uint32_t *full, uint32_t *used);

LAGM_ALL_RECORDS(LAGM_RECORD_INTERNAL_DECLARE)

#endif  // LAGM_SRC_SCHEMA_RECORD_INTERNAL_H
