// Load-time start-up, process-wide state and record keys.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "db_key.h"
#include "lagm_bytes.h"
#include "platform_extensions.h"
#include "pubr.h"
#include "supv.h"

extern "C" {
LAGM_API uint32_t lagm_kvs_init_done = 0;
LAGM_API char lagm_kvs_name[LAGM_KVS_NAME_SIZE] = {0};
}

namespace lagm {
namespace {

// Words without ordering: every writer stores the value the partition
// service gives, so two threads racing on a first use only repeat a fetch.
// Atomic so that such a race is well defined.
std::atomic<uint32_t> srv_type_cache[static_cast<int>(SrvTypeCache::count)];

// Message ids announced with the database; the list carries no count.
const uint32_t registration_msg_ids[PUBR_KVS_MSG_IDS] = {0xf403, 0xf404, 0xf405, 0xf806};

bool marker_present(uint8_t kind, uint32_t value)
{
    RecordKey key(kind, value);
    int err = 0;
    (void)read_for_scope(lagm_kvs_name, &key.datum, &err);
    return err == 0;
}

}  // namespace

uint32_t cached_srv_type(SrvTypeCache which)
{
    std::atomic<uint32_t> &slot = srv_type_cache[static_cast<int>(which)];
    uint32_t type = slot.load(std::memory_order_relaxed);
    if (type == 0) {
        type = supv_ptn_srv_type_get();
        slot.store(type, std::memory_order_relaxed);
    }
    return type;
}

void copy_db_name(char *dst, const char *name)
{
    if (name == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t n = strnlen(name, LAGM_KVS_NAME_SIZE - 1);
    memcpy(dst, name, n);
    dst[n] = '\0';
}

const char *request_db_name(SrvTypeCache which, uint16_t ptn_id, char (&buf)[LAGM_KVS_NAME_SIZE])
{
    if (cached_srv_type(which) != 1) return lagm_kvs_name;
    copy_db_name(buf, pubr_kvs_get_name(ptn_id, LAGM_KVS_BASE_NAME));
    return buf;
}

void refresh_own_db_name()
{
    copy_db_name(lagm_kvs_name, pubr_kvs_get_name(supv_ptn_get(), LAGM_KVS_BASE_NAME));
}

namespace {

// Runs once per process, before any exported operation can be called.
__attribute__((constructor)) void lagm_kvs_startup()
{
    if (lagm_kvs_init_done != 0) return;
    lagm_kvs_init_done = 1;
    refresh_own_db_name();

    pubr_kvs_db_desc_t desc = {};
    desc.base_name = LAGM_KVS_BASE_NAME;
    desc.flags = 1;
    desc.service_id = 0xf805;
    desc.msg_ids = registration_msg_ids;
    pubr_kvs_reg_list_t reg = {};
    reg.count = 1;
    reg.db = &desc;
    if (pubr_kvs_publisher_lib_init(&reg) != 0) abort();
}

}  // namespace
}  // namespace lagm

extern "C" {

LAGM_API uint64_t lagm_compose_kvs_key_pc_info_v2(uint32_t pc_if_index)
{
    return (static_cast<uint64_t>(LAGM_KVS_KEY_PC_INFO_V2) << 56) | pc_if_index;
}

LAGM_API int lagm_check_global_pc_mbr_map_key_exists(void)
{
    return lagm::marker_present(LAGM_KVS_KEY_GLOBAL_PC_MBR_MAP, LAGM_KVS_GLOBAL_PC_MBR_MAP_VALUE) ? 1 : 0;
}

LAGM_API int lagm_check_global_version_2_key_exists(void)
{
    return lagm::marker_present(LAGM_KVS_KEY_GLOBAL_VERSION_2, LAGM_KVS_GLOBAL_VERSION_2_VALUE) ? 1 : 0;
}

}  // extern "C"
