// lagm_answers: every query's answer over one store, as text, so that two
// builds of the library (over our platform, and over the contract-only
// one) can be compared answer for answer (same_answers.cmake).
//
//   lagm_answers PTN                 prints the answers; PTN is the partition
//                                    that probe records name (ptn_id)
//   lagm_answers --write-edge-cases  (our platform's build only) adds
//                                    malformed membership entries and
//                                    payloads to partition 0's database
//
// The store is the process's: LAGM_KVS_DIR and LAGM_KVS_BACKEND. Each line
// is a query, its arguments, its result code and its outputs in hex.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "if_index.h"
#include "lagm_bytes.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"

#if !LAGM_CONTRACT_SUITE
#include "kvs_admin.h"
#endif

namespace {

std::string hex(const void *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

void line(const std::string &query, uint32_t rc, const std::string &out = "")
{
    std::printf("%s: rc=0x%x %s\n", query.c_str(), rc, out.c_str());
}

std::string args(const char *name, uint32_t a)
{
    return std::string(name) + " " + std::to_string(a);
}

uint32_t eth(uint32_t slot, uint8_t port)
{
    uint32_t v = 0;
    (void)if_index_phy_ethernet_init(&v, slot, port, 0);
    return v;
}

uint32_t sat(uint32_t sat_slot, uint8_t port)
{
    uint32_t v = 0;
    (void)if_index_sat_phy_eth_port_init_from_slot_port_subintf(&v, sat_slot, port, 0);
    return v;
}

uint32_t pc(uint16_t channel)
{
    uint32_t v = 0;
    (void)if_index_eth_port_channel_init(&v, channel);
    return v;
}

// Channels whose records the edge cases write (payloads that do not decode).
constexpr uint16_t kEdgeChannels[] = {300, 301, 302, 303};

// The ports a lookup probes: slot 1 and the two sat slots of the example.
std::vector<uint32_t> probe_ports()
{
    std::vector<uint32_t> ports;
    for (uint8_t p = 0; p <= 48; ++p) ports.push_back(eth(1, p));
    for (uint32_t s : {101u, 102u})
        for (uint8_t p = 0; p <= 4; ++p) ports.push_back(sat(s, p));
    return ports;
}

std::vector<uint32_t> probe_channels()
{
    std::vector<uint32_t> channels;
    for (uint16_t c : {1, 5, 6, 7, 8, 10, 11, 20, 21, 100, 101, 200, 4094, 4095})
        channels.push_back(pc(c));
    for (uint16_t c : kEdgeChannels) channels.push_back(pc(c));
    return channels;
}

lagm_kvs_info_t probe_record(uint32_t pc_if_index, uint32_t ptn)
{
    lagm_kvs_info_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.pc_if_index = pc_if_index;
    rec.ptn_id = ptn;
    return rec;
}

void records_line(const std::string &query, uint32_t rc, uint32_t count, lagm_kvs_info_t *records)
{
    line(query, rc,
         std::to_string(count) + " " +
             (records != nullptr ? hex(records, size_t{count} * sizeof *records) : "-"));
    std::free(records);
}

void answer(uint32_t ptn)
{
    for (uint32_t ch : probe_channels()) {
        lagm_kvs_info_t rec = probe_record(ch, ptn);
        uint32_t rc = lagm_get_pc_info(&rec);
        line(args("pc_info", ch), rc, hex(&rec, sizeof rec));
        rec = probe_record(ch, ptn);
        rc = lagm_get_pc_info_v1(&rec);
        line(args("pc_info_v1", ch), rc, hex(&rec, sizeof rec));

        uint32_t count = 0;
        uint32_t *members = nullptr;
        for (uint32_t flag : {0u, 1u}) {
            rc = get_pc_active_members(ch, &count, &members, flag);
            line(args("active_members", ch) + " " + std::to_string(flag), rc,
                 std::to_string(count) + " " + (members != nullptr ? hex(members, count * 4u) : "-"));
            std::free(members);
            members = nullptr;
            rc = get_num_of_active_members(ch, &count, flag);
            line(args("num_active", ch) + " " + std::to_string(flag), rc, std::to_string(count));
        }
        for (uint32_t rbh = 0; rbh < 8; ++rbh) {
            uint32_t member = 0;
            rc = lagm_get_pc_mbr_ifidx_from_rbh(ch, rbh, &member);
            line(args("rbh", ch) + " " + std::to_string(rbh), rc, std::to_string(member));
        }
        line(args("is_hifpc", ch), lagm_is_hifpc(ch));
        line(args("is_hifpc_in_ptn", ch), lagm_is_hifpc_in_ptn(ch, ptn));

        void *params = nullptr;
        rc = lagm_get_tcx_operational_param(0, ch, &params);
        void *info = nullptr;
        const uint32_t info_rc = params != nullptr ? lagm_tcx_get_parameter_info(params, &info) : 0;
        const uint32_t entries = info != nullptr ? lagm::bytes::load<uint32_t>(info) : 0;
        line(args("tcx", ch), rc,
             std::to_string(info_rc) + " " +
                 (info != nullptr && entries <= 16 ? hex(info, LAGM_TCX_PARAM_LIST_SIZE(entries)) : "-"));
        if (params != nullptr) line(args("tcx_compat_self", ch), lagm_tcx_compat_check(0, params, params));
        std::free(info);
        std::free(params);
    }

    for (uint32_t port : probe_ports()) {
        using Lookup = uint32_t (*)(uint32_t, lagm_kvs_info_t *);
        const struct {
            const char *name;
            Lookup fn;
        } lookups[] = {{"pc_for_port", lagm_get_pc_for_port},
                       {"pc_for_config_port", lagm_get_pc_for_config_port},
                       {"pc_for_port_old", lagm_get_pc_for_port_old},
                       {"pc_for_config_port_old", lagm_get_pc_for_config_port_old}};
        for (const auto &l : lookups) {
            lagm_kvs_info_t rec = probe_record(0, ptn);
            const uint32_t rc = l.fn(port, &rec);
            line(args(l.name, port), rc, hex(&rec, sizeof rec));
        }
        uint32_t suspend = 0;
        const uint32_t rc = lagm_kvs_check_hif_port_fpc_minlink_suspend(port, pc(100), &suspend);
        line(args("minlink_suspend", port), rc, std::to_string(suspend));
    }

    using SlotQuery = uint32_t (*)(uint32_t, uint16_t *, lagm_cfg_pc_mbr_t **);
    const struct {
        const char *name;
        SlotQuery fn;
        uint32_t slots[3];
    } slot_queries[] = {{"slot", lagm_get_all_cfg_pc_mbr_for_slot, {0, 1, 2}},
                        {"sat_slot", lagm_get_all_cfg_pc_mbr_for_sat_slot, {101, 102, 103}}};
    for (const auto &q : slot_queries) {
        for (uint32_t slot : q.slots) {
            uint16_t count = 0;
            lagm_cfg_pc_mbr_t *members = nullptr;
            const uint32_t rc = q.fn(slot, &count, &members);
            line(args(q.name, slot), rc,
                 std::to_string(count) + " " + (members ? hex(members, count * 8u) : "-"));
            std::free(members);
        }
    }

    uint32_t count = 0;
    lagm_kvs_info_t *records = nullptr;
    uint32_t rc = lagm_get_all_port_channels(&count, &records);
    records_line("all_port_channels", rc, count, records);
    for (uint32_t p : {0u, 1u}) {
        records = nullptr;
        rc = lagm_get_all_port_channels_ptn(p, &count, &records);
        records_line(args("all_port_channels_ptn", p), rc, count, records);
    }
    records = nullptr;
    rc = lagm_get_all_lacp_port_channels(&count, &records);
    records_line("all_lacp_port_channels", rc, count, records);
    rc = lagm_get_num_lacp_pcs(&count);
    line("num_lacp_pcs", rc, std::to_string(count));
    uint16_t free_channel = 0;
    rc = lagm_get_next_free_channel_num(&free_channel);
    line("next_free_channel", rc, std::to_string(free_channel));
}

#if !LAGM_CONTRACT_SUITE
// Membership arrays: a 32-bit count, then entries of a 16-bit type and
// length (big-endian) and the value; the channel's ifIndex in host order.
std::vector<uint8_t> array(uint32_t count, std::initializer_list<std::vector<uint8_t>> entries)
{
    std::vector<uint8_t> out(4);
    lagm::bytes::store_be<uint32_t>(out.data(), count);
    for (const auto &e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

std::vector<uint8_t> entry(uint16_t type, std::vector<uint8_t> value, int cut = 0)
{
    std::vector<uint8_t> out(4);
    lagm::bytes::store_be<uint16_t>(out.data(), type);
    lagm::bytes::store_be<uint16_t>(out.data() + 2, static_cast<uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    out.resize(out.size() - static_cast<size_t>(cut));
    return out;
}

std::vector<uint8_t> channel_value(uint16_t channel, size_t size = 4)
{
    std::vector<uint8_t> v(4);
    lagm::bytes::store<uint32_t>(v.data(), pc(channel));
    v.resize(size, 0);
    return v;
}

int put(uint8_t kind, uint32_t value, const std::vector<uint8_t> &bytes)
{
    uint8_t key[LAGM_KVS_KEY_SIZE] = {kind};
    lagm::bytes::store_be<uint32_t>(key + 4, value);
    return kvs_admin_put(lagm_kvs_name, key, sizeof key, bytes.data(),
                         static_cast<uint32_t>(bytes.size()));
}

// Malformed and boundary membership entries on ports 1/20 to 1/35, which
// partition 0 of the example leaves free, and v2 payloads that do not
// decode for the edge channels.
int write_edge_cases()
{
    const std::vector<std::vector<uint8_t>> arrays = {
        {},                                                        // empty value
        {0, 0},                                                    // count cut short
        {0, 0, 0},                                                 // count cut short
        array(0, {}),                                              // no entries
        array(1, {entry(2, channel_value(10))}),                   // well formed
        array(1, {entry(2, channel_value(10), 1)}),                // value cut
        array(1, {entry(2, channel_value(10), 3)}),                // value and header cut
        array(1, {entry(2, channel_value(10, 3))}),                // 3-byte value
        array(1, {entry(2, channel_value(10, 5))}),                // 5-byte value
        array(2, {entry(1, {9, 9}), entry(2, channel_value(11))}), // skipped entry first
        array(2, {entry(2, channel_value(11))}),                   // count beyond the entries
        array(0x7fffffff, {entry(2, channel_value(11))}),          // huge count
        array(0xffffffffu, {entry(2, channel_value(11))}),         // count above INT32_MAX
        array(1, {entry(2, channel_value(1)), {0xde, 0xad}}),      // bytes after the entries
        array(2, {entry(1, std::vector<uint8_t>(290, 7)), entry(2, channel_value(11))}),  // long
        array(2, {entry(1, std::vector<uint8_t>(290, 7)), entry(2, channel_value(11), 2)}),
    };
    uint8_t port = 20;
    for (const auto &a : arrays)
        if (put(LAGM_KVS_KEY_PC_MBR_MAP, eth(1, port++), a) != 0) return 1;

    std::vector<uint8_t> truncated = {0, 0, 0, 1};
    if (put(LAGM_KVS_KEY_PC_INFO_V2, pc(kEdgeChannels[0]), truncated) != 0) return 1;
    truncated.insert(truncated.end(), {0, 0, 0, 1, 0, 0, 0, 4});
    if (put(LAGM_KVS_KEY_PC_INFO_V2, pc(kEdgeChannels[1]), truncated) != 0) return 1;
    std::vector<uint8_t> garbage(200, 0xff);
    if (put(LAGM_KVS_KEY_PC_INFO_V2, pc(kEdgeChannels[2]), garbage) != 0) return 1;
    if (put(LAGM_KVS_KEY_PC_INFO, pc(kEdgeChannels[3]), std::vector<uint8_t>(90, 0x5a)) != 0) return 1;
    return 0;
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so that the answers and the error lines the library
    // prints on standard error keep their order in one file.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "--write-edge-cases") == 0) {
#if LAGM_CONTRACT_SUITE
        std::fprintf(stderr, "lagm_answers: writing needs our platform's store\n");
        return 2;
#else
        return write_edge_cases();
#endif
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: lagm_answers PTN | --write-edge-cases\n");
        return 2;
    }
    answer(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)));
    return 0;
}
