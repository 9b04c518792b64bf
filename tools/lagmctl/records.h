// The records lagmctl knows: every record with a schema table and a
// wrapper set, looked up by the name that prefixes its operations or by
// its type name.
#ifndef LAGM_TOOLS_LAGMCTL_RECORDS_H
#define LAGM_TOOLS_LAGMCTL_RECORDS_H

#include <cstdint>
#include <span>
#include <string>

#include "lagm_schema_table.h"

namespace lagmctl {

struct RecordInfo {
    const char *name;  // "lagm_kvs_info"
    const lagm_schema_hdr_t *table;
    uint32_t (*to_tlv)(const void *rec, uint8_t **buf, uint32_t *len, uint32_t reserved, uint32_t *written,
                       uint32_t flag);
    uint32_t (*to_struct)(void *rec_pp, const void *tlv, uint32_t tlv_len, uint32_t flag);
    uint32_t (*get_tlv_sz)(const void *rec);
};

// All records, in catalogue order.
std::span<const RecordInfo> all_records();

// "lagm_kvs_info" or "lagm_kvs_info_t"; BadInput "unknown record" otherwise.
const RecordInfo &find_record(const std::string &name);

// The record whose table is table, or null (nested tables).
const RecordInfo *record_of_table(const lagm_schema_hdr_t *table);

}  // namespace lagmctl

#endif
