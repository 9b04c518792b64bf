// The changes between two states of a partition's port-channels, as
// monitor prints them: a channel added or removed, its mode changed, a
// member added or removed, a member's state or membership changed. One
// change, one JSON object (docs/json.md, monitor) and one line of text
// rendered from it.
#ifndef LAGM_TOOLS_LAGMCTL_MONITOR_DIFF_H
#define LAGM_TOOLS_LAGMCTL_MONITOR_DIFF_H

#include <cstdint>
#include <string>
#include <vector>

#include "channel_view.h"

namespace lagmctl {

// The changes from before to after, the channels of partition's database.
// Channels are matched by ifIndex and members within a channel by ifIndex
// (the nth entry of one ifIndex with the nth of it, should a record list
// one twice). In channel order (channels that name no port-channel last),
// within a channel: its mode, then its members that went, then in the
// record's order those that came or changed. Fields other than mode,
// state and membership (rbh, num_members, order) are not compared.
std::vector<json> channel_changes(uint32_t partition, const std::vector<ChannelView> &before,
                                  const std::vector<ChannelView> &after);

// The text of one change, without its time:
// "partition 0 port-channel10 member Ethernet1/3 state up -> down".
std::string change_text(const json &change);

}  // namespace lagmctl

#endif
