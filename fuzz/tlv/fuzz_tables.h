// The tables the record fuzz targets pick from: the first input byte
// selects one (modulo the count), the rest is the encoding.
#ifndef LAGM_FUZZ_TLV_TABLES_H
#define LAGM_FUZZ_TLV_TABLES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "test_tables.h"

namespace tlvf {

inline const lagm_schema_hdr_t *const kTables[] = {
    &tlvt::widths_tbl.hdr,   &tlvt::packed_tbl.hdr,     &tlvt::pc_data_tbl.hdr,
    &tlvt::channel_info_tbl.hdr, &tlvt::lc_set_tbl.hdr, &tlvt::roster_tbl.hdr,
    &tlvt::batch_tbl.hdr,    &tlvt::huge_list_tbl.hdr,  &tlvt::port_state_tbl.hdr,
    &tlvt::entry_list_tbl.hdr,
};
inline constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

inline size_t table_index(const lagm_schema_hdr_t *t)
{
    for (size_t i = 0; i < kTableCount; ++i) {
        if (kTables[i] == t) return i;
    }
    return kTableCount;
}

// A fuzz input split into the table its first byte picks and an
// exact-size copy of the rest, so that ASan sees any read past it.
struct Input {
    const lagm_schema_hdr_t *tbl;
    std::vector<uint8_t> copy;
    const uint8_t *bytes; // never null
    uint32_t len;
};

inline Input split(const uint8_t *data, size_t size)
{
    Input in{kTables[data[0] % kTableCount], std::vector<uint8_t>(data + 1, data + size), data,
             static_cast<uint32_t>(size - 1)};
    if (!in.copy.empty()) in.bytes = in.copy.data();
    return in;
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
