/*
 * A strict client: compiled as C99, C11 and C++17 with -pedantic -Wall
 * -Wextra -Werror (the api.header_pedantic tests). It includes every public
 * header (every_public_header.h, written by the build from the .h files of include/),
 * then the umbrella header again, and uses the records whose declarations
 * need a GNU extension: flexible array members, and lagm_ipq_lc_set_t,
 * whose last member ends in one.
 */
#include "every_public_header.h"
#include "lagm_kvs.h"

/* The port state i of a line-card set: a flexible array inside a member. */
uint32_t client_port_state(const lagm_ipq_lc_set_t *set, uint32_t i);
uint32_t client_port_state(const lagm_ipq_lc_set_t *set, uint32_t i)
{
    return set->tag42.tag40[i].tag26;
}

/* Bytes of a stored pc_data record with its port_data records. */
size_t client_pc_data_size(const lagm_kvs_info_pc_data_t *pc);
size_t client_pc_data_size(const lagm_kvs_info_pc_data_t *pc)
{
    return sizeof(*pc) + pc->num_port_data * sizeof(pc->port_data[0]);
}

/* The first member's ifIndex of the lacp_rmu payload's last channel. */
uint32_t client_last_rmu_port(const lagm_kvs_info_lacp_rmu_t *rmu);
uint32_t client_last_rmu_port(const lagm_kvs_info_lacp_rmu_t *rmu)
{
    return rmu->tag1 == 0 ? 0 : rmu->tag2[rmu->tag1 - 1].tag6[0].if_index;
}

/* Calls through the generated record operations and a payload family. */
uint32_t client_measure(const lagm_ipq_generic_rsp_tlv_t *rsp, const void *unpacked);
uint32_t client_measure(const lagm_ipq_generic_rsp_tlv_t *rsp, const void *unpacked)
{
    return lagm_ipq_generic_rsp_tlv_get_tlv_sz(rsp) +
           lagm_ipq_compat_check_req_get_all_tlv_size(unpacked) +
           (uint32_t)lagm_schema_rows(&lagm_ipq_lc_set_tbl.hdr)->tag;
}
