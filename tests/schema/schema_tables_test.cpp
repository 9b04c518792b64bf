// The 67 schema tables: the format's rules on every table, the kinds in
// all tables together, the default-init callbacks, the count callbacks,
// and every table's rows against the rows documented for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lagm_records_all.h"
#include "documented_rows.h"
#include "lagm_schema_callbacks.h"
#include "record_catalog.h"
#include "tlvu.h"

namespace {

using schema_test::all_records;
using schema_test::counted_row;
using schema_test::is_counted;
using schema_test::RecordEntry;
using schema_test::rows_of;

constexpr uint32_t kOnes = 0xffffffffu;

std::string describe(const RecordEntry &rec, const lagm_schema_row_t *row)
{
    return rec.name + " row tag " + std::to_string(row->tag) + " at offset " +
           std::to_string(row->offset);
}

TEST(SchemaTables, CatalogueHoldsSixtySevenDistinctRecords)
{
    std::set<std::string> names;
    std::set<const lagm_schema_hdr_t *> tables;
    for (const RecordEntry &rec : all_records()) {
        names.insert(rec.name);
        tables.insert(rec.tbl);
    }
    EXPECT_EQ(all_records().size(), 67u);
    EXPECT_EQ(names.size(), 67u);
    EXPECT_EQ(tables.size(), 67u);
}

TEST(SchemaTables, HeaderAndTerminatingRowHaveTheirFixedWords)
{
    for (const RecordEntry &rec : all_records()) {
        SCOPED_TRACE(rec.name);
        EXPECT_EQ(rec.tbl->rec_size, rec.type_size);
        ASSERT_NE(rec.tbl->type_name, nullptr);
        EXPECT_EQ(std::string(rec.tbl->type_name), rec.name + "_t");
        EXPECT_EQ(rec.tbl->zero, 0u);

        // The terminator sits right after the declared rows, and only there.
        const lagm_schema_row_t *rows = lagm_schema_rows(rec.tbl);
        for (std::size_t i = 0; i < rec.declared_rows; ++i) EXPECT_NE(rows[i].tag, kOnes);
        const lagm_schema_row_t &end = rows[rec.declared_rows];
        EXPECT_EQ(end.tag, kOnes);
        EXPECT_EQ(end.elem_size, kOnes);
        EXPECT_EQ(end.offset, kOnes);
        EXPECT_EQ(end.kind, 0u);
        EXPECT_EQ(end.zero1[0], 0u);
        EXPECT_EQ(end.zero1[1], 0u);
        EXPECT_EQ(end.zero1[2], 0u);
        EXPECT_EQ(end.count_cb, nullptr);
        EXPECT_EQ(end.zero2, kOnes);
        EXPECT_EQ(end.total_size, kOnes);
        EXPECT_EQ(end.all_ones, kOnes);
        EXPECT_EQ(end.nested, nullptr);
    }
}

TEST(SchemaTables, EveryRowHasTheShapeOfItsKind)
{
    for (const RecordEntry &rec : all_records()) {
        for (const lagm_schema_row_t *row : rows_of(rec.tbl)) {
            SCOPED_TRACE(describe(rec, row));
            EXPECT_EQ(row->zero1[0], 0u);
            EXPECT_EQ(row->zero1[1], 0u);
            EXPECT_EQ(row->zero1[2], 0u);
            EXPECT_EQ(row->zero2, 0u);
            EXPECT_EQ(row->all_ones, kOnes);
            ASSERT_GT(row->elem_size, 0u);
            ASSERT_LE(row->kind, 5u);
            EXPECT_EQ(row->count_cb != nullptr, is_counted(row));
            EXPECT_EQ(row->total_size % row->elem_size, 0u);
            switch (row->kind) {
            case LAGM_KIND_SINGLE_0:
                EXPECT_EQ(row->total_size, row->elem_size);
                break;
            case LAGM_KIND_SINGLE_1:
                EXPECT_EQ(row->total_size, row->elem_size);
                EXPECT_EQ(row->nested, nullptr);
                break;
            case LAGM_KIND_FIXED_0:
                EXPECT_GT(row->total_size, row->elem_size);
                EXPECT_EQ(row->nested, nullptr);
                break;
            case LAGM_KIND_FIXED_1:
                EXPECT_GT(row->total_size, row->elem_size);
                break;
            default:  // counted: elements are always records
                EXPECT_EQ(row->total_size, 0u);
                EXPECT_NE(row->nested, nullptr);
                break;
            }
            if (row->nested != nullptr) {
                EXPECT_EQ(row->nested->rec_size, row->elem_size);
                if (row->kind != LAGM_KIND_SINGLE_0) {  // only a single record may have a tail
                    EXPECT_EQ(counted_row(row->nested), nullptr);
                }
            }
        }
    }
}

TEST(SchemaTables, FieldsLieInsideTheRecordWithoutOverlap)
{
    for (const RecordEntry &rec : all_records()) {
        SCOPED_TRACE(rec.name);
        std::vector<std::pair<uint32_t, uint32_t>> spans;  // [begin, end)
        std::vector<const lagm_schema_row_t *> rows = rows_of(rec.tbl);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const lagm_schema_row_t *row = rows[i];
            SCOPED_TRACE(describe(rec, row));
            if (is_counted(row)) {
                EXPECT_EQ(i, rows.size() - 1) << "a counted array is the last row";
                EXPECT_EQ(row->offset, rec.tbl->rec_size);
                continue;
            }
            EXPECT_LE(row->offset + row->total_size, rec.tbl->rec_size);
            spans.emplace_back(row->offset, row->offset + row->total_size);
            // A nested record with a tail must end the fixed part, so that
            // its elements follow the record's fixed part.
            if (row->nested != nullptr && counted_row(row->nested) != nullptr) {
                EXPECT_EQ(row->offset + row->total_size, rec.tbl->rec_size);
            }
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i) {
            EXPECT_LE(spans[i - 1].second, spans[i].first)
                << "fields at " << spans[i - 1].first << " and " << spans[i].first << " overlap";
        }
    }
}

TEST(SchemaTables, TagsAreUniqueExceptTheTwoTag50FieldsOfInterfaceChanged)
{
    for (const RecordEntry &rec : all_records()) {
        std::map<uint32_t, int> seen;
        for (const lagm_schema_row_t *row : rows_of(rec.tbl)) ++seen[row->tag];
        for (const auto &[tag, n] : seen) {
            const bool the_exception =
                rec.name == "lagm_ipq_interface_changed_internal_pld" && tag == 50;
            EXPECT_EQ(n, the_exception ? 2 : 1) << rec.name << " tag " << tag;
        }
    }
}

// Our engine's check of every rule of the format; the contract-only
// platform does not export it.
#if !LAGM_CONTRACT_SUITE
TEST(SchemaTables, EngineAcceptsEveryTable)
{
    for (const RecordEntry &rec : all_records())
        EXPECT_EQ(tlvu_table_check(rec.tbl), 0u) << rec.name;
}
#endif

TEST(SchemaTables, KindTotalsOverAllTables)
{
    std::map<uint32_t, int> kinds;
    for (const RecordEntry &rec : all_records())
        for (const lagm_schema_row_t *row : rows_of(rec.tbl)) ++kinds[row->kind];
    const std::map<uint32_t, int> expected = {{0, 33}, {1, 182}, {2, 1}, {3, 8}, {4, 3}, {5, 24}};
    EXPECT_EQ(kinds, expected);
}

// Even kinds appear only in tables that have a default-init callback.
TEST(SchemaTables, DefaultInitCallbacksAndTheEvenKinds)
{
    const std::map<std::string, lagm_default_init_cb_t> with_defaults = {
        {"lagm_fcoe_shadow_pc_create_req", lagm_tlv_default_init},
        {"vsn2_lagm_fcoe_shadow_pc_delete_req", lagm_tlv_default_init},
        {"lagm_fcoe_shadow_pc_mbr_change_req", lagm_tlv_default_init},
        {"lagm_member_list", lagm_tlv_default_init},
        {"lagm_fcoe_shadow_pc_mbr_bringup_req", lagm_tlv_default_init},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_req", lagm_tlv_default_init},
        {"lagm_fcoe_shadow_pc_gen_rsp", lagm_tlv_default_init},
        {"lagm_fcoe_shadow_pc_mbr_bringup_rsp", lagm_tlv_default_init},
        {"lagm_channel_info", lagm_tlv_default_init},
        {"lagm_channel_info_tlv", lagm_tlv_default_init},
        {"lagm_port_state", lagm_port_state_default_init},
        {"liod_decision_payload", liod_decision_payload_default_init},
        {"lagm_lc_pc_info", lagm_tlv_default_init},
        {"lagm_ipq_lc_pc_list", lagm_tlv_default_init},
        {"lagm_ipq_lc_set", lagm_tlv_default_init},
        {"lagm_ipq_generic_rsp_tlv", lagm_tlv_default_init},
        {"lagm_lc_pc_resp_data", lagm_tlv_default_init},
    };
    for (const RecordEntry &rec : all_records()) {
        auto it = with_defaults.find(rec.name);
        if (it == with_defaults.end()) {
            EXPECT_EQ(rec.tbl->default_init, nullptr) << rec.name;
            for (const lagm_schema_row_t *row : rows_of(rec.tbl))
                EXPECT_EQ(row->kind % 2, 1u) << describe(rec, row);
        } else {
            EXPECT_EQ(rec.tbl->default_init, it->second) << rec.name;
        }
    }
}

// Which callback counts each counted array: a wrong one reads the wrong
// field, which a round trip with matching counts would not reveal.
TEST(SchemaTables, CountedArraysUseTheirOwnCountCallback)
{
    const std::map<std::string, lagm_count_cb_t> expected = {
        {"lagm_kvs_info_pc_data", lagm_pc_kvs_info_get_sz},
        {"lagm_kvs_info_lacp_rmu", lagm_kvs_info_lacp_rmu_pc_data_get_sz},
        {"lagm_lacp_tcxm_type1_upd_req_pld", lagm_pld_l2_get_sz},
        {"lagm_ipq_fop_changed_pld", lagm_pld_fop_chgd_get_sz},
        {"lagm_ipq_fpc_minlink_cond_upd_pld", lagm_pld_fpc_minlink_cond_upd_get_sz},
        {"lagm_ipq_compat_check_req_pc_data", lagm_pc_compat_chk_req_get_sz},
        {"lagm_ipq_compat_check_resp_pc_data", lagm_pc_compat_chk_resp_get_sz},
        {"lagm_ipq_map_param_from_channel_req_pc_data", lagm_pc_map_param_from_channel_req_get_sz},
        {"lagm_ipq_map_param_to_channel_req_pc_data", lagm_pc_map_param_to_channel_req_get_sz},
        {"lagm_ipq_map_param_resp_pc_data", lagm_pc_map_param_resp_get_sz},
        {"lagm_ipq_interface_changed_internal_pld", lagm_pc_intf_changed_get_sz},
        {"lagm_channel_info", lagm_channel_info_get_sz},
        {"lagm_ipq_lc_pc_list", lagm_ipq_lc_pc_list_get_sz},
        {"lagm_ipq_generic_rsp_tlv", lagm_ipq_generic_rsp_tlv_get_sz},
    };
    int pld_l1 = 0;
    for (const RecordEntry &rec : all_records()) {
        const lagm_schema_row_t *row = counted_row(rec.tbl);
        if (row == nullptr) continue;
        auto it = expected.find(rec.name);
        if (it != expected.end()) {
            EXPECT_EQ(row->count_cb, it->second) << rec.name;
        } else {
            // The 13 bring-up messages: u16 count tag 3, list tag 7.
            EXPECT_EQ(row->count_cb, lagm_pld_l1_get_sz) << rec.name;
            EXPECT_EQ(row->tag, 7u) << rec.name;
            ++pld_l1;
        }
    }
    EXPECT_EQ(pld_l1, 13);
}

void expect_rows(const RecordEntry &rec, const std::vector<documented::Row> &want)
{
    const std::vector<const lagm_schema_row_t *> got = rows_of(rec.tbl);
    ASSERT_EQ(got.size(), want.size()) << rec.name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(rec.name + " row " + std::to_string(i));
        EXPECT_EQ(got[i]->tag, want[i].tag);
        EXPECT_EQ(got[i]->elem_size, want[i].elem_size);
        EXPECT_EQ(got[i]->offset, want[i].offset);
        EXPECT_EQ(got[i]->kind, want[i].kind);
        EXPECT_EQ(got[i]->total_size, want[i].total_size);
        const lagm_schema_hdr_t *nested = nullptr;
        if (!want[i].nested.empty()) {
            nested = schema_test::record(want[i].nested).tbl;
            EXPECT_NE(nested, nullptr) << "no record " << want[i].nested;
        }
        EXPECT_EQ(got[i]->nested, nested);
    }
}

// Every row of every table, in table order, against the rows documented
// by hand (documented_rows.h, which also says where a table's shape is
// unusual): a swapped tag or offset survives a round trip, so only the
// rows themselves show it.
TEST(SchemaTables, RowsOfEveryTableInTableOrder)
{
    for (const RecordEntry &rec : all_records()) expect_rows(rec, documented::rows(rec.name));
    EXPECT_EQ(documented::tables().size(), all_records().size()) << "a documented record the library lacks";
}

}  // namespace
