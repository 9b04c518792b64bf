#include "load_changes.h"

#include <filesystem>

#include "common.h"
#include "entries.h"
#include "kvs.h"
#include "lagm_kvs_db.h"
#include "store.h"

namespace lagmctl {

void ChannelDigests::add(std::span<const uint8_t> key, std::span<const uint8_t> value)
{
    if (key.size() != LAGM_KVS_KEY_SIZE || (key[0] != LAGM_KVS_KEY_PC_INFO_V2 && key[0] != LAGM_KVS_KEY_PC_INFO))
        return;
    const uint32_t if_index =
        static_cast<uint32_t>(key[4]) << 24 | static_cast<uint32_t>(key[5]) << 16 | static_cast<uint32_t>(key[6]) << 8 | key[7];
    if (!is_port_channel(if_index)) return;
    // 64-bit FNV-1a over the kind and the value.
    uint64_t h = 0xcbf29ce484222325u;
    auto mix = [&](uint8_t b) { h = (h ^ b) * 0x100000001b3u; };
    mix(key[0]);
    for (uint8_t b : value) mix(b);
    channels_[channel_number(if_index)] = h;
}

ChannelDigests stored_channels(const Target &target, const std::string &db)
{
    ChannelDigests d;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(target.dir) / "data.mdb", ec)) return d;
    const int rc = walk_database(db.c_str(), [&](const Bytes &k, const Bytes &v) { d.add(k, v); });
    if (rc != static_cast<int>(KVS_ERR_NO_MORE))
        throw Failed("reading " + db + " in " + target.dir + " failed: " + store_code(static_cast<uint32_t>(rc)));
    return d;
}

Changes compare(const ChannelDigests &before, const ChannelDigests &after)
{
    Changes c;
    for (const auto &[n, digest] : after.channels()) {
        const auto was = before.channels().find(n);
        if (was == before.channels().end())
            c.added.push_back(n);
        else if (was->second != digest)
            c.changed.push_back(n);
        else
            ++c.unchanged;
    }
    for (const auto &[n, digest] : before.channels())
        if (!after.channels().contains(n)) c.removed.push_back(n);
    return c;
}

json changes_json(const Changes &c)
{
    return {{"added", c.added}, {"removed", c.removed}, {"changed", c.changed}, {"unchanged", c.unchanged}};
}

namespace {
// "1, 10-11, 20" of ascending numbers.
std::string ranges(const std::vector<uint32_t> &numbers)
{
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(numbers[i]) + (j > i ? "-" + std::to_string(numbers[j]) : "");
        i = j + 1;
    }
    return out;
}

std::string counted(const char *what, const std::vector<uint32_t> &numbers)
{
    return std::string(what) + " " + std::to_string(numbers.size()) +
           (numbers.empty() ? "" : " (" + ranges(numbers) + ")");
}
}  // namespace

std::string changes_text(const Changes &c)
{
    return counted("added", c.added) + ", " + counted("removed", c.removed) + ", " + counted("changed", c.changed) +
           ", unchanged " + std::to_string(c.unchanged);
}

}  // namespace lagmctl
