// Sizes hostile bytes within their length, walks them with the field
// iterator, and sizes an accepted encoding again without a bound, from an
// exact-size copy: the unbounded walk must stay inside the encoding.
#include <cstring>

#include "fuzz_tables.h"
#include "tlvu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const tlvf::Input input = tlvf::split(data, size);
    const lagm_schema_hdr_t *tbl = input.tbl;
    const uint8_t *in = input.bytes;
    const uint32_t len = input.len;

    tlvu_field_itr_t itr;
    tlvf::require(tlvu_field_itr_init(&itr, in, len, tbl, 0, 0) == 0, "iterator init failed");
    tlvu_field_t f;
    uint32_t rc = 0;
    while ((rc = tlvu_field_itr_get_next(&itr, &f)) == 0) {
        tlvf::require(f.value >= in && f.value + f.value_len <= in + len,
                      "field value outside the bytes");
    }
    const uint32_t consumed = itr.pos;

    // A length of 0 would ask for an unbounded walk.
    uint32_t full = 0;
    if (len == 0 || tlvu_table_get_struct_size_from_tlv(&full, in, len, tbl) != 0) return 0;
    tlvf::require(rc == TLVU_ERR_END, "size accepted bytes the iterator refused");

    std::vector<uint8_t> exact(in, in + consumed);
    uint32_t again = 0;
    tlvf::require(tlvu_table_get_struct_size_from_tlv(&again, exact.data(), 0, tbl) == 0 &&
                      again == full,
                  "unbounded size differs");
    return 0;
}
