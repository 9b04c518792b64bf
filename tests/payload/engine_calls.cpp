#include "engine_calls.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "tlvu.h"

namespace {

std::atomic<long> g_decodes{0};

template <typename Fn>
Fn next(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) std::abort();
    return reinterpret_cast<Fn>(f);
}

using DecodeFn = decltype(&tlvu_table_convert_tlv_to_struct);
#if !LAGM_CONTRACT_SUITE
using WithinFn = decltype(&tlvu_table_convert_tlv_to_struct_within);
#endif
using SizeFn = decltype(&tlvu_table_get_struct_size_from_tlv);

// Looked up at load, so that no test's allocation count sees dlsym.
const DecodeFn g_decode = next<DecodeFn>("tlvu_table_convert_tlv_to_struct");
#if !LAGM_CONTRACT_SUITE
const WithinFn g_within = next<WithinFn>("tlvu_table_convert_tlv_to_struct_within");
#endif
const SizeFn g_size = next<SizeFn>("tlvu_table_get_struct_size_from_tlv");

} // namespace

namespace engine_calls {
long decodes() { return g_decodes.load(); }
void reset() { g_decodes.store(0); }
} // namespace engine_calls

extern "C" {
// Visible in the dynamic symbol table, so that they interpose for the library.
#pragma GCC visibility push(default)

uint32_t tlvu_table_convert_tlv_to_struct(void *rec_pp, const void *tlv, uint32_t tlv_len,
                                          const lagm_schema_hdr_t *tbl, uint32_t flag)
{
    ++g_decodes;
    return g_decode(rec_pp, tlv, tlv_len, tbl, flag);
}

// Not in the contract-only suite: the one-pass decode is our engine's own,
// and an interposer would give the library one.
#if !LAGM_CONTRACT_SUITE
uint32_t tlvu_table_convert_tlv_to_struct_within(void *rec, uint32_t cap, const void *tlv,
                                                 uint32_t tlv_len, const lagm_schema_hdr_t *tbl,
                                                 uint32_t *full, uint32_t *used)
{
    ++g_decodes;
    return g_within(rec, cap, tlv, tlv_len, tbl, full, used);
}
#endif

uint32_t tlvu_table_get_struct_size_from_tlv(uint32_t *size, const void *tlv, uint32_t tlv_len,
                                             const lagm_schema_hdr_t *tbl)
{
    ++g_decodes;
    return g_size(size, tlv, tlv_len, tbl);
}

#pragma GCC visibility pop
} // extern "C"
