// How the tools name the store's codes and partitions' databases: one
// wording for lagmctl and the exporter.
#ifndef LAGM_TOOLS_STORE_NAMES_H
#define LAGM_TOOLS_STORE_NAMES_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "kvs.h"
#include "lagm_kvs_db.h"
#include "pubr.h"

namespace lagm_tools {

inline std::string hex_code(uint32_t code)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
    return buf;
}

// A store code with the cause the store recorded for it (read on the
// thread that made the failing call).
inline std::string store_failure(uint32_t rc)
{
    const char *cause = kvs_last_error();
    const bool has_cause = rc == KVS_ERR_BACKEND || rc == KVS_ERR_NO_BACKEND;
    return hex_code(rc) + (has_cause && *cause != '\0' ? ": " + std::string(cause) : "");
}

// The database the publisher names for a partition; empty when it names none.
inline std::string partition_database(uint32_t partition)
{
    const char *name = pubr_kvs_get_name(partition, LAGM_KVS_BASE_NAME);
    return name != nullptr ? name : "";
}

// The partition (0 to 65535, a record's ptn_id is 16 bits) whose database
// the publisher names db, if any.
inline std::optional<uint32_t> partition_of_database(const std::string &db)
{
    const size_t digits = db.find_last_not_of("0123456789") + 1;
    if (digits == db.size() || db.size() - digits > 5) return std::nullopt;
    const uint32_t partition = static_cast<uint32_t>(std::stoul(db.substr(digits)));
    if (partition > 0xffff || partition_database(partition) != db) return std::nullopt;
    return partition;
}

}  // namespace lagm_tools

#endif
