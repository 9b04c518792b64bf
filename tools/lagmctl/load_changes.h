// What a load changes in a partition's database, channel by channel. A
// channel is known by its record entry (the v2 payload or the old-layout
// record), whose bytes carry every member; its membership entries follow
// from those.
#ifndef LAGM_TOOLS_LAGMCTL_LOAD_CHANGES_H
#define LAGM_TOOLS_LAGMCTL_LOAD_CHANGES_H

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "commands.h"

namespace lagmctl {

// Channel number -> digest of its record entry (kind and value).
class ChannelDigests {
public:
    // Entries other than channel records are passed over.
    void add(std::span<const uint8_t> key, std::span<const uint8_t> value);
    const std::map<uint32_t, uint64_t> &channels() const { return channels_; }

private:
    std::map<uint32_t, uint64_t> channels_;
};

// The channels database db holds now; none when the store directory
// holds no store yet (nothing is created). Failed when the store fails.
ChannelDigests stored_channels(const Target &target, const std::string &db);

struct Changes {
    std::vector<uint32_t> added, removed, changed;
    size_t unchanged = 0;
};
Changes compare(const ChannelDigests &before, const ChannelDigests &after);

json changes_json(const Changes &c);
// "added 2 (1, 10-11), removed 0, changed 1 (20), unchanged 5"
std::string changes_text(const Changes &c);

}  // namespace lagmctl

#endif
