// The records the schema fuzz target picks from, shared with its seed
// generator: the first input byte selects one (modulo their count), the
// rest is the encoding. Each entry binds a record's table to its exported
// operations; the list is the library's catalogue (lagm_records_all.h).
#ifndef LAGM_FUZZ_SCHEMA_RECORDS_H
#define LAGM_FUZZ_SCHEMA_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lagm_records_all.h"

namespace schema_fuzz {

struct Record {
    const char *name;
    const lagm_schema_hdr_t *tbl;
    uint32_t (*to_struct)(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag);
    uint32_t (*to_tlv)(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved,
                       uint32_t *written, uint32_t flag);
    uint32_t (*get_tlv_sz)(const void *rec);
    int32_t (*get_struct_sz)(const void *tlv); // the unbounded size query
    uint32_t (*field_itr_init)(void *itr, const void *tlv, uint32_t tlv_len, uint32_t flags,
                               uint32_t reserved);
    uint32_t (*field_get_next)(void *itr, void *field);
    uint32_t (*get_field)(const void *rec, uint32_t tag, uint32_t index, void *out,
                          uint32_t *out_len);
};

#define LAGM_FUZZ_SCHEMA_RECORD(rec) \
    Record{#rec, &rec##_tbl.hdr, rec##_to_struct, rec##_to_tlv, rec##_get_tlv_sz, rec##_get_struct_sz, \
           rec##_field_itr_init, rec##_field_get_next, rec##_get_field},
inline constexpr Record kRecords[] = {LAGM_ALL_RECORDS(LAGM_FUZZ_SCHEMA_RECORD)};
#undef LAGM_FUZZ_SCHEMA_RECORD
inline constexpr size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];
static_assert(kRecordCount == 67, "the catalogue has 67 records");

// A broken invariant: say which and stop, so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char *record, const char *what)
{
    std::fprintf(stderr, "invariant broken: %s: %s\n", record, what);
    std::abort();
}

inline void require(bool ok, const char *record, const char *what)
{
    if (!ok) fail(record, what);
}

} // namespace schema_fuzz

#endif
