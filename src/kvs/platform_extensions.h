// Calls of our own platform beyond the contract (docs/platform-contract.md):
// the store's read scopes and the engine's array check. Declared weak, so
// that the library loads beside a platform that lacks them: their addresses
// are then null and each caller takes its path of contract calls alone.
// Every file that calls one includes this header, so that no reference to
// them is strong.
#ifndef LAGM_SRC_KVS_PLATFORM_EXTENSIONS_H
#define LAGM_SRC_KVS_PLATFORM_EXTENSIONS_H

#include <cstdint>

extern "C" {
__attribute__((weak)) void kvs_read_scope_begin(void);
__attribute__((weak)) void kvs_read_scope_end(void);
__attribute__((weak)) uint32_t tlv_array_check(const void *arr, uint32_t size);
}

namespace lagm {

// Whether the store in the process offers read scopes.
inline bool store_has_read_scopes()
{
    return kvs_read_scope_begin != nullptr && kvs_read_scope_end != nullptr;
}

}  // namespace lagm

#endif
