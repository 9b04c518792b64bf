// Calls of our own TLV engine beyond the contract (docs/platform-contract.md):
// the index of compile-time plans and the one-pass bounded decode. Declared
// weak, so that the library loads beside an engine that lacks them: their
// addresses are then null, and the library hands no index over and decodes
// through the contract's calls (engine_calls.cpp). Every file that calls
// one includes this header, so that no reference to them is strong.
#ifndef LAGM_SRC_SCHEMA_ENGINE_EXTENSIONS_H
#define LAGM_SRC_SCHEMA_ENGINE_EXTENSIONS_H

#include <cstdint>

#include "lagm_schema_table.h"

extern "C" {
typedef struct tlvu_plan_index tlvu_plan_index_t;
__attribute__((weak)) uint32_t tlvu_plan_index_set(const tlvu_plan_index_t *index);
__attribute__((weak)) uint32_t tlvu_table_convert_tlv_to_struct_within(
    void *rec, uint32_t cap, const void *tlv, uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
    uint32_t *full, uint32_t *used);
}

#endif
