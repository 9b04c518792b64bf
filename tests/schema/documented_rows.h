// The rows of every record's schema table as the record headers document
// them (include/lagm_*_records.h: fields named by their tags, their offsets
// and sizes), written out by hand in table order. The schema tests compare
// the library's tables with them; lagmctl's tests read its encodings by
// them. A tag or an offset swapped in a table survives every round trip,
// so only rows stated independently of the tables show it.
#ifndef LAGM_TESTS_SCHEMA_DOCUMENTED_ROWS_H
#define LAGM_TESTS_SCHEMA_DOCUMENTED_ROWS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace documented {

struct Row {
    uint32_t tag, elem_size, offset, kind, total_size;
    std::string nested;  // the nested or element record's name; empty for none
};

// Shorthands: a single value of kind k, a fixed array of n elements, a
// counted array and a nested record.
inline Row one(uint32_t tag, uint32_t width, uint32_t offset, uint32_t kind = 1)
{
    return {tag, width, offset, kind, width, ""};
}
inline Row fixed(uint32_t tag, uint32_t width, uint32_t n, uint32_t offset, uint32_t kind,
                 const char *nested = "")
{
    return {tag, width, offset, kind, width * n, nested};
}
inline Row counted(uint32_t tag, uint32_t width, uint32_t offset, uint32_t kind, const char *nested)
{
    return {tag, width, offset, kind, 0, nested};
}
inline Row nested(uint32_t tag, uint32_t width, uint32_t offset, const char *record)
{
    return {tag, width, offset, 0, width, record};
}

using Tables = std::map<std::string, std::vector<Row>>;

inline Tables make_tables()
{
    Tables t;
    // Port-channel database records. The channel record has tags 1 to 17
    // without 9; its members are a fixed array of 16 records at 26.
    t["lagm_kvs_info"] = {one(1, 4, 0), one(2, 2, 4), one(3, 4, 6), one(4, 4, 10), one(5, 4, 14),
                          one(6, 4, 18), one(7, 4, 22), fixed(8, 7, 16, 26, 3, "lagm_kvs_member_info"),
                          one(10, 4, 138), one(11, 4, 142), one(12, 4, 146), one(13, 4, 150),
                          one(14, 4, 154), one(15, 4, 158), one(16, 4, 162), one(17, 4, 166)};
    t["lagm_kvs_member_info"] = {one(1, 4, 0), one(2, 1, 4), one(3, 1, 5), one(4, 1, 6)};
    t["lagm_kvs_info_pc_data"] = {one(28, 4, 0),  one(29, 2, 4),  one(5, 4, 8),   one(26, 4, 12),
                                  one(30, 4, 16), one(31, 4, 20), one(32, 4, 24), one(33, 4, 28),
                                  one(34, 4, 32), one(35, 4, 36), one(36, 4, 40), one(37, 4, 44),
                                  one(38, 4, 48), one(39, 4, 52), one(57, 4, 56), one(3, 2, 60),
                                  counted(6, 8, 64, 5, "lagm_kvs_info_port_data")};
    t["lagm_kvs_info_port_data"] = {one(8, 4, 0), one(44, 1, 4), one(45, 1, 5), one(46, 1, 6)};
    t["lagm_kvs_info_lacp_rmu"] = {one(1, 4, 0), counted(2, 320, 4, 5, "lagm_kvs_info_to_rmu_pc_data")};
    // 32 port slots of 8 bytes: 256 bytes from 64.
    t["lagm_kvs_info_to_rmu_pc_data"] = {
        one(28, 4, 0),  one(59, 4, 4),  one(29, 2, 8),  one(5, 4, 12),  one(26, 4, 16), one(30, 4, 20),
        one(31, 4, 24), one(32, 4, 28), one(33, 4, 32), one(34, 4, 36), one(35, 4, 40), one(36, 4, 44),
        one(37, 4, 48), one(38, 4, 52), one(39, 4, 56), one(3, 2, 60),
        fixed(6, 8, 32, 64, 3, "lagm_kvs_info_port_data")};

    // Member bring-up messages: the port entries, then each _pld (a u16
    // count, tag 3, and the list, tag 7).
    t["lagm_protocol_up_req_port_data"] = {one(8, 4, 0),   one(9, 4, 4),   one(10, 4, 8),
                                           one(11, 2, 12), one(12, 4, 16), one(13, 6, 20),
                                           one(14, 4, 28), one(15, 4, 32), one(16, 4, 36)};
    t["lagm_protocol_up_resp_port_data"] = {one(17, 4, 0),           one(8, 4, 4),    one(18, 4, 8),
                                            fixed(19, 1, 100, 12, 3), one(20, 4, 112), one(21, 4, 116)};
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
        std::vector<Row> rows;
        for (std::size_t i = 0; i < tags.size(); ++i) rows.push_back(one(tags[i], 4, static_cast<uint32_t>(4 * i)));
        t[name] = rows;
    }
    const std::vector<std::pair<std::string, uint32_t>> plds = {
        {"lagm_protocol_up_req", 40},
        {"lagm_protocol_up_resp", 120},
        {"lagm_protocol_dn_req", 12},
        {"lagm_protocol_dn_resp", 8},
        {"lagm_rx_hw_enabled_req", 12},
        {"lagm_rx_hw_enabled_resp", 8},
        {"lagm_tx_hw_en_di_req", 12},
        {"lagm_tx_hw_en_di_resp", 12},
        {"lagm_hw_en_di_notif", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringup_req", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringup_resp", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_req", 12},
        {"lagm_fcoe_shadow_pc_mbr_bringdown_resp", 12},
    };
    for (const auto &[msg, port_size] : plds)
        t[msg + "_pld"] = {one(3, 2, 0), counted(7, port_size, 4, 5, (msg + "_port_data").c_str())};

    // Cross-chassis and notification messages.
    t["lagm_ipq_compat_check_req_pc_data"] = {one(3, 2, 0), one(5, 4, 4), one(25, 4, 8),
                                              counted(6, 12, 12, 5, "lagm_ipq_compat_check_req_port_data")};
    t["lagm_ipq_compat_check_req_port_data"] = {one(4, 4, 0), one(40, 4, 4), one(41, 4, 8)};
    t["lagm_ipq_compat_check_resp_pc_data"] = {one(3, 2, 0), one(5, 4, 4),
                                               counted(6, 12, 8, 5, "lagm_ipq_compat_check_resp_port_data")};
    t["lagm_ipq_compat_check_resp_port_data"] = {one(42, 4, 0), one(8, 4, 4), one(43, 4, 8)};
    t["lagm_ipq_map_param_from_channel_req_pc_data"] = {
        one(3, 2, 0), one(5, 4, 4), counted(6, 8, 8, 5, "lagm_ipq_map_param_from_channel_req_port_data")};
    t["lagm_ipq_map_param_from_channel_req_port_data"] = {one(4, 4, 0), one(40, 4, 4)};
    t["lagm_ipq_map_param_to_channel_req_pc_data"] = {
        one(3, 2, 0), one(5, 4, 4), counted(6, 12, 8, 5, "lagm_ipq_map_param_to_channel_req_port_data")};
    t["lagm_ipq_map_param_to_channel_req_port_data"] = {one(5, 4, 0), one(4, 4, 4), one(40, 4, 8)};
    t["lagm_ipq_map_param_resp_pc_data"] = {one(3, 2, 0), one(5, 4, 4),
                                            counted(6, 12, 8, 5, "lagm_ipq_map_param_resp_port_data")};
    t["lagm_ipq_map_param_resp_port_data"] = {one(42, 4, 0), one(8, 4, 4), one(43, 4, 8)};
    t["lagm_lacp_tcxm_type1_upd_req_pld"] = {one(1, 2, 0),
                                             counted(2, 104, 4, 5, "lagm_lacp_tcxm_type1_upd_req_pc_data")};
    // LACP type-1 entry: the 100 bytes right after tag 18, filling 104.
    t["lagm_lacp_tcxm_type1_upd_req_pc_data"] = {one(18, 4, 0), fixed(19, 1, 100, 4, 3)};
    // Interface changed: tag 50 twice, offset 20 first, then tag 51.
    t["lagm_ipq_interface_changed_internal_pld"] = {
        one(5, 4, 0),   one(27, 2, 4),  one(47, 1, 6),  one(48, 4, 8),  one(49, 8, 12),
        one(50, 4, 20), one(50, 4, 24), one(51, 4, 28), one(52, 4, 32),
        counted(53, 8, 36, 5, "lagm_ipq_interface_changed_internal_list")};
    t["lagm_ipq_interface_changed_internal_list"] = {one(8, 4, 0), one(54, 4, 4)};
    t["lagm_ipq_fop_changed_pld"] = {one(1, 4, 0), counted(2, 16, 4, 5, "lagm_ipq_fop_changed_pc_data")};
    t["lagm_ipq_fop_changed_pc_data"] = {one(5, 4, 0), one(27, 2, 4), one(55, 4, 8), one(56, 4, 12)};
    t["lagm_ipq_fpc_minlink_cond_upd_pld"] = {one(0, 4, 0),
                                              counted(1, 8, 4, 5, "lagm_ipq_fpc_minlink_cond_upd_pc_data")};
    t["lagm_ipq_fpc_minlink_cond_upd_pc_data"] = {one(2, 4, 0), one(3, 4, 4)};

    // FCoE shadow group. The member-change request's rows go by tag, its
    // offsets out of order.
    t["lagm_fcoe_shadow_pc_create_req"] = {one(3, 4, 0)};
    t["vsn2_lagm_fcoe_shadow_pc_delete_req"] = {one(4, 4, 0)};
    t["lagm_member_list"] = {one(1, 4, 0), fixed(2, 4, 16, 4, 3)};
    t["lagm_fcoe_shadow_pc_mbr_change_req"] = {one(5, 4, 0),
                                               nested(6, 68, 16, "lagm_member_list"),
                                               nested(7, 68, 84, "lagm_member_list"),
                                               one(8, 4, 4),
                                               one(9, 4, 8),
                                               one(10, 4, 12)};
    t["lagm_fcoe_shadow_pc_mbr_bringup_req"] = {one(11, 1, 0, 0), one(12, 4, 1), fixed(13, 4, 32, 5, 3),
                                                one(14, 4, 133)};
    t["lagm_fcoe_shadow_pc_mbr_bringdown_req"] = {one(15, 1, 0, 0), one(16, 4, 1), fixed(17, 4, 32, 5, 3),
                                                  one(18, 4, 133)};
    t["lagm_fcoe_shadow_pc_gen_rsp"] = {one(19, 4, 0), one(20, 4, 4), one(21, 4, 8)};
    t["lagm_fcoe_shadow_pc_mbr_bringup_rsp"] = {one(22, 4, 0), one(23, 1, 4, 0), one(24, 4, 5),
                                                fixed(25, 4, 32, 9, 3)};

    // Line-card group. Channel information: the count (tag 30, offset 24)
    // is the eighth row, before the port states it counts (tag 40); its TLV
    // form has 64 fixed slots of 8 bytes there instead. The line-card set
    // ends with a channel information and its tail.
    t["lagm_port_state"] = {one(26, 4, 0, 0), one(27, 1, 4, 0)};
    t["liod_decision_payload"] = {one(28, 4, 0, 0), one(29, 4, 4, 0)};
    t["lagm_channel_info"] = {one(31, 1, 0, 0),  one(32, 4, 4, 0),  one(33, 4, 8, 0),  one(34, 1, 12, 0),
                              one(35, 1, 13, 0), one(36, 2, 14, 0), one(37, 8, 16, 0), one(30, 4, 24, 0),
                              one(38, 4, 28, 0), one(39, 4, 32, 0), counted(40, 8, 36, 4, "lagm_port_state")};
    t["lagm_channel_info_tlv"] = {one(31, 1, 0, 0),  one(32, 4, 4, 0),  one(33, 4, 8, 0),
                                  one(34, 1, 12, 0), one(35, 1, 13, 0), one(36, 2, 14, 0),
                                  one(37, 8, 16, 0), one(30, 4, 24, 0), one(38, 4, 28, 0),
                                  one(39, 4, 32, 0), fixed(40, 8, 64, 36, 2)};
    t["lagm_lc_pc_info"] = {nested(42, 548, 0, "lagm_channel_info_tlv"),
                            nested(43, 8, 548, "liod_decision_payload")};
    t["lagm_ipq_lc_pc_list"] = {one(44, 4, 0), one(45, 4, 4), counted(46, 556, 8, 4, "lagm_lc_pc_info")};
    t["lagm_ipq_lc_set"] = {one(41, 4, 0, 0), nested(42, 36, 4, "lagm_channel_info")};
    t["lagm_ipq_generic_rsp_tlv"] = {one(49, 4, 0), one(50, 4, 4),
                                     counted(51, 8, 8, 4, "lagm_lc_pc_resp_data")};
    t["lagm_lc_pc_resp_data"] = {one(47, 4, 0), one(48, 4, 4)};
    return t;
}

inline const Tables &tables()
{
    static const Tables all = make_tables();
    return all;
}

// The documented rows of a record (empty for a name not documented).
inline const std::vector<Row> &rows(const std::string &record)
{
    static const std::vector<Row> none;
    const auto it = tables().find(record);
    return it == tables().end() ? none : it->second;
}

}  // namespace documented

#endif
