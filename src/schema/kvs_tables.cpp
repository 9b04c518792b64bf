// Schema tables of the port-channel database records.
#include "lagm_kvs_records.h"
#include "schema_plans.h"
#include "schema_rows.h"

LAGM_SCHEMA_TABLE(lagm_kvs_member_info, nullptr,
                  LAGM_FIELD(1, if_index, 1),
                  LAGM_FIELD(2, state, 1),
                  LAGM_FIELD(3, membership, 1),
                  LAGM_FIELD(4, rbh, 1));

LAGM_SCHEMA_TABLE(lagm_kvs_info, nullptr,
                  LAGM_FIELD(1, tag1, 1),
                  LAGM_FIELD(2, ptn_id, 1),
                  LAGM_FIELD(3, pc_if_index, 1),
                  LAGM_FIELD(4, tag4, 1),
                  LAGM_FIELD(5, mode, 1),
                  LAGM_FIELD(6, num_members, 1),
                  LAGM_FIELD(7, tag7, 1),
                  LAGM_FIXED_RECORDS(8, members, 3, lagm_kvs_member_info),
                  LAGM_FIELD(10, tag10, 1),
                  LAGM_FIELD(11, tag11, 1),
                  LAGM_FIELD(12, tag12, 1),
                  LAGM_FIELD(13, tag13, 1),
                  LAGM_FIELD(14, tag14, 1),
                  LAGM_FIELD(15, tag15, 1),
                  LAGM_FIELD(16, tag16, 1),
                  LAGM_FIELD(17, fpc_minlink_suspend, 1));

LAGM_SCHEMA_TABLE(lagm_kvs_info_port_data, nullptr,
                  LAGM_FIELD(8, if_index, 1),
                  LAGM_FIELD(44, state, 1),
                  LAGM_FIELD(45, membership, 1),
                  LAGM_FIELD(46, rbh, 1));

LAGM_SCHEMA_TABLE(lagm_kvs_info_pc_data, nullptr,
                  LAGM_FIELD(28, tag28, 1),
                  LAGM_FIELD(29, ptn_id, 1),
                  LAGM_FIELD(5, pc_if_index, 1),
                  LAGM_FIELD(26, tag26, 1),
                  LAGM_FIELD(30, mode, 1),
                  LAGM_FIELD(31, num_members, 1),
                  LAGM_FIELD(32, tag32, 1),
                  LAGM_FIELD(33, tag33, 1),
                  LAGM_FIELD(34, tag34, 1),
                  LAGM_FIELD(35, tag35, 1),
                  LAGM_FIELD(36, tag36, 1),
                  LAGM_FIELD(37, tag37, 1),
                  LAGM_FIELD(38, tag38, 1),
                  LAGM_FIELD(39, tag39, 1),
                  LAGM_FIELD(57, fpc_minlink_suspend, 1),
                  LAGM_FIELD(3, num_port_data, 1),
                  LAGM_COUNTED_RECORDS(6, port_data, 5, lagm_pc_kvs_info_get_sz,
                                       lagm_kvs_info_port_data));

LAGM_SCHEMA_TABLE(lagm_kvs_info_to_rmu_pc_data, nullptr,
                  LAGM_FIELD(28, tag28, 1),
                  LAGM_FIELD(59, tag59, 1),
                  LAGM_FIELD(29, tag29, 1),
                  LAGM_FIELD(5, tag5, 1),
                  LAGM_FIELD(26, tag26, 1),
                  LAGM_FIELD(30, tag30, 1),
                  LAGM_FIELD(31, tag31, 1),
                  LAGM_FIELD(32, tag32, 1),
                  LAGM_FIELD(33, tag33, 1),
                  LAGM_FIELD(34, tag34, 1),
                  LAGM_FIELD(35, tag35, 1),
                  LAGM_FIELD(36, tag36, 1),
                  LAGM_FIELD(37, tag37, 1),
                  LAGM_FIELD(38, tag38, 1),
                  LAGM_FIELD(39, tag39, 1),
                  LAGM_FIELD(3, tag3, 1),
                  LAGM_FIXED_RECORDS(6, tag6, 3, lagm_kvs_info_port_data));

LAGM_SCHEMA_TABLE(lagm_kvs_info_lacp_rmu, nullptr,
                  LAGM_FIELD(1, tag1, 1),
                  LAGM_COUNTED_RECORDS(2, tag2, 5, lagm_kvs_info_lacp_rmu_pc_data_get_sz,
                                       lagm_kvs_info_to_rmu_pc_data));

LAGM_SCHEMA_PLANS(kvs_plans, LAGM_KVS_RECORDS);
