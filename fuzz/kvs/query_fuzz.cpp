// Stores hostile bytes in the memory store as a membership entry, a
// version-2 record or an old-layout record (or overlays them on a valid v2
// payload), then runs every query over them and checks what the queries
// promise whatever the bytes: failures leave the caller's record alone
// (lookups: as a miss leaves it), counts stay within their capacities, and
// nothing reads or writes outside the buffers (ASan, UBSan).
//
//   byte 0  bits 0-1: stored as 0 membership entry, 1 v2 record, 2 old
//           record, 3 all three; bit 2: version-2 marker; bit 3: membership
//           marker; bit 4: overlay the bytes on a valid v2 payload; bit 5:
//           the channel is number 4095 (the first a free-number search
//           probes) instead of 7
//   byte 1  overlay offset
//   rest    the bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "if_index.h"
#include "ipq.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"
#include "pubr.h"
#include "tlvu.h"

namespace {

namespace w = lagm::writer;
using Bytes = std::vector<uint8_t>;

void require(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "violated: %s\n", what);
        abort();
    }
}

uint32_t pc_if(uint16_t c)
{
    uint32_t v = 0;
    if_index_eth_port_channel_init(&v, c);
    return v;
}

uint32_t eth_if(uint8_t port)
{
    uint32_t v = 0;
    if_index_phy_ethernet_init(&v, 3, port, 0);
    return v;
}

lagm_kvs_info_t pattern(uint32_t pc_if_index)
{
    lagm_kvs_info_t rec;
    memset(&rec, 0xa5, sizeof rec);
    rec.ptn_id = 0;
    rec.pc_if_index = pc_if_index;
    return rec;
}

bool same(const lagm_kvs_info_t &a, const lagm_kvs_info_t &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

void check_record_read(uint32_t pc)
{
    // The version-2 read hands over whatever buffer the decoder made.
    void *unpacked = nullptr;
    uint32_t unpacked_size = 0;
    (void)lagm_get_pc_info_v2(pc, nullptr, &unpacked, &unpacked_size);
    std::free(unpacked);
    (void)lagm_check_global_pc_mbr_map_key_exists();
    (void)lagm_check_global_version_2_key_exists();
    for (auto read : {lagm_get_pc_info, lagm_get_pc_info_v1}) {
        lagm_kvs_info_t rec = pattern(pc);
        const lagm_kvs_info_t before = rec;
        uint32_t rc = read(&rec);
        require(rc == 0 ? rec.pc_if_index == pc : same(rec, before), "record read");
    }
}

void check_lookups(uint32_t port)
{
    for (auto lookup : {lagm_get_pc_for_port, lagm_get_pc_for_config_port, lagm_get_pc_for_port_old,
                        lagm_get_pc_for_config_port_old}) {
        lagm_kvs_info_t rec = pattern(0x12345678);
        lagm_kvs_info_t miss = rec;
        miss.pc_if_index = 0;
        // A failure leaves the record as a miss does. (A hit may copy a
        // stored record whose own pc_if_index is 0, so a status of 0 says
        // nothing more here.)
        require(lookup(port, &rec) == 0 || same(rec, miss), "lookup failure");
    }
    for (auto for_slot : {lagm_get_all_cfg_pc_mbr_for_slot, lagm_get_all_cfg_pc_mbr_for_sat_slot}) {
        uint16_t count = 0;
        lagm_cfg_pc_mbr_t *members = nullptr;
        if (for_slot(3, &count, &members) == 0 && count != 0) {
            require(count <= 127, "slot count");
            free(members);
        }
    }
}

void check_enumerations()
{
    for (auto all : {lagm_get_all_port_channels, lagm_get_all_lacp_port_channels}) {
        uint32_t count = 0;
        lagm_kvs_info_t *records = nullptr;
        uint32_t rc = all(&count, &records);
        require(count <= LAGM_KVS_MAX_ENUM_RECORDS, "enumeration count");
        if (rc == 0 && count != 0) free(records);
    }
    uint32_t count = 0;
    lagm_kvs_info_t *records = nullptr;
    if (lagm_get_all_port_channels_ptn(0, &count, &records) == 0 && count != 0) free(records);
    require(count <= LAGM_KVS_MAX_ENUM_RECORDS, "partition enumeration count");
    count = 0;
    (void)lagm_get_num_lacp_pcs(&count);
    require(count <= 3, "more channels counted than entries stored");
    uint16_t channel = 0;
    if (lagm_get_next_free_channel_num(&channel) == 0)
        require(channel <= LAGM_KVS_MAX_CHANNEL_NUM, "free channel number");
}

void check_members(uint32_t pc, uint32_t port)
{
    uint32_t count = 0;
    uint32_t *list = nullptr;
    if (get_pc_active_members(pc, &count, &list, 1) == 0 && list != nullptr) free(list);
    require(count <= 16, "active members");
    (void)get_num_of_active_members(pc, &count, 0);
    require(count <= 16, "active member count");
    uint32_t member = 0;
    (void)lagm_get_pc_mbr_ifidx_from_rbh(pc, 1, &member);
    (void)lagm_is_hifpc(pc);
    (void)lagm_is_hifpc_in_ptn(pc, 0);
    uint32_t suspend = 0;
    (void)lagm_kvs_check_hif_port_fpc_minlink_suspend(port, pc, &suspend);
}

// The stored channel's parameter array agrees with itself, and is compared
// with the input's bytes when those make a checked array.
void check_tcx(uint32_t pc, const Bytes &bytes)
{
    void *array = nullptr;
    if (lagm_get_tcx_operational_param(0, pc, &array) != 0 || array == nullptr) return;
    require(lagm_tcx_compat_check(0, array, array) == 0, "own parameters agree");
    const Bytes copy(bytes);
    if (!copy.empty() && tlv_aligned_array_check(copy.data(), static_cast<uint32_t>(copy.size())) == 0) {
        (void)lagm_tcx_compat_check(0, array, copy.data());
        (void)lagm_tcx_compat_check(0, copy.data(), array);
    }
    free(array);
}

// The exported calls that take bytes without a database: on exact copies,
// the arrays only after their checks.
void check_direct(const Bytes &bytes)
{
    const uint32_t len = static_cast<uint32_t>(bytes.size());
    Bytes copy(bytes);
    const uint8_t *p = copy.empty() ? nullptr : copy.data();
    if (p != nullptr && tlv_array_check(p, len) == 0) {
        uint32_t out = 0;
        (void)get_pc_index_from_tlv_array(p, &out);
    }
    if (p != nullptr && tlv_aligned_array_check(p, len) == 0) {
        void *list = nullptr;
        (void)lagm_tcx_get_parameter_info(p, &list);
        free(list);
        (void)lagm_tcx_compat_check(0, p, p);
    }
    lagm_kvs_info_t rec = pattern(0);
    (void)lagm_convert_tlv_pld_to_pc_kvs_info(p, len, &rec);

    ipq_msg_t *msg = pubr_kvs_msg_build(p, len);
    if (msg != nullptr) {
        lagm_kvs_info_t *update = nullptr;
        if (lagm_parse_pc_info_update(msg, &update) == 0) free(update);
        void *unpacked = nullptr;
        (void)lagm_parse_pc_info_update_v2(msg, &unpacked);
        free(unpacked);
        ipq_msg_free(msg);
    }
    ipq_msg_t *raw = ipq_msg_new(p, len);
    if (raw != nullptr) {
        lagm_kvs_info_t *update = nullptr;
        if (lagm_parse_pc_info_update(raw, &update) == 0) free(update);
        ipq_msg_free(raw);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The in-process memory store: every input starts from an empty one.
    setenv("LAGM_KVS_BACKEND", "memory", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    Bytes bytes(data + 2, data + size);
    const uint32_t pc = pc_if(mode & 0x20 ? 4095 : 7);
    const uint32_t port = eth_if(5);
    const char *db = lagm_kvs_name;

    if (mode & 0x10) {
        // Overlay on a valid payload, so that mutations reach past the
        // first bytes of a record.
        w::Channel ch;
        ch.pc_if_index = pc;
        ch.mode = 5;
        ch.members = {{eth_if(4), 1, 0, 1}, {port, 1, 3, 2}, {eth_if(6), 0x40, 0, 1}};
        Bytes valid;
        if (w::v2_payload(std::span(&ch, 1), valid) != 0) abort();
        const size_t at = data[1] % (valid.size() + 1);
        for (size_t i = 0; i < bytes.size() && at + i < valid.size(); ++i) valid[at + i] ^= bytes[i];
        bytes = valid;
    }

    kvs_admin_clear_all();
    unsigned markers = 0;
    if (mode & 0x04) markers |= w::kMarkerVersion2;
    if (mode & 0x08) markers |= w::kMarkerPcMbrMap;
    if (w::write_markers(db, markers) != 0) abort();
    const unsigned as = mode & 3;
    if (as == 0 || as == 3) (void)w::write_entry(db, LAGM_KVS_KEY_PC_MBR_MAP, port, bytes);
    if (as == 1 || as == 3) (void)w::write_entry(db, LAGM_KVS_KEY_PC_INFO_V2, pc, bytes);
    if (as == 2 || as == 3) (void)w::write_entry(db, LAGM_KVS_KEY_PC_INFO, pc, bytes);

    check_record_read(pc);
    check_lookups(port);
    check_enumerations();
    check_members(pc, port);
    check_tcx(pc, bytes);
    check_direct(bytes);
    return 0;
}
