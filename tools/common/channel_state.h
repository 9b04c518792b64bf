// What the tools call a channel's and a member's state: one meaning shared
// by lagmctl's output and the exporter's metrics (docs/json.md).
#ifndef LAGM_TOOLS_CHANNEL_STATE_H
#define LAGM_TOOLS_CHANNEL_STATE_H

#include <cstdint>

#include "lagm_kvs_query.h"
#include "lagm_kvs_records.h"

namespace lagm_tools {

// A channel's mode by name: any value but the two LACP modes is a static
// ("on") bundle.
inline const char *mode_name(uint32_t mode)
{
    if (mode == LAGM_KVS_MODE_LACP_ACTIVE) return "active";
    if (mode == LAGM_KVS_MODE_LACP_PASSIVE) return "passive";
    return "on";
}

// A member's state byte by name: 1 up, 0x40 suspended, 0 down.
inline const char *member_state_name(uint8_t state)
{
    switch (state) {
    case LAGM_KVS_MBR_STATE_ACTIVE:
        return "up";
    case LAGM_KVS_MBR_STATE_ACTIVE_ALT:
        return "suspended";
    case LAGM_KVS_MBR_STATE_DOWN:
        return "down";
    default:
        return "other";
    }
}

// A member's membership byte by name: 1 operational, 3 configured only.
inline const char *membership_name(uint8_t membership)
{
    switch (membership) {
    case LAGM_KVS_MBR_OPERATIONAL:
        return "operational";
    case LAGM_KVS_MBR_CONFIG_ONLY:
        return "configured";
    default:
        return "other";
    }
}

// Total members: every entry the record lists (at most 16), whatever its
// state or membership.
inline uint32_t total_members(const lagm_kvs_info_t &rec)
{
    return rec.num_members < LAGM_KVS_MAX_MEMBERS ? rec.num_members : LAGM_KVS_MAX_MEMBERS;
}

// Active: state 1, exactly what get_num_of_active_members counts when not
// asked for suspended members; membership does not matter.
inline bool state_active(uint8_t state)
{
    return state == LAGM_KVS_MBR_STATE_ACTIVE;
}

inline bool member_active(const lagm_kvs_member_info_t &m)
{
    return state_active(m.state);
}

inline uint32_t active_members(const lagm_kvs_info_t &rec)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < total_members(rec); ++i) n += member_active(rec.members[i]) ? 1 : 0;
    return n;
}

// A channel is up when at least one member is active, down otherwise.
inline bool channel_up(const lagm_kvs_info_t &rec)
{
    return active_members(rec) > 0;
}

inline const char *channel_status_name(uint32_t active)
{
    return active > 0 ? "up" : "down";
}

inline const char *channel_status_name(const lagm_kvs_info_t &rec)
{
    return channel_status_name(active_members(rec));
}

}  // namespace lagm_tools

#endif
