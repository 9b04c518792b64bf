// Bytes for the store's tests: literal and text byte strings, the bytes of
// a datum, and a put and a keyed read in the form a test checks them.
#ifndef LAGM_TESTS_PLATFORM_KVS_STORE_BYTES_H
#define LAGM_TESTS_PLATFORM_KVS_STORE_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kvs.h"
#include "kvs_admin.h"

namespace store_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> b)
{
    Bytes out;
    for (int v : b) out.push_back(uint8_t(v));
    return out;
}

inline Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes datum_bytes(const kvs_datum_t *d)
{
    if (d == nullptr || d->data == nullptr) return {};
    auto *p = static_cast<const uint8_t *>(d->data);
    return Bytes(p, p + d->len);
}

inline int put(const char *db, const Bytes &key, const Bytes &value)
{
    return kvs_admin_put(db, key.data(), uint32_t(key.size()), value.data(),
                         uint32_t(value.size()));
}

// kvs_read with the datum kept the way a caller gets it.
struct ReadResult {
    kvs_datum_t *datum;
    int err;
};

inline ReadResult read(const char *db, Bytes key)
{
    kvs_datum_t k{key.data(), uint32_t(key.size())};
    int err = 0x5a5a;  // must be overwritten
    kvs_datum_t *d = kvs_read(db, &k, &err);
    return {d, err};
}

}  // namespace store_test

#endif
