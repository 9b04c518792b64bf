// Argument checks and views shared by the store client's calls.
#ifndef LAGM_PLATFORM_KVS_ARGS_H
#define LAGM_PLATFORM_KVS_ARGS_H

#include <cstdint>

#include "kvs.h"
#include "kvs_backend.h"

namespace lagm::kvs {

// A null or empty name names no database (a process without a database
// name must not read some other one).
inline bool is_db_name(const char *name)
{
    return name != nullptr && name[0] != '\0';
}

inline bool is_key(const void *data, uint32_t len)
{
    return data != nullptr && len != 0;
}

inline ByteView view_of(const kvs_datum_t &d)
{
    return ByteView(static_cast<const uint8_t *>(d.data), d.len);
}

// Bytes a caller passed; none for a null pointer.
inline ByteView bytes_view(const void *data, uint32_t len)
{
    return data == nullptr ? ByteView() : ByteView(static_cast<const uint8_t *>(data), len);
}

} // namespace lagm::kvs

#endif
