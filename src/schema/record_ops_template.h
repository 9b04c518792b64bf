// The one template that defines the seven operations of a record from its
// name and table. Each operation binds the table to one engine call; a
// record's whole wrapper set is the line LAGM_RECORD_OPS_DEFINE(rec).
//
// Besides the exported seven it defines the two hidden operations declared
// in record_internal.h, which it includes so that every definition meets
// its declaration.
#ifndef LAGM_SRC_SCHEMA_RECORD_OPS_TEMPLATE_H
#define LAGM_SRC_SCHEMA_RECORD_OPS_TEMPLATE_H

#include "lagm_record_ops.h"
#include "record_internal.h"
#include "tlvu.h"

#define LAGM_RECORD_OPS_DEFINE(rec)                                                     \
    extern "C" uint32_t rec##_to_tlv(const void *r, uint8_t **buf, uint32_t *len,      \
                                     uint32_t reserved, uint32_t *written,             \
                                     uint32_t flag)                                    \
    {                                                                                  \
        uint32_t rc = tlvu_table_convert_struct_to_tlv(buf, len, &rec##_tbl.hdr, r,    \
                                                       reserved, written, flag);       \
        if (rc != 0) tlvu_error_print("%s: ERR 0x%x\n", #rec "_to_tlv", rc);           \
        return rc;                                                                     \
    }                                                                                  \
    extern "C" uint32_t rec##_to_struct(void *rec_pp, const void *tlv,                 \
                                        uint32_t tlv_len, uint32_t flag)               \
    {                                                                                  \
        uint32_t rc = tlvu_table_convert_tlv_to_struct(rec_pp, tlv, tlv_len,           \
                                                       &rec##_tbl.hdr, flag);          \
        if (rc != 0) tlvu_error_print("%s: ERR 0x%x\n", #rec "_to_struct", rc);        \
        return rc;                                                                     \
    }                                                                                  \
    extern "C" uint32_t rec##_get_tlv_sz(const void *r)                                \
    {                                                                                  \
        return tlvu_table_size(&rec##_tbl.hdr, r);                                     \
    }                                                                                  \
    extern "C" int32_t rec##_get_struct_sz(const void *tlv)                            \
    {                                                                                  \
        uint32_t size = 0;                                                             \
        uint32_t rc = tlvu_table_get_struct_size_from_tlv(&size, tlv, 0,               \
                                                          &rec##_tbl.hdr);             \
        if (rc != 0) {                                                                 \
            tlvu_error_print("%s: ERR 0x%x\n", #rec "_get_struct_sz", rc);             \
            return -1;                                                                 \
        }                                                                              \
        return (int32_t)size;                                                          \
    }                                                                                  \
    extern "C" uint32_t rec##_field_itr_init(void *itr, const void *tlv,               \
                                             uint32_t tlv_len, uint32_t flags,         \
                                             uint32_t reserved)                        \
    {                                                                                  \
        return tlvu_field_itr_init(static_cast<tlvu_field_itr_t *>(itr), tlv, tlv_len, \
                                   &rec##_tbl.hdr, flags, reserved);                   \
    }                                                                                  \
    extern "C" uint32_t rec##_field_get_next(void *itr, void *field)                   \
    {                                                                                  \
        return tlvu_field_itr_get_next(static_cast<tlvu_field_itr_t *>(itr),           \
                                       static_cast<tlvu_field_t *>(field));            \
    }                                                                                  \
    extern "C" uint32_t rec##_get_field(const void *r, uint32_t tag, uint32_t index,   \
                                        void *out, uint32_t *out_len)                  \
    {                                                                                  \
        return tlvu_get_field(r, tag, index, out, out_len, &rec##_tbl.hdr);            \
    }                                                                                  \
    extern "C" int32_t rec##_get_struct_sz_bounded(const void *tlv, uint32_t tlv_len,   \
                                                   int report)                         \
    {                                                                                  \
        return lagm::schema::struct_size_bounded(&rec##_tbl.hdr, #rec "_get_struct_sz", \
                                                 tlv, tlv_len, report);                \
    }                                                                                  \
    extern "C" uint32_t rec##_to_struct_within(void *r, uint32_t cap, const void *tlv, \
                                               uint32_t tlv_len, uint32_t *full,       \
                                               uint32_t *used)                         \
    {                                                                                  \
        return lagm::schema::decode_within(&rec##_tbl.hdr, r, cap, tlv, tlv_len, full, \
                                           used);                                      \
    }

#endif
