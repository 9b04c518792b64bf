// Reads and writes of native-order values at byte offsets of a record.
// Records may be byte-packed or sit at any address, so every access goes
// through memcpy.
#ifndef LAGM_SRC_SCHEMA_NATIVE_FIELDS_H
#define LAGM_SRC_SCHEMA_NATIVE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lagm::schema {

inline uint32_t load_u16(const void *rec, std::size_t offset)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(rec) + offset, sizeof v);
    return v;
}

inline uint32_t load_u32(const void *rec, std::size_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(rec) + offset, sizeof v);
    return v;
}

inline void store_u32(void *rec, std::size_t offset, uint32_t v)
{
    std::memcpy(static_cast<unsigned char *>(rec) + offset, &v, sizeof v);
}

}  // namespace lagm::schema

#endif
