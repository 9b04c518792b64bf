#include "load_changes.h"

#include <filesystem>

#include "common.h"
#include "if_index.h"
#include "kvs.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "store.h"

namespace lagmctl {

void ChannelDigests::add(std::span<const uint8_t> key, std::span<const uint8_t> value)
{
    if (key.size() != LAGM_KVS_KEY_SIZE || (key[0] != LAGM_KVS_KEY_PC_INFO_V2 && key[0] != LAGM_KVS_KEY_PC_INFO))
        return;
    const uint32_t if_index = load_be<uint32_t>(key.data() + 4);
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
    // Keyed reads of the channel records only: a walk would also page in
    // every membership entry of a large database.
    for (uint32_t n = 0; n <= LAGM_KVS_MAX_CHANNEL_NUM; ++n) {
        uint32_t pc = 0;
        if_index_eth_port_channel_init(&pc, static_cast<uint16_t>(n));
        for (uint8_t kind : {LAGM_KVS_KEY_PC_INFO_V2, LAGM_KVS_KEY_PC_INFO}) {
            uint8_t key[LAGM_KVS_KEY_SIZE] = LAGM_KVS_RECORD_KEY(kind, pc);
            kvs_datum_t k{key, sizeof key};
            int rc = 0;
            const kvs_datum_t *v = kvs_read(db.c_str(), &k, &rc);
            if (rc == static_cast<int>(KVS_ERR_NO_ENTRY) || rc == static_cast<int>(KVS_ERR_NO_DB)) continue;
            if (rc != 0)
                throw Failed("reading " + db + " in " + target.dir +
                             " failed: " + store_code(static_cast<uint32_t>(rc)));
            d.add(std::span<const uint8_t>(key, sizeof key),
                  std::span<const uint8_t>(static_cast<const uint8_t *>(v->data), v->len));
        }
    }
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
    return {{"added", c.added}, {"removed", c.removed}, {"changed", c.changed}, {"unchanged_count", c.unchanged}};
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
