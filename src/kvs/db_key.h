// Record keys and the choice of database, shared by the readers.
#ifndef LAGM_SRC_KVS_DB_KEY_H
#define LAGM_SRC_KVS_DB_KEY_H

#include <cstdint>

#include "kvs.h"
#include "lagm_kvs_db.h"

namespace lagm {

// The 8 key bytes of a record key (LAGM_KVS_RECORD_KEY) and the datum that
// points at them.
struct RecordKey {
    uint8_t bytes[LAGM_KVS_KEY_SIZE];
    kvs_datum_t datum;

    RecordKey(uint8_t kind, uint32_t value) : bytes LAGM_KVS_RECORD_KEY(kind, value), datum{bytes, LAGM_KVS_KEY_SIZE} {}
    // From the key as a number: kind << 56 | value.
    explicit RecordKey(uint64_t key) : RecordKey(static_cast<uint8_t>(key >> 56), static_cast<uint32_t>(key)) {}
    RecordKey(const RecordKey &) = delete;
    RecordKey &operator=(const RecordKey &) = delete;
};

// Key kind of a stored key (its first byte); 0 for a null or empty key.
inline uint8_t record_key_kind(const kvs_datum_t *key)
{
    if (key == nullptr || key->data == nullptr || key->len == 0) return 0;
    return *static_cast<const uint8_t *>(key->data);
}

// The store's two codes for an absent key or the end of a walk.
inline bool is_absent_code(uint32_t code)
{
    return code == static_cast<uint32_t>(KVS_ERR_NO_MORE) ||
           code == static_cast<uint32_t>(KVS_ERR_NO_ENTRY);
}

// The operations that keep their own partition service type.
enum class SrvTypeCache { pc_info_v1, pc_info, pc_for_port, pc_for_config_port, count };

// The cached partition service type of one operation, fetched while 0.
uint32_t cached_srv_type(SrvTypeCache which);

// Copies a database name into dst (128 bytes): at most 127 characters and
// a NUL; a null name gives the empty string.
void copy_db_name(char *dst, const char *name);

// Database a request reads: for partition service type 1 the database of
// partition ptn_id (named into buf), otherwise lagm_kvs_name.
const char *request_db_name(SrvTypeCache which, uint16_t ptn_id,
                            char (&buf)[LAGM_KVS_NAME_SIZE]);

// Recomputes lagm_kvs_name from the own partition.
void refresh_own_db_name();

}  // namespace lagm

#endif
