// Questions about the members of one port-channel: the active ones, the
// member for an rbh value, hif members and the min-link suspend value.
#include <cstdlib>

#include "if_index.h"
#include "query_util.h"

namespace lagm {
namespace {

// Reads the record of a channel into a zeroed probe.
uint32_t read_channel(uint32_t pc_if_index, uint16_t ptn_id, lagm_kvs_info_t *probe)
{
    memset(probe, 0, sizeof *probe);
    probe->pc_if_index = pc_if_index;
    probe->ptn_id = ptn_id;
    return lagm_get_pc_info(probe);
}

bool is_active(const lagm_kvs_member_info_t &m, uint32_t flag)
{
    return m.state == LAGM_KVS_MBR_STATE_ACTIVE ||
           (flag != 0 && m.state == LAGM_KVS_MBR_STATE_ACTIVE_ALT);
}

// An ifIndex whose type the platform cannot tell is not a hif port.
bool is_hif_port(uint32_t if_index)
{
    uint8_t type = 0;
    (void)if_index_get_type(if_index, &type);
    return type == IF_TYPE_HIF;
}

uint32_t has_hif_member(uint32_t pc_if_index, uint16_t ptn_id)
{
    lagm_kvs_info_t probe;
    if (read_channel(pc_if_index, ptn_id, &probe) != 0) return 0;
    uint32_t n = member_walk_count(probe);
    for (uint32_t i = 0; i < n; ++i)
        if (is_hif_port(probe.members[i].if_index)) return 1;
    return 0;
}

}  // namespace
}  // namespace lagm

using namespace lagm;

extern "C" {

LAGM_API uint32_t get_pc_active_members(uint32_t pc_if_index, uint32_t *count,
                                        uint32_t **members, uint32_t flag)
{
    if (count == nullptr || members == nullptr) return LAGM_ERR_INVALID;
    lagm_kvs_info_t probe;
    uint32_t rc = read_channel(pc_if_index, 0, &probe);
    *count = 0;
    if (rc != 0) return rc;
    uint32_t n = member_walk_count(probe);
    if (n == 0) return 0;
    *members = static_cast<uint32_t *>(malloc(n * sizeof(uint32_t)));
    if (*members == nullptr) return 1;
    memset(*members, 0, n * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i) {
        const lagm_kvs_member_info_t &m = probe.members[i];
        if (is_active(m, flag)) (*members)[(*count)++] = m.if_index;
    }
    return 0;
}

LAGM_API uint32_t get_num_of_active_members(uint32_t pc_if_index, uint32_t *count, uint32_t flag)
{
    if (count == nullptr) return LAGM_ERR_INVALID;
    *count = 0;
    lagm_kvs_info_t probe;
    uint32_t rc = read_channel(pc_if_index, 0, &probe);
    if (rc != 0) return rc;
    uint32_t n = member_walk_count(probe);
    for (uint32_t i = 0; i < n; ++i)
        if (is_active(probe.members[i], flag)) ++*count;
    return 0;
}

LAGM_API uint32_t lagm_get_pc_mbr_ifidx_from_rbh(uint32_t if_index, uint32_t rbh,
                                                 uint32_t *member_if_index)
{
    if (member_if_index == nullptr) return LAGM_ERR_INVALID;
    if (if_index_is_sub_intf(if_index)) if_index = if_index_get_mainintf_from_subintf(if_index);
    lagm_kvs_info_t probe;
    if (read_channel(if_index, 0, &probe) != 0) return 1;
    uint32_t n = member_walk_count(probe);
    for (uint32_t i = 0; i < n; ++i) {
        const lagm_kvs_member_info_t &m = probe.members[i];
        if (m.state == LAGM_KVS_MBR_STATE_ACTIVE && static_cast<uint32_t>(m.rbh) == rbh) {
            *member_if_index = m.if_index;
            return 0;
        }
    }
    return LAGM_ERR_INVALID;
}

LAGM_API uint32_t lagm_is_hifpc(uint32_t pc_if_index)
{
    return has_hif_member(pc_if_index, 0);
}

LAGM_API uint32_t lagm_is_hifpc_in_ptn(uint32_t pc_if_index, uint32_t ptn_id)
{
    return has_hif_member(pc_if_index, static_cast<uint16_t>(ptn_id));
}

LAGM_API uint32_t lagm_kvs_check_hif_port_fpc_minlink_suspend(uint32_t port_if_index,
                                                              uint32_t pc_if_index,
                                                              uint32_t *suspend)
{
    if (suspend == nullptr) return LAGM_ERR_INVALID;
    *suspend = 0;
    if (!is_hif_port(port_if_index)) return 0;
    lagm_kvs_info_t probe;
    uint32_t rc = read_channel(pc_if_index, 0, &probe);
    if (rc != 0) return rc;
    *suspend = probe.fpc_minlink_suspend;
    return 0;
}

}  // extern "C"
