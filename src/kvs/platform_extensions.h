// Calls of our own platform beyond the contract (docs/platform-contract.md):
// the store's read scopes, uncopied reads and visits, and the engine's
// array check. Declared weak, so that the library loads beside a platform
// that lacks them: their addresses are then null and each caller takes its
// path of contract calls alone.
// Every file that calls one includes this header, so that no reference to
// them is strong.
#ifndef LAGM_SRC_KVS_PLATFORM_EXTENSIONS_H
#define LAGM_SRC_KVS_PLATFORM_EXTENSIONS_H

#include <cstdint>

#include "kvs.h"

extern "C" {
typedef int (*lagm_kvs_visit_fn)(void *ctx, const kvs_datum_t *key, const kvs_datum_t *value);
__attribute__((weak)) int kvs_walk_visit(const char *name, lagm_kvs_visit_fn visit, void *ctx);
__attribute__((weak)) void kvs_read_scope_begin(void);
__attribute__((weak)) void kvs_read_scope_end(void);
__attribute__((weak)) kvs_datum_t *kvs_read_view(const char *name, const kvs_datum_t *key, int *err);
__attribute__((weak)) uint32_t tlv_array_check(const void *arr, uint32_t size);
}

namespace lagm {

// Whether the store in the process offers read scopes.
inline bool store_has_read_scopes()
{
    return kvs_read_scope_begin != nullptr && kvs_read_scope_end != nullptr;
}

// kvs_read of a value that the caller reads before its next store call and
// inside its read scope (StoreReadScope), if any: a store that offers
// kvs_read_view then hands out its own bytes instead of a copy.
inline kvs_datum_t *read_for_scope(const char *name, const kvs_datum_t *key, int *err)
{
    return kvs_read_view != nullptr ? kvs_read_view(name, key, err) : kvs_read(name, key, err);
}

}  // namespace lagm

#endif
