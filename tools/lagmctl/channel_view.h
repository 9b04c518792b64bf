// How lagmctl shows a port-channel: mode names, member state flags, the
// summary line of show and lacp, and the full record of show port-channelN.
// The meanings of active, total, up and down are those of channel_state.h
// (docs/json.md).
#ifndef LAGM_TOOLS_LAGMCTL_CHANNEL_VIEW_H
#define LAGM_TOOLS_LAGMCTL_CHANNEL_VIEW_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lagm_kvs_records.h"

namespace lagmctl {

using json = nlohmann::ordered_json;

struct MemberView {
    uint32_t if_index;
    uint8_t state;
    uint8_t membership;
    uint8_t rbh;
};

struct ChannelView {
    uint32_t pc_if_index = 0;
    uint16_t ptn_id = 0;
    uint32_t mode = 0;
    uint32_t num_members = 0;         // as stored
    std::vector<MemberView> members;  // the entries the record lists (total)
};

// The view of a 170-byte record: its first num_members entries (at most 16).
ChannelView view_of(const lagm_kvs_info_t &rec);

// "active" (5), "passive" (6), "on" (anything else).
std::string mode_name(uint32_t mode);

// Member flags: U up (state 1), S suspended (state 0x40), D down (state
// 0), ? any other state; c added for a configured-only member
// (membership 3).
std::string member_flags(const MemberView &m);
extern const char kFlagsLegend[];

// A port-channel named in an answer: {"channel": N, "name": "port-channelN"}
// (the name as given, so also a sub-interface's).
json channel_ref(uint32_t pc_if_index);

// A member object (docs/json.md): port, state, membership, rbh, flags.
json member_json(const MemberView &m);

// Summary of a channel, as JSON and as one line of the show table.
json summary_json(const ChannelView &v);
std::string summary_header();
std::string summary_line(const json &summary);
// "Ethernet1/1(U) Ethernet1/2(S)".
std::string members_text(const json &members);

// The full record: every field by name, members with their names.
json record_json(const lagm_kvs_info_t &rec);
std::string record_text(const json &record);

}  // namespace lagmctl

#endif
