// The 67 schema tables: the format's rules on every table, the kinds in
// all tables together, the default-init callbacks, and the contents of a
// few tables whose shape is unusual.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lagm_records_all.h"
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

struct RowSpec {
    uint32_t tag, elem_size, offset, kind, total_size;
    const lagm_schema_hdr_t *nested;
};

void expect_rows(const std::string &name, const std::vector<RowSpec> &want)
{
    const std::vector<const lagm_schema_row_t *> got = rows_of(schema_test::record(name).tbl);
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(name + " row " + std::to_string(i));
        EXPECT_EQ(got[i]->tag, want[i].tag);
        EXPECT_EQ(got[i]->elem_size, want[i].elem_size);
        EXPECT_EQ(got[i]->offset, want[i].offset);
        EXPECT_EQ(got[i]->kind, want[i].kind);
        EXPECT_EQ(got[i]->total_size, want[i].total_size);
        EXPECT_EQ(got[i]->nested, want[i].nested);
    }
}

TEST(SchemaTables, RowsOfTablesWithUnusualShapes)
{
    // Member-change request: rows by tag, offsets out of order.
    expect_rows("lagm_fcoe_shadow_pc_mbr_change_req",
                {{5, 4, 0, 1, 4, nullptr},
                 {6, 68, 16, 0, 68, &lagm_member_list_tbl.hdr},
                 {7, 68, 84, 0, 68, &lagm_member_list_tbl.hdr},
                 {8, 4, 4, 1, 4, nullptr},
                 {9, 4, 8, 1, 4, nullptr},
                 {10, 4, 12, 1, 4, nullptr}});
    // Interface changed: tag 50 twice, offset 20 first, then tag 51.
    expect_rows("lagm_ipq_interface_changed_internal_pld",
                {{5, 4, 0, 1, 4, nullptr},
                 {27, 2, 4, 1, 2, nullptr},
                 {47, 1, 6, 1, 1, nullptr},
                 {48, 4, 8, 1, 4, nullptr},
                 {49, 8, 12, 1, 8, nullptr},
                 {50, 4, 20, 1, 4, nullptr},
                 {50, 4, 24, 1, 4, nullptr},
                 {51, 4, 28, 1, 4, nullptr},
                 {52, 4, 32, 1, 4, nullptr},
                 {53, 8, 36, 5, 0, &lagm_ipq_interface_changed_internal_list_tbl.hdr}});
    // Channel information: the count (tag 30, offset 24) is the eighth row.
    expect_rows("lagm_channel_info",
                {{31, 1, 0, 0, 1, nullptr},
                 {32, 4, 4, 0, 4, nullptr},
                 {33, 4, 8, 0, 4, nullptr},
                 {34, 1, 12, 0, 1, nullptr},
                 {35, 1, 13, 0, 1, nullptr},
                 {36, 2, 14, 0, 2, nullptr},
                 {37, 8, 16, 0, 8, nullptr},
                 {30, 4, 24, 0, 4, nullptr},
                 {38, 4, 28, 0, 4, nullptr},
                 {39, 4, 32, 0, 4, nullptr},
                 {40, 8, 36, 4, 0, &lagm_port_state_tbl.hdr}});
    // LACP type-1 entry: the 100 bytes right after tag 18, filling 104.
    expect_rows("lagm_lacp_tcxm_type1_upd_req_pc_data",
                {{18, 4, 0, 1, 4, nullptr}, {19, 1, 4, 3, 100, nullptr}});
    // Line-card set: a channel information with its tail as the last field.
    expect_rows("lagm_ipq_lc_set",
                {{41, 4, 0, 0, 4, nullptr}, {42, 36, 4, 0, 36, &lagm_channel_info_tbl.hdr}});
}

// Shorthands for the rows below: a single value of kind k, a fixed array
// of n elements, a counted array and a nested record.
RowSpec one(uint32_t tag, uint32_t width, uint32_t offset, uint32_t kind = 1)
{
    return {tag, width, offset, kind, width, nullptr};
}
RowSpec fixed(uint32_t tag, uint32_t width, uint32_t n, uint32_t offset, uint32_t kind,
              const lagm_schema_hdr_t *nested = nullptr)
{
    return {tag, width, offset, kind, width * n, nested};
}
RowSpec counted(uint32_t tag, uint32_t width, uint32_t offset, uint32_t kind,
                const lagm_schema_hdr_t *nested)
{
    return {tag, width, offset, kind, 0, nested};
}
RowSpec nested(uint32_t tag, uint32_t width, uint32_t offset, const lagm_schema_hdr_t *tbl)
{
    return {tag, width, offset, 0, width, tbl};
}

// Every row of every other table, in table order: a swapped tag or offset
// survives a round trip, so only the rows themselves show it.
TEST(SchemaTables, RowsOfEveryTableInTableOrder)
{
    expect_rows("lagm_kvs_info",
                {one(1, 4, 0), one(2, 2, 4), one(3, 4, 6), one(4, 4, 10), one(5, 4, 14),
                 one(6, 4, 18), one(7, 4, 22),
                 fixed(8, 7, 16, 26, 3, &lagm_kvs_member_info_tbl.hdr), one(10, 4, 138),
                 one(11, 4, 142), one(12, 4, 146), one(13, 4, 150), one(14, 4, 154),
                 one(15, 4, 158), one(16, 4, 162), one(17, 4, 166)});
    expect_rows("lagm_kvs_member_info", {one(1, 4, 0), one(2, 1, 4), one(3, 1, 5), one(4, 1, 6)});
    expect_rows("lagm_kvs_info_pc_data",
                {one(28, 4, 0), one(29, 2, 4), one(5, 4, 8), one(26, 4, 12), one(30, 4, 16),
                 one(31, 4, 20), one(32, 4, 24), one(33, 4, 28), one(34, 4, 32), one(35, 4, 36),
                 one(36, 4, 40), one(37, 4, 44), one(38, 4, 48), one(39, 4, 52), one(57, 4, 56),
                 one(3, 2, 60), counted(6, 8, 64, 5, &lagm_kvs_info_port_data_tbl.hdr)});
    expect_rows("lagm_kvs_info_port_data",
                {one(8, 4, 0), one(44, 1, 4), one(45, 1, 5), one(46, 1, 6)});
    expect_rows("lagm_kvs_info_lacp_rmu",
                {one(1, 4, 0), counted(2, 320, 4, 5, &lagm_kvs_info_to_rmu_pc_data_tbl.hdr)});
    expect_rows("lagm_kvs_info_to_rmu_pc_data",
                {one(28, 4, 0), one(59, 4, 4), one(29, 2, 8), one(5, 4, 12), one(26, 4, 16),
                 one(30, 4, 20), one(31, 4, 24), one(32, 4, 28), one(33, 4, 32), one(34, 4, 36),
                 one(35, 4, 40), one(36, 4, 44), one(37, 4, 48), one(38, 4, 52), one(39, 4, 56),
                 one(3, 2, 60), fixed(6, 8, 32, 64, 3, &lagm_kvs_info_port_data_tbl.hdr)});

    // Member bring-up messages: the port entries, then each _pld.
    expect_rows("lagm_protocol_up_req_port_data",
                {one(8, 4, 0), one(9, 4, 4), one(10, 4, 8), one(11, 2, 12), one(12, 4, 16),
                 one(13, 6, 20), one(14, 4, 28), one(15, 4, 32), one(16, 4, 36)});
    expect_rows("lagm_protocol_up_resp_port_data",
                {one(17, 4, 0), one(8, 4, 4), one(18, 4, 8), fixed(19, 1, 100, 12, 3),
                 one(20, 4, 112), one(21, 4, 116)});
    const std::vector<std::pair<std::string, std::vector<uint32_t>>> ports = {
        {"lagm_protocol_dn_req_port_data", {4, 9, 24}},
        {"lagm_protocol_dn_resp_port_data", {17, 4}},
        {"lagm_rx_hw_enabled_req_port_data", {8, 18, 22}},
        {"lagm_rx_hw_enabled_resp_port_data", {17, 8}},
        {"lagm_tx_hw_en_di_req_port_data", {8, 18, 22}},
        {"lagm_tx_hw_en_di_resp_port_data", {17, 8, 22}},
        {"lagm_hw_en_di_notif_port_data", {8, 18, 22}},
        {"lagm_fcoe_shadow_pc_mbr_bringup_req_port_data", {8, 5, 26}},
        {"lagm_fcoe_shadow_pc_mbr_bringup_resp_port_data", {8, 5, 23}},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_req_port_data", {8, 5, 26}},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_resp_port_data", {8, 5, 23}},
    };
    for (const auto &[name, tags] : ports) {
        std::vector<RowSpec> rows;
        for (std::size_t i = 0; i < tags.size(); ++i)
            rows.push_back(one(tags[i], 4, static_cast<uint32_t>(4 * i)));
        expect_rows(name, rows);
    }
    const std::vector<std::pair<std::string, uint32_t>> plds = {
        {"lagm_protocol_up_req", 40}, {"lagm_protocol_up_resp", 120},
        {"lagm_protocol_dn_req", 12}, {"lagm_protocol_dn_resp", 8},
        {"lagm_rx_hw_enabled_req", 12}, {"lagm_rx_hw_enabled_resp", 8},
        {"lagm_tx_hw_en_di_req", 12}, {"lagm_tx_hw_en_di_resp", 12},
        {"lagm_hw_en_di_notif", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringup_req", 12}, {"lagm_fcoe_shadow_pc_mbr_bringup_resp", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_req", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_resp", 12},
    };
    for (const auto &[msg, port_size] : plds)
        expect_rows(msg + "_pld",
                    {one(3, 2, 0),
                     counted(7, port_size, 4, 5, schema_test::record(msg + "_port_data").tbl)});

    // Cross-chassis and notification messages.
    expect_rows("lagm_ipq_compat_check_req_pc_data",
                {one(3, 2, 0), one(5, 4, 4), one(25, 4, 8),
                 counted(6, 12, 12, 5, &lagm_ipq_compat_check_req_port_data_tbl.hdr)});
    expect_rows("lagm_ipq_compat_check_req_port_data", {one(4, 4, 0), one(40, 4, 4), one(41, 4, 8)});
    expect_rows("lagm_ipq_compat_check_resp_pc_data",
                {one(3, 2, 0), one(5, 4, 4),
                 counted(6, 12, 8, 5, &lagm_ipq_compat_check_resp_port_data_tbl.hdr)});
    expect_rows("lagm_ipq_compat_check_resp_port_data", {one(42, 4, 0), one(8, 4, 4), one(43, 4, 8)});
    expect_rows("lagm_ipq_map_param_from_channel_req_pc_data",
                {one(3, 2, 0), one(5, 4, 4),
                 counted(6, 8, 8, 5, &lagm_ipq_map_param_from_channel_req_port_data_tbl.hdr)});
    expect_rows("lagm_ipq_map_param_from_channel_req_port_data", {one(4, 4, 0), one(40, 4, 4)});
    expect_rows("lagm_ipq_map_param_to_channel_req_pc_data",
                {one(3, 2, 0), one(5, 4, 4),
                 counted(6, 12, 8, 5, &lagm_ipq_map_param_to_channel_req_port_data_tbl.hdr)});
    expect_rows("lagm_ipq_map_param_to_channel_req_port_data",
                {one(5, 4, 0), one(4, 4, 4), one(40, 4, 8)});
    expect_rows("lagm_ipq_map_param_resp_pc_data",
                {one(3, 2, 0), one(5, 4, 4),
                 counted(6, 12, 8, 5, &lagm_ipq_map_param_resp_port_data_tbl.hdr)});
    expect_rows("lagm_ipq_map_param_resp_port_data", {one(42, 4, 0), one(8, 4, 4), one(43, 4, 8)});
    expect_rows("lagm_lacp_tcxm_type1_upd_req_pld",
                {one(1, 2, 0), counted(2, 104, 4, 5, &lagm_lacp_tcxm_type1_upd_req_pc_data_tbl.hdr)});
    expect_rows("lagm_ipq_interface_changed_internal_list", {one(8, 4, 0), one(54, 4, 4)});
    expect_rows("lagm_ipq_fop_changed_pld",
                {one(1, 4, 0), counted(2, 16, 4, 5, &lagm_ipq_fop_changed_pc_data_tbl.hdr)});
    expect_rows("lagm_ipq_fop_changed_pc_data",
                {one(5, 4, 0), one(27, 2, 4), one(55, 4, 8), one(56, 4, 12)});
    expect_rows("lagm_ipq_fpc_minlink_cond_upd_pld",
                {one(0, 4, 0), counted(1, 8, 4, 5, &lagm_ipq_fpc_minlink_cond_upd_pc_data_tbl.hdr)});
    expect_rows("lagm_ipq_fpc_minlink_cond_upd_pc_data", {one(2, 4, 0), one(3, 4, 4)});

    // FCoE shadow group.
    expect_rows("lagm_fcoe_shadow_pc_create_req", {one(3, 4, 0)});
    expect_rows("vsn2_lagm_fcoe_shadow_pc_delete_req", {one(4, 4, 0)});
    expect_rows("lagm_member_list", {one(1, 4, 0), fixed(2, 4, 16, 4, 3)});
    expect_rows("lagm_fcoe_shadow_pc_mbr_bringup_req",
                {one(11, 1, 0, 0), one(12, 4, 1), fixed(13, 4, 32, 5, 3), one(14, 4, 133)});
    expect_rows("lagm_fcoe_shadow_pc_mbr_bringdown_req",
                {one(15, 1, 0, 0), one(16, 4, 1), fixed(17, 4, 32, 5, 3), one(18, 4, 133)});
    expect_rows("lagm_fcoe_shadow_pc_gen_rsp", {one(19, 4, 0), one(20, 4, 4), one(21, 4, 8)});
    expect_rows("lagm_fcoe_shadow_pc_mbr_bringup_rsp",
                {one(22, 4, 0), one(23, 1, 4, 0), one(24, 4, 5), fixed(25, 4, 32, 9, 3)});

    // Line-card group.
    expect_rows("lagm_port_state", {one(26, 4, 0, 0), one(27, 1, 4, 0)});
    expect_rows("liod_decision_payload", {one(28, 4, 0, 0), one(29, 4, 4, 0)});
    expect_rows("lagm_channel_info_tlv",
                {one(31, 1, 0, 0), one(32, 4, 4, 0), one(33, 4, 8, 0), one(34, 1, 12, 0),
                 one(35, 1, 13, 0), one(36, 2, 14, 0), one(37, 8, 16, 0), one(30, 4, 24, 0),
                 one(38, 4, 28, 0), one(39, 4, 32, 0), fixed(40, 8, 64, 36, 2)});
    expect_rows("lagm_lc_pc_info", {nested(42, 548, 0, &lagm_channel_info_tlv_tbl.hdr),
                                    nested(43, 8, 548, &liod_decision_payload_tbl.hdr)});
    expect_rows("lagm_ipq_lc_pc_list",
                {one(44, 4, 0), one(45, 4, 4), counted(46, 556, 8, 4, &lagm_lc_pc_info_tbl.hdr)});
    expect_rows("lagm_ipq_generic_rsp_tlv",
                {one(49, 4, 0), one(50, 4, 4), counted(51, 8, 8, 4, &lagm_lc_pc_resp_data_tbl.hdr)});
    expect_rows("lagm_lc_pc_resp_data", {one(47, 4, 0), one(48, 4, 4)});
}

TEST(SchemaTables, ChannelRecordMembersAndFixedForms)
{
    const std::vector<const lagm_schema_row_t *> info = rows_of(&lagm_kvs_info_tbl.hdr);
    ASSERT_EQ(info.size(), 16u);  // tags 1 to 17 without 9
    const lagm_schema_row_t *members = info[7];
    EXPECT_EQ(members->tag, 8u);
    EXPECT_EQ(members->elem_size, 7u);
    EXPECT_EQ(members->offset, 26u);
    EXPECT_EQ(members->kind, 3u);
    EXPECT_EQ(members->total_size, 112u);
    EXPECT_EQ(members->nested, &lagm_kvs_member_info_tbl.hdr);
    EXPECT_EQ(info[8]->tag, 10u);

    const lagm_schema_row_t *slots = rows_of(&lagm_channel_info_tlv_tbl.hdr).back();
    EXPECT_EQ(slots->kind, 2u);
    EXPECT_EQ(slots->elem_size, 8u);
    EXPECT_EQ(slots->total_size, 512u);

    const lagm_schema_row_t *rmu_ports = rows_of(&lagm_kvs_info_to_rmu_pc_data_tbl.hdr).back();
    EXPECT_EQ(rmu_ports->total_size, 256u);
    EXPECT_EQ(rmu_ports->nested, &lagm_kvs_info_port_data_tbl.hdr);
}

}  // namespace
