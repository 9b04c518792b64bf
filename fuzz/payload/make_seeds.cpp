// Writes the seed corpora of the payload and notification fuzz targets
// from valid encodings: build with the fuzz preset and run
//   build/fuzz/fuzz/payload/payload_make_seeds fuzz/seeds
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "seed_file.h"
#include "lagm_notif.h"

namespace {

using payload_test::Bytes;

Bytes record_tlv(uint32_t (*to_tlv)(const void *, uint8_t **, uint32_t *, uint32_t, uint32_t *, uint32_t),
                 const Bytes &rec)
{
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    if (to_tlv(rec.data(), &buf, &len, 0, &written, 0) != 0) {
        std::fprintf(stderr, "seed record does not encode\n");
        std::exit(1);
    }
    Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

// An interface-changed notification with entries of every kind (five
// kinds in turn, of which three are summarised).
Bytes interface_changed(uint32_t entries)
{
    Bytes mem(sizeof(lagm_ipq_interface_changed_internal_pld_t) +
                  entries * sizeof(lagm_ipq_interface_changed_internal_list_t),
              0);
    auto *rec = reinterpret_cast<lagm_ipq_interface_changed_internal_pld_t *>(mem.data());
    rec->tag5 = 0x0a000001;
    rec->tag50 = 50;
    rec->tag50_2 = 51;
    rec->tag52 = entries;
    for (uint32_t i = 0; i < entries; ++i) rec->tag53[i] = {0x100 + i, i % 5};
    return record_tlv(lagm_ipq_interface_changed_internal_pld_to_tlv, mem);
}

Bytes min_links(uint32_t entries)
{
    Bytes mem(sizeof(lagm_ipq_fpc_minlink_cond_upd_pld_t) +
                  entries * sizeof(lagm_ipq_fpc_minlink_cond_upd_pc_data_t),
              0);
    auto *rec = reinterpret_cast<lagm_ipq_fpc_minlink_cond_upd_pld_t *>(mem.data());
    rec->tag0 = entries;
    for (uint32_t i = 0; i < entries; ++i) rec->tag1[i] = {0x200 + i, i & 1};
    return record_tlv(lagm_ipq_fpc_minlink_cond_upd_pld_to_tlv, mem);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *dir_arg = fuzz_seeds::seeds_dir(argc, argv);
    if (dir_arg == nullptr) return 2;
    const std::string root = dir_arg;
    bool ok = true;
    std::mt19937 rng(0x5eed);
    const auto &families = payload_test::families();
    const std::vector<std::vector<uint16_t>> port_lists = {{}, {2}, {0, 3}, {33}};
    for (size_t fi = 0; fi < families.size(); ++fi) {
        for (size_t pi = 0; pi < port_lists.size(); ++pi) {
            const Bytes unpacked = payload_test::make_unpacked(families[fi], port_lists[pi], rng);
            const Bytes payload = payload_test::encode(families[fi], unpacked);
            if (payload.empty()) {
                std::fprintf(stderr, "seed payload does not encode\n");
                return 1;
            }
            // Alternate the buffer modes; a caller's buffer just large enough.
            const bool caller = pi % 2 == 1;
            const Bytes input = payload_fuzz::compose(fi, caller, static_cast<uint16_t>(unpacked.size()), payload);
            ok &= fuzz_seeds::write_file(root + "/payload_decode_fuzz/" + families[fi].name + "_" + std::to_string(pi), input);
        }
    }
    // Payloads whose unpacked form outgrows the decoder's one-pass stage
    // (1 KiB), so that the allocating decode takes its two-pass path.
    std::mt19937 large_rng(0x1a26e);
    for (size_t fi = 0; fi < families.size(); ++fi) {
        const Bytes unpacked = payload_test::make_unpacked(families[fi], {40, 40, 40, 40}, large_rng);
        const Bytes payload = payload_test::encode(families[fi], unpacked);
        if (payload.empty() || unpacked.size() <= 1024) {
            std::fprintf(stderr, "large seed payload does not encode or is small\n");
            return 1;
        }
        const Bytes input = payload_fuzz::compose(fi, false, 0, payload);
        ok &= fuzz_seeds::write_file(root + "/payload_decode_fuzz/" + families[fi].name + "_large", input);
        // The query target stores the channel family's payload (its first
        // record has more members than a record holds): mode 0x05 (a
        // version-2 record with the version-2 marker) and 0x0f (stored as
        // all three kinds, both markers), overlay offset 0.
        if (fi != 0) continue;
        for (const uint8_t mode : {0x05, 0x0f}) {
            Bytes query = {mode, 0};
            query.insert(query.end(), payload.begin(), payload.end());
            ok &= fuzz_seeds::write_file(root + "/kvs_query_fuzz/channel_large_" + std::to_string(mode), query);
        }
    }
    for (const uint32_t n : {0u, 4u, 40u, 100u}) { // 100: more than 16 of each kind
        ok &= fuzz_seeds::write_file(root + "/notif_parse_fuzz/interface_changed_" + std::to_string(n), interface_changed(n));
    }
    for (const uint32_t n : {0u, 3u}) {
        ok &= fuzz_seeds::write_file(root + "/notif_parse_fuzz/min_links_" + std::to_string(n), min_links(n));
    }
    if (!ok) std::fprintf(stderr, "could not write the seeds under %s\n", root.c_str());
    return ok ? 0 : 1;
}
