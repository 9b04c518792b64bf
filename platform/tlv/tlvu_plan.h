// Conversion plans: what the engine derives from a schema table before it
// reads a byte. A plan holds one Sub per distinct table of a table tree and
// one Op per field row, in row order; nested tables are referred to by the
// index of their Sub and every place is an offset, so a plan holds no
// pointer and a plan made at compile time lives in shared, read-only pages.
//
// Plans of the library's own tables are made at compile time
// (tlvu_plan_build.h) and handed to the engine in one index
// (tlvu_plan_index_set); any other table gets a plan made on the stack by
// the same builder at each call.
#ifndef LAGM_PLATFORM_TLVU_PLAN_H
#define LAGM_PLATFORM_TLVU_PLAN_H

#include <cstdint>

#include "lagm_bytes.h"
#include "lagm_schema_format.h"
#include "lagm_schema_table.h"

namespace tlvu::plan {

using Table = lagm_schema_hdr_t;
using Row = lagm_schema_row_t;

inline constexpr uint32_t kHeaderBytes = 8; // tag and value length, 32 bits each
inline constexpr uint32_t kMaxDepth = lagm::schema_format::kMaxDepth; // nesting levels
inline constexpr uint32_t kMaxRows = lagm::schema_format::kMaxRows;   // field rows in one table
inline constexpr uint16_t kNone = 0xffff;

// What a field row holds.
enum Form : uint8_t {
    kPlain,      // values: one, or a fixed array
    kRecords,    // records of fixed size: one nested record, or a fixed array
    kCounted,    // count_cb(record) records after the fixed part (always the last row)
    kTailRecord, // one nested record whose counted elements end the parent
};

// The header (tag << 32 | value length) as the encoding holds it, read
// into a native word; the change is its own inverse.
constexpr uint64_t wire_of(uint64_t header)
{
    return lagm::bytes::to_big(header);
}

// One field row. Trivially constructible, so that a plan made on the stack
// is not cleared first.
struct Op {
    uint64_t wire;   // wire_of(tag << 32 | value length): the header the encoding
                     // must hold; counted: length 0; tail record: its length
                     // with no elements
    uint32_t pos;    // of the header in the record's encoding, when no counted
                     // elements come before it
    uint32_t offset; // of the field in the record
    uint32_t count;  // records: elements
    uint16_t sub;    // records, counted, tail record: the element table's Sub
    uint8_t form;
    uint8_t width;   // plain: 1, 2, 4 or 8 for values whose byte order changes, 0 raw
};

constexpr uint64_t header_of(const Op &op) { return wire_of(op.wire); }
constexpr uint32_t tag_of(const Op &op) { return static_cast<uint32_t>(header_of(op) >> 32); }
constexpr uint32_t len_of(const Op &op) { return static_cast<uint32_t>(header_of(op)); }

enum SubFlag : uint8_t {
    kInit = 1,      // the table has a default-init callback
    kVarLast = 2,   // no field follows the variable one: every header position is constant
    kFast = 4,      // kVarLast, and the fields lie in row order without overlap, so
                    // the values may be stored in any order
    kPlainOnly = 8, // every field is a plain value
    kWhole = 16,    // the fields, in order, cover every byte of the fixed part and
                    // so do those of every nested table, and none has a default-init
                    // callback: a fill writes all of it
};

// One table.
struct Sub {
    uint32_t rec_size;  // the record's fixed part
    uint32_t fixed_enc; // bytes of its encoding with no counted elements
    uint16_t first;     // its first Op (ops and order)
    uint16_t rows;      // its field rows
    uint16_t var;       // row of the counted field or of the tail record, or kNone
    // ops[first ..] holds the plain single values of 8, 4, 2 and 1 bytes
    // ending at run[0..3], the other plain values up to nplain, then the
    // other fields in row order; order[first + r] is the Op of row r.
    uint16_t run[4];
    uint16_t nplain;
    uint8_t flags;
    uint8_t height; // nesting levels below the table
    uint8_t shape;  // 1 + index in kShapes of its rows' widths, or 0
};

// Record shapes with a kernel of their own (tlvu_shapes.h): tables whose
// every row is one value of 1, 2, 4 or 8 bytes, with these widths and
// offsets in row order (width 0 ends a shape). Arrays of such records are
// read and written a whole record per step, every header and field at a
// constant place.
inline constexpr uint32_t kShapeRows = 4;
struct Shape {
    uint8_t width[kShapeRows];
    uint8_t offset[kShapeRows];
};
inline constexpr Shape kShapes[] = {
    {{4, 1, 1, 1}, {0, 4, 5, 6}}, {{4, 4}, {0, 4}}, {{4, 4, 4}, {0, 4, 8}},
    {{4, 2, 4, 4}, {0, 4, 8, 12}}, {{4, 1}, {0, 4}},
};
inline constexpr uint32_t kNumShapes = sizeof kShapes / sizeof kShapes[0];

// The arrays of a set of plans, as the engine reads them.
struct View {
    const Sub *subs;
    const Op *ops;
    const uint8_t *order;
    const Table *const *tables; // the table of each Sub
};

// Code compiled for the tables of a pool (tlvu_compiled.h), called with
// the table's place in the pool last (so that it passes the other
// arguments on to the table's own code as they came). A decode answers the
// record's full size and the bytes of its encoding (Sizes), an encode the
// bytes written; 0 when it declines (every encoding has a header), and the
// engine then runs its walk.
struct Sizes {
    static constexpr uint64_t of(uint32_t full, uint32_t used) { return uint64_t{full} << 32 | used; }
    static constexpr uint32_t full(uint64_t s) { return static_cast<uint32_t>(s >> 32); }
    static constexpr uint32_t used(uint64_t s) { return static_cast<uint32_t>(s); }
};
using DecodeCode = uint64_t (*)(const uint8_t *in, uint32_t avail, uint8_t *mem, uint32_t cap,
                                uint32_t table);
using EncodeCode = uint32_t (*)(const uint8_t *rec, uint8_t *out, uint32_t room, uint32_t table);

// Plans made at compile time for a list of tables: Sub i belongs to the
// list's table i. decode and encode may be null.
struct Pool {
    View view;
    uint32_t ntables;
    DecodeCode decode;
    EncodeCode encode;
};

inline constexpr uint32_t kIndexVersion = 0x7c010003u;

} // namespace tlvu::plan

// The index handed to tlvu_plan_index_set.
struct tlvu_plan_index {
    uint32_t version; // tlvu::plan::kIndexVersion
    uint32_t npools;
    const tlvu::plan::Pool *const *pools;
};

#endif
