// Schema tables of the port-channel database records.
#include "lagm_kvs_records.h"
#include "schema_rows.h"

using namespace lagm::schema;

LAGM_SCHEMA_TABLE(lagm_kvs_member_info, 7, nullptr,
                  row_single(1, 4, 0, 1),
                  row_single(2, 1, 4, 1),
                  row_single(3, 1, 5, 1),
                  row_single(4, 1, 6, 1));

LAGM_SCHEMA_TABLE(lagm_kvs_info, 170, nullptr,
                  row_single(1, 4, 0, 1),
                  row_single(2, 2, 4, 1),
                  row_single(3, 4, 6, 1),
                  row_single(4, 4, 10, 1),
                  row_single(5, 4, 14, 1),
                  row_single(6, 4, 18, 1),
                  row_single(7, 4, 22, 1),
                  row_fixed(8, 7, 16, 26, 3, &lagm_kvs_member_info_tbl.hdr),
                  row_single(10, 4, 138, 1),
                  row_single(11, 4, 142, 1),
                  row_single(12, 4, 146, 1),
                  row_single(13, 4, 150, 1),
                  row_single(14, 4, 154, 1),
                  row_single(15, 4, 158, 1),
                  row_single(16, 4, 162, 1),
                  row_single(17, 4, 166, 1));

LAGM_SCHEMA_TABLE(lagm_kvs_info_port_data, 8, nullptr,
                  row_single(8, 4, 0, 1),
                  row_single(44, 1, 4, 1),
                  row_single(45, 1, 5, 1),
                  row_single(46, 1, 6, 1));

LAGM_SCHEMA_TABLE(lagm_kvs_info_pc_data, 64, nullptr,
                  row_single(28, 4, 0, 1),
                  row_single(29, 2, 4, 1),
                  row_single(5, 4, 8, 1),
                  row_single(26, 4, 12, 1),
                  row_single(30, 4, 16, 1),
                  row_single(31, 4, 20, 1),
                  row_single(32, 4, 24, 1),
                  row_single(33, 4, 28, 1),
                  row_single(34, 4, 32, 1),
                  row_single(35, 4, 36, 1),
                  row_single(36, 4, 40, 1),
                  row_single(37, 4, 44, 1),
                  row_single(38, 4, 48, 1),
                  row_single(39, 4, 52, 1),
                  row_single(57, 4, 56, 1),
                  row_single(3, 2, 60, 1),
                  row_counted(6, 8, 64, 5, lagm_pc_kvs_info_get_sz,
                              &lagm_kvs_info_port_data_tbl.hdr));

LAGM_SCHEMA_TABLE(lagm_kvs_info_to_rmu_pc_data, 320, nullptr,
                  row_single(28, 4, 0, 1),
                  row_single(59, 4, 4, 1),
                  row_single(29, 2, 8, 1),
                  row_single(5, 4, 12, 1),
                  row_single(26, 4, 16, 1),
                  row_single(30, 4, 20, 1),
                  row_single(31, 4, 24, 1),
                  row_single(32, 4, 28, 1),
                  row_single(33, 4, 32, 1),
                  row_single(34, 4, 36, 1),
                  row_single(35, 4, 40, 1),
                  row_single(36, 4, 44, 1),
                  row_single(37, 4, 48, 1),
                  row_single(38, 4, 52, 1),
                  row_single(39, 4, 56, 1),
                  row_single(3, 2, 60, 1),
                  row_fixed(6, 8, 32, 64, 3, &lagm_kvs_info_port_data_tbl.hdr));

LAGM_SCHEMA_TABLE(lagm_kvs_info_lacp_rmu, 4, nullptr,
                  row_single(1, 4, 0, 1),
                  row_counted(2, 320, 4, 5, lagm_kvs_info_lacp_rmu_pc_data_get_sz,
                              &lagm_kvs_info_to_rmu_pc_data_tbl.hdr));
