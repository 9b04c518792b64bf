// The tables the record fuzz targets pick from: the first input byte
// selects one (modulo the count), the rest is the encoding.
#ifndef LAGM_FUZZ_TLV_TABLES_H
#define LAGM_FUZZ_TLV_TABLES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "test_tables.h"

namespace tlvf {

inline const lagm_schema_hdr_t *const kTables[] = {
    &tlvt::widths_tbl.hdr,   &tlvt::packed_tbl.hdr,     &tlvt::pc_data_tbl.hdr,
    &tlvt::channel_info_tbl.hdr, &tlvt::lc_set_tbl.hdr, &tlvt::roster_tbl.hdr,
    &tlvt::batch_tbl.hdr,    &tlvt::huge_list_tbl.hdr,  &tlvt::port_state_tbl.hdr,
};
inline constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

inline size_t table_index(const lagm_schema_hdr_t *t)
{
    for (size_t i = 0; i < kTableCount; ++i) {
        if (kTables[i] == t) return i;
    }
    return kTableCount;
}

// A broken invariant: say which and stop, so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char *what)
{
    if (!ok) fail(what);
}

} // namespace tlvf

#endif
