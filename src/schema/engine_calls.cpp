// The two hidden record operations' engine work, for any table: on our
// engine its one-pass bounded decode, on any other the contract's calls
// alone. The contract's size call takes no bound, so on other engines a
// record is first decoded by the bounded contract decode (the engine then
// provides the record); only bytes that decoded are sized, and a size call
// over a valid encoding reads no byte past it.
#include <cstdlib>
#include <cstring>

#include "engine_extensions.h"
#include "record_internal.h"

namespace lagm::schema {
#ifdef TLVU_ERR_NOSPACE
static_assert(kRecordNoSpace == TLVU_ERR_NOSPACE && kRecordNoMemory == TLVU_ERR_NOMEM,
              "the record operations' codes are our engine's");
#endif

namespace {

constexpr uint32_t kEngineProvides = 0;

// A record decoded from tlv[0 .. tlv_len) by the contract's calls, in memory
// the engine provided: its full size and encoded length. Silent.
struct Decoded {
    void *rec = nullptr;
    uint32_t full = 0;
    uint32_t used = 0;
    Decoded() = default;
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
    ~Decoded() { std::free(rec); }
};

uint32_t contract_decode(const lagm_schema_hdr_t *tbl, const void *tlv, uint32_t tlv_len,
                         Decoded *out)
{
    uint32_t rc = tlvu_table_convert_tlv_to_struct(&out->rec, tlv, tlv_len, tbl, kEngineProvides);
    if (rc != 0) return rc;
    rc = tlvu_table_get_struct_size_from_tlv(&out->full, tlv, 0, tbl);
    if (rc != 0) return rc;
    out->used = tlvu_table_size(tbl, out->rec);
    return 0;
}

}  // namespace

uint32_t decode_within(const lagm_schema_hdr_t *tbl, void *rec, uint32_t cap, const void *tlv,
                       uint32_t tlv_len, uint32_t *full, uint32_t *used)
{
    if (tlvu_table_convert_tlv_to_struct_within != nullptr)
        return tlvu_table_convert_tlv_to_struct_within(rec, cap, tlv, tlv_len, tbl, full, used);
    Decoded d;
    const uint32_t rc = contract_decode(tbl, tlv, tlv_len, &d);
    if (rc != 0) return rc;
    *full = d.full;
    *used = d.used;
    if (d.full > cap) return kRecordNoSpace;
    std::memcpy(rec, d.rec, d.full);
    return 0;
}

int32_t struct_size_bounded(const lagm_schema_hdr_t *tbl, const char *size_op, const void *tlv,
                            uint32_t tlv_len, int report)
{
    if (tlv_len == 0) return -1;
    Decoded d;
    const uint32_t rc = contract_decode(tbl, tlv, tlv_len, &d);
    if (rc != 0) {
        if (report) tlvu_error_print("%s: ERR 0x%x\n", size_op, rc);
        return -1;
    }
    if (d.full > 0x7fffffffu) return -1;
    return static_cast<int32_t>(d.full);
}

}  // namespace lagm::schema
