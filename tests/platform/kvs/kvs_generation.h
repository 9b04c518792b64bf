// Whole-database states for the reload tests: generation g of a database
// holds entry_count(g) entries, key i an 8-byte record key, every value
// naming g and i. A reader that checks a walk against these rules sees at
// once whether it got one generation whole, or pieces of two.
#ifndef LAGM_TESTS_KVS_GENERATION_H
#define LAGM_TESTS_KVS_GENERATION_H

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "kvs_admin.h"
#include "lagm_bytes.h"

namespace kvs_gen {

using lagm::bytes::load_be;
using lagm::bytes::store_be;

using Bytes = std::vector<uint8_t>;

// Generations differ in size, so that a mix shows in the count too.
inline uint32_t entry_count(uint32_t gen)
{
    return 40 + gen % 23;
}

inline Bytes key_of(uint32_t i)
{
    Bytes k(8, 0);
    k[0] = 0x41;
    store_be<uint32_t>(&k[4], i);
    return k;
}

// gen, i, then filler so that a load spans several pages.
inline Bytes value_of(uint32_t gen, uint32_t i, size_t size = 200)
{
    Bytes v(size < 8 ? 8 : size, uint8_t(gen));
    store_be<uint32_t>(&v[0], gen);
    store_be<uint32_t>(&v[4], i);
    return v;
}

// The generation that entries form whole, or -1.
inline int64_t generation_of(const std::vector<std::pair<Bytes, Bytes>> &entries)
{
    if (entries.empty() || entries[0].second.size() < 8) return -1;
    const uint32_t gen = load_be<uint32_t>(entries[0].second.data());
    if (entries.size() != entry_count(gen)) return -1;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const Bytes &v = entries[i].second;
        if (entries[i].first != key_of(i) || v != value_of(gen, i, v.size())) return -1;
    }
    return gen;
}

// Replaces db with generation gen in one transaction: 0 or the store's code.
inline int load(const char *db, uint32_t gen, size_t value_size = 200)
{
    kvs_admin_txn_t *txn = kvs_admin_txn_begin();
    if (txn == nullptr) return KVS_ERR_BACKEND;
    kvs_admin_txn_clear(txn, db);
    for (uint32_t i = 0; i < entry_count(gen); ++i) {
        const Bytes k = key_of(i), v = value_of(gen, i, value_size);
        kvs_admin_txn_put(txn, db, k.data(), uint32_t(k.size()), v.data(), uint32_t(v.size()));
    }
    return kvs_admin_txn_commit(txn); // a failed staging call shows here
}

// A whole walk of db through the store client.
struct Walked {
    std::vector<std::pair<Bytes, Bytes>> entries;
    int end; // the code that ended the walk
};
inline Walked walk(const char *db)
{
    Walked w{{}, kvs_iterator_init(db, 1)};
    if (w.end != 0) return w;
    kvs_datum_t *k = nullptr, *v = nullptr;
    int rc = kvs_getkey(db, &k, &v);
    while (rc == 0) {
        const auto *kp = static_cast<const uint8_t *>(k->data);
        const auto *vp = static_cast<const uint8_t *>(v->data);
        w.entries.emplace_back(Bytes(kp, kp + k->len), Bytes(vp, vp + v->len));
        rc = kvs_getnext(db, &k, &v);
    }
    w.end = rc;
    return w;
}

// The same through one kvs_walk_visit: end is KVS_ERR_NO_MORE when the
// visit reached the end, as a walk's last step says.
inline int collect(void *ctx, const kvs_datum_t *k, const kvs_datum_t *v)
{
    const auto *kp = static_cast<const uint8_t *>(k->data);
    const auto *vp = static_cast<const uint8_t *>(v->data);
    static_cast<Walked *>(ctx)->entries.emplace_back(Bytes(kp, kp + k->len), Bytes(vp, vp + v->len));
    return 0;
}
inline Walked visit(const char *db)
{
    Walked w{{}, kvs_iterator_init(db, 1)};
    if (w.end != 0) return w;
    w.end = kvs_walk_visit(db, collect, &w);
    if (w.end == 0) w.end = KVS_ERR_NO_MORE;
    return w;
}

} // namespace kvs_gen

#endif
