#include "records.h"

#include "common.h"
#include "lagm_records_all.h"

namespace lagmctl {
namespace {

#define LAGMCTL_RECORD_INFO(rec) RecordInfo{#rec, &rec##_tbl.hdr, rec##_to_tlv, rec##_to_struct, rec##_get_tlv_sz},
const RecordInfo kRecords[] = {LAGM_ALL_RECORDS(LAGMCTL_RECORD_INFO)};
#undef LAGMCTL_RECORD_INFO

}  // namespace

std::span<const RecordInfo> all_records() { return kRecords; }

const RecordInfo &find_record(const std::string &name)
{
    for (const RecordInfo &r : kRecords)
        if (name == r.name || name == r.table->type_name) return r;
    throw BadInput("unknown record \"" + name + "\" (lagmctl schema lists them)");
}

const RecordInfo *record_of_table(const lagm_schema_hdr_t *table)
{
    for (const RecordInfo &r : kRecords)
        if (r.table == table) return &r;
    return nullptr;
}

}  // namespace lagmctl
