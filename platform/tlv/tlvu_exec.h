// The engine's executor: decode, encode and size a record from its plan.
// Internal to the engine.
#ifndef LAGM_PLATFORM_TLVU_EXEC_H
#define LAGM_PLATFORM_TLVU_EXEC_H

#include <cstdint>

#include "tlvu.h"
#include "tlvu_plan_build.h"

// Hidden: the engine's library exports its C interface only, and calls
// between its own files need no interposable PLT entry.
#pragma GCC visibility push(hidden)
namespace tlvu::exec {

using plan::Op;
using plan::Sub;
using plan::Table;
using plan::View;

// A table's plan: the arrays and the Sub of the table, and the code
// compiled for its pool, if any (called with sub, its place there).
struct Planned {
    View v;
    uint16_t sub;
    plan::DecodeCode decode = nullptr;
    plan::EncodeCode encode = nullptr;
};

// The plan of t from the index the library handed over; false when t is
// not in it.
bool find_indexed(const Table *t, Planned *out);

// The count callback of a Sub whose last row is counted.
lagm_count_cb_t count_cb_of(const View &v, uint16_t sub);

// Sizes of a record in memory, from its count field.
struct Extent {
    uint32_t enc;  // bytes of its encoding
    uint32_t full; // in-memory bytes: fixed part and counted elements
};
uint32_t extent_of(const Planned &p, const uint8_t *rec, Extent *e);

// Row of the field that holds the counted elements (the counted row or
// the tail record), or plan::kNone.
inline uint16_t var_row(const Planned &p) { return p.v.subs[p.sub].var; }

// Encodes rec into out[0 .. enc), enc from extent_of.
uint32_t encode(const Planned &p, const uint8_t *rec, uint8_t *out, uint32_t enc);

// Decodes the record at in[0 .. avail) into mem, whose first cap bytes may
// be written (the fixed part must fit): zeroed (not needed where the
// fields cover every byte, kWhole), given the defaults, then filled.
// TLVU_ERR_NOSPACE when the record decodes but its full size exceeds cap.
// *full receives the full size and *used the bytes of the
// encoding, on success and with TLVU_ERR_NOSPACE.
uint32_t decode_into(const Planned &p, const uint8_t *in, uint32_t avail, uint8_t *mem,
                     uint32_t cap, uint32_t *full, uint32_t *used);

// Checks the record at in and finds its full size, storing nothing but
// a scratch copy of the fixed part where the count field is needed.
// bounded false: avail is not a real bound; no byte is read beyond the
// first header that fails its check, nor beyond the extents the valid
// headers declare. used may be null.
uint32_t size_of(const Planned &p, const uint8_t *in, uint32_t avail, bool bounded,
                 uint32_t *full, uint32_t *used);

// Plans made at a call, on the stack, for a table not in the index: room
// for the distinct tables and the rows of one tree (about 7.5 KiB).
inline constexpr uint32_t kLocalSubs = 32;
inline constexpr uint32_t kLocalOps = 256;
using LocalPlans = plan::Plans<kLocalSubs, kLocalOps>;

// Makes the plan of t in lp; TLVU_ERR_TABLE when t breaks a rule or its
// tree does not fit.
uint32_t plan_locally(const Table *t, LocalPlans *lp, uint16_t *sub);

// Calls f with the plan of t: the index's, or one made for this call.
template <class F>
[[gnu::noinline]] uint32_t with_local_plan(const Table *t, F &f)
{
    LocalPlans lp;
    uint16_t sub = 0;
    const uint32_t rc = plan_locally(t, &lp, &sub);
    return rc != 0 ? rc : f(Planned{lp.view(), sub});
}

template <class F>
inline uint32_t with_plan(const Table *t, F &&f)
{
    Planned p;
    if (find_indexed(t, &p)) return f(p);
    return with_local_plan(t, f);
}

} // namespace tlvu::exec
#pragma GCC visibility pop

#endif
