// What a load changes in a partition's database, channel by channel. A
// channel is known by its record entry (the v2 payload or the old-layout
// record), whose bytes carry every member; its membership entries follow
// from those. A dry run also names what changes in each changed channel:
// its fields and its members, old and new value.
#ifndef LAGM_TOOLS_LAGMCTL_LOAD_CHANGES_H
#define LAGM_TOOLS_LAGMCTL_LOAD_CHANGES_H

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "lagm_writer.h"

namespace lagmctl {

// A channel's record entry: its key's kind and its value.
struct RecordEntry {
    uint8_t kind;
    Bytes value;
};

// Channel number -> digest of its record entry (kind and value), and the
// entry itself when asked to keep it.
class ChannelDigests {
public:
    explicit ChannelDigests(bool keep_records = false) : keep_records_(keep_records) {}
    // Entries other than channel records are passed over.
    void add(std::span<const uint8_t> key, std::span<const uint8_t> value);
    const std::map<uint32_t, uint64_t> &channels() const { return channels_; }
    const std::map<uint32_t, RecordEntry> &records() const { return records_; }

private:
    bool keep_records_;
    std::map<uint32_t, uint64_t> channels_;
    std::map<uint32_t, RecordEntry> records_;
};

// The channels database db holds now; none when the store directory
// holds no store yet (nothing is created). Failed when the store fails.
ChannelDigests stored_channels(const Target &target, const std::string &db, bool keep_records = false);

struct Changes {
    std::vector<uint32_t> added, removed, changed;
    size_t unchanged = 0;
};
Changes compare(const ChannelDigests &before, const ChannelDigests &after);

json changes_json(const Changes &c);
// "added 2 (1, 10-11), removed 0, changed 1 (20), unchanged 5"
std::string changes_text(const Changes &c);

// What differs in one changed channel, as JSON (docs/json.md, load) and
// as text lines: "mode: active -> passive", "member Ethernet1/5: state up
// -> down", "member Ethernet1/7 added (up, operational, rbh 0)", "member
// Ethernet1/9 removed". Values are named as show names them.
struct ChannelChange {
    json model;
    std::vector<std::string> lines;
};
// stored: the channel's record entry now; now: the channel the load
// writes, in layout.
ChannelChange channel_change(uint32_t channel, const RecordEntry &stored, const lagm::writer::Channel &now,
                             lagm::writer::Layout layout);

}  // namespace lagmctl

#endif
