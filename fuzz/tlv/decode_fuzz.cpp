// Decodes hostile bytes with both flags. A decode succeeds exactly when the
// size pass does, both flags give the same record in exactly the full size,
// and re-encoding it gives back the bytes it was decoded from.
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

    // A length of 0 would ask the size pass for an unbounded walk; no
    // record encodes to 0 bytes.
    uint32_t full = 0;
    const uint32_t size_rc =
        len == 0 ? TLVU_ERR_TRUNCATED : tlvu_table_get_struct_size_from_tlv(&full, in, len, tbl);
    void *rec0 = nullptr;
    const uint32_t rc0 = tlvu_table_convert_tlv_to_struct(&rec0, in, len, tbl, 0);
    tlvf::require(rc0 == size_rc, "flag 0 decode and size pass disagree");
    if (rc0 != 0) {
        tlvf::require(rec0 == nullptr, "failed decode left a record");
        return 0;
    }

    // Flag 1 into exactly the full size.
    void *rec1 = std::malloc(full);
    tlvf::require(rec1 != nullptr, "out of memory");
    std::memset(rec1, 0xee, full);
    tlvf::require(tlvu_table_convert_tlv_to_struct(&rec1, in, len, tbl, 1) == 0,
                  "flag 1 decode refused what flag 0 accepted");
    tlvf::require(std::memcmp(rec0, rec1, full) == 0, "flags decode differently");

    const uint32_t enc = tlvu_table_size(tbl, rec1);
    tlvf::require(enc != 0 && enc <= len, "encoding size outside the bytes read");
    std::vector<uint8_t> out(enc);
    uint8_t *cursor = out.data();
    uint32_t room = enc, written = 0;
    tlvf::require(tlvu_table_convert_struct_to_tlv(&cursor, &room, tbl, rec1, 0, &written, 1) == 0 &&
                      written == enc,
                  "re-encode failed");
    tlvf::require(std::memcmp(out.data(), in, enc) == 0, "re-encoding differs from the input");

    std::free(rec0);
    std::free(rec1);
    return 0;
}
