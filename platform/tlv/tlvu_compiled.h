// Record code compiled from constant plans. For a list of tables whose
// plans are made at compile time (tlvu_plan_build.h), a decoder and an
// encoder of each table in which every header, place, offset and width is
// a constant of the code, and the tables' callbacks are direct calls. A
// library instantiates them with its plans and hands them over in its
// index (Pool::decode, Pool::encode) beside the plans.
//
// They serve the common case only: a record whose every header is as
// planned and that fits the room. Anything else they decline, having
// written nothing beyond what the engine's walk would write for the same
// bytes, and the engine's walk then finds the code. A table has code of its
// own when every header of its encoding is at a constant place (kFast), it
// holds no tail record and every table it nests has code; the others are
// always declined.
#ifndef LAGM_PLATFORM_TLVU_COMPILED_H
#define LAGM_PLATFORM_TLVU_COMPILED_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tlvu_bytes.h"
#include "tlvu_plan_build.h"
#include "tlvu_shapes.h"

namespace tlvu::compiled {

using shapes::Word;

// A plain value of width W (0: raw bytes) and Len bytes, from the record
// to the encoding or back: the byte order change is its own inverse.
template <uint8_t W, uint32_t Len>
[[gnu::always_inline]] inline void copy_value(uint8_t *dst, const uint8_t *src)
{
    if constexpr (W != 0 && W == Len) store<Word<W>>(dst, load_be<Word<W>>(src));
    else copy_swapped(dst, src, W, Len);
}

using plan::kHeaderBytes;
using plan::kNone;
using plan::Op;
using plan::Sub;

// The code of the tables of List, whose plans are Data
// (plan::make_pool_data<List>()): Sub i is List's table i.
template <const auto &List, const auto &Data>
class Family {
public:
    static constexpr uint32_t kTables = sizeof List / sizeof List[0];

    // Whether the table at place table has code of its own.
    static constexpr bool compiled(uint32_t table) { return table < kTables && has_code(table, true); }

    // Pool::decode: table's record at in[0 .. avail) into mem, of which cap
    // bytes (at least the fixed part) may be written.
    static uint64_t decode(const uint8_t *in, uint32_t avail, uint8_t *mem, uint32_t cap,
                           uint32_t table)
    {
        return pick<uint64_t>(
            table, [&]<uint32_t S>() { return decode_record<S>(in, avail, mem, cap); },
            std::make_integer_sequence<uint32_t, kTables>());
    }

    // Pool::encode: table's record rec into out[0 .. room).
    static uint32_t encode(const uint8_t *rec, uint8_t *out, uint32_t room, uint32_t table)
    {
        return pick<uint32_t>(
            table, [&]<uint32_t S>() { return encode_record<S>(rec, out, room); },
            std::make_integer_sequence<uint32_t, kTables>());
    }

private:
    static constexpr const Sub &sub(uint32_t s) { return Data.subs[s]; }

    // The Op of row r of Sub s.
    static constexpr const Op &row(uint32_t s, uint32_t r)
    {
        return Data.ops[sub(s).first + Data.order[sub(s).first + r]];
    }

    // Rows of Sub s before its counted one, if any: the fixed part.
    static constexpr uint32_t fixed_rows(uint32_t s)
    {
        return sub(s).var != kNone ? sub(s).var : sub(s).rows;
    }

    // Whether the records of Sub s have code: every header at a constant
    // place; nested tables without a variable field, and with code; a
    // counted last row only at the top.
    static constexpr bool has_code(uint32_t s, bool top, uint32_t depth = 0)
    {
        const Sub &x = sub(s);
        if ((x.flags & plan::kFast) == 0 || depth > plan::kMaxDepth) return false;
        if (x.var != kNone && (!top || row(s, x.var).form != plan::kCounted)) return false;
        for (uint32_t r = 0; r < x.rows; ++r) {
            const Op &o = row(s, r);
            if (o.form != plan::kPlain && !has_code(o.sub, false, depth + 1)) return false;
        }
        return true;
    }

    // The counted last row of Sub S: its Op, its elements' Sub and its
    // count callback, a direct call.
    template <uint32_t S>
    struct Counted {
        static constexpr Op op = row(S, sub(S).var);
        static constexpr Sub elem = sub(op.sub);
        static constexpr lagm_count_cb_t count = List[S].rows[sub(S).var].count_cb;
    };

    // Where the field of row r of Sub s ends in the record.
    static constexpr uint32_t field_end(uint32_t s, uint32_t r)
    {
        const Op &o = row(s, r);
        if (o.form == plan::kPlain) return o.offset + plan::len_of(o);
        if (o.form == plan::kRecords) return o.offset + o.count * sub(o.sub).rec_size;
        return o.offset;
    }

    // Calls f.template operator()<table>() with table as a constant: one
    // case per table, which the compiler makes a jump through a table of
    // offsets.
    template <class T, class F, uint32_t... S>
    [[gnu::always_inline]] static T pick(uint32_t table, F &&f,
                                         std::integer_sequence<uint32_t, S...>)
    {
        T answer = 0;
        (void)((table == S && (answer = code<T, S>(f), true)) || ...);
        return answer;
    }

    template <class T, uint32_t S, class F>
    [[gnu::always_inline]] static T code(F &f)
    {
        if constexpr (has_code(S, true)) return f.template operator()<S>();
        else return 0;
    }

    // ---- decode ------------------------------------------------------

    // The field of row R of Sub S, its header at its place in in; false
    // when the header is not as planned. Bytes of the record before the
    // field that no row covers are zeroed first, unless the record was
    // zeroed whole for its default-init callback.
    template <uint32_t S, uint32_t R>
    [[gnu::always_inline]] static bool fill_field(const uint8_t *in, uint8_t *mem)
    {
        constexpr Op o = row(S, R);
        constexpr uint32_t from = R == 0 ? 0 : field_end(S, R - 1);
        if constexpr ((sub(S).flags & plan::kInit) == 0 && o.offset > from)
            std::memset(mem + from, 0, o.offset - from);
        if (load<uint64_t>(in + o.pos) != o.wire) return false;
        const uint8_t *value = in + o.pos + kHeaderBytes;
        if constexpr (o.form == plan::kPlain) {
            copy_value<o.width, plan::len_of(o)>(mem + o.offset, value);
        } else {
            constexpr Sub e = sub(o.sub);
            for (uint32_t k = 0; k < o.count; ++k) {
                if (!fill<o.sub>(value + k * e.fixed_enc, mem + o.offset + k * e.rec_size))
                    return false;
            }
        }
        return true;
    }

    // The fixed part of a record of Sub S at in (fixed_enc bytes there)
    // into mem: zeroed where no row covers it, or zeroed whole and given
    // its defaults, then every field.
    template <uint32_t S>
    [[gnu::always_inline]] static bool fill(const uint8_t *in, uint8_t *mem)
    {
        constexpr Sub x = sub(S);
        constexpr uint32_t n = fixed_rows(S);
        if constexpr ((x.flags & plan::kInit) != 0) {
            constexpr lagm_default_init_cb_t init = List[S].table->default_init;
            std::memset(mem, 0, x.rec_size);
            init(mem);
        } else if constexpr (constexpr uint32_t end = n == 0 ? 0 : field_end(S, n - 1);
                             end < x.rec_size) {
            std::memset(mem + end, 0, x.rec_size - end); // a counted row lies past the end
        }
        return [&]<uint32_t... R>(std::integer_sequence<uint32_t, R...>) {
            return (fill_field<S, R>(in, mem) && ...);
        }(std::make_integer_sequence<uint32_t, n>());
    }

    // A function of its own per table, so that the search for it ends in
    // a jump and each table's code has the registers to itself.
    template <uint32_t S>
    [[gnu::noinline]] static uint64_t decode_record(const uint8_t *in, uint32_t avail,
                                                    uint8_t *mem, uint32_t cap)
    {
        constexpr Sub x = sub(S);
        if (avail < x.fixed_enc || !fill<S>(in, mem)) return 0;
        if constexpr (x.var == kNone) {
            return plan::Sizes::of(x.rec_size, x.fixed_enc);
        } else {
            // The counted elements, after the fixed part: the count bounded
            // by the bytes there and by the room before an element is read.
            using C = Counted<S>;
            const uint64_t n = C::count(mem);
            const uint64_t len = n * C::elem.fixed_enc;
            const uint64_t size = x.rec_size + n * C::elem.rec_size;
            if (load_be<uint32_t>(in + C::op.pos) != plan::tag_of(C::op) ||
                load_be<uint32_t>(in + C::op.pos + 4) != len || len > avail - x.fixed_enc ||
                size > cap)
                return 0;
            // No element: no setup of the loop over them.
            if (n == 0) return plan::Sizes::of(x.rec_size, x.fixed_enc);
            for (uint32_t i = 0; i < n; ++i) {
                if (!fill<C::op.sub>(in + x.fixed_enc + size_t{i} * C::elem.fixed_enc,
                                     mem + C::op.offset + size_t{i} * C::elem.rec_size))
                    return 0;
            }
            return plan::Sizes::of(static_cast<uint32_t>(size),
                                   static_cast<uint32_t>(x.fixed_enc + len));
        }
    }

    // ---- encode ------------------------------------------------------

    template <uint32_t S, uint32_t R>
    [[gnu::always_inline]] static void put_field(const uint8_t *rec, uint8_t *out)
    {
        constexpr Op o = row(S, R);
        store<uint64_t>(out + o.pos, o.wire);
        uint8_t *value = out + o.pos + kHeaderBytes;
        if constexpr (o.form == plan::kPlain) {
            copy_value<o.width, plan::len_of(o)>(value, rec + o.offset);
        } else {
            constexpr Sub e = sub(o.sub);
            for (uint32_t k = 0; k < o.count; ++k)
                put<o.sub>(rec + o.offset + k * e.rec_size, value + k * e.fixed_enc);
        }
    }

    // The fixed part of a record of Sub S: fixed_enc bytes at out.
    template <uint32_t S>
    [[gnu::always_inline]] static void put(const uint8_t *rec, uint8_t *out)
    {
        [&]<uint32_t... R>(std::integer_sequence<uint32_t, R...>) {
            (put_field<S, R>(rec, out), ...);
        }(std::make_integer_sequence<uint32_t, fixed_rows(S)>());
    }

    template <uint32_t S>
    [[gnu::noinline]] static uint32_t encode_record(const uint8_t *rec, uint8_t *out,
                                                    uint32_t room)
    {
        constexpr Sub x = sub(S);
        if constexpr (x.var == kNone) {
            if (room < x.fixed_enc) return 0;
            put<S>(rec, out);
            return x.fixed_enc;
        } else {
            using C = Counted<S>;
            const uint64_t len = C::count(rec) * uint64_t{C::elem.fixed_enc};
            if (len > room || x.fixed_enc > room - len) return 0;
            put<S>(rec, out);
            store_be<uint32_t>(out + C::op.pos, plan::tag_of(C::op));
            store_be<uint32_t>(out + C::op.pos + 4, static_cast<uint32_t>(len));
            const uint8_t *src = rec + C::op.offset;
            for (uint8_t *e = out + x.fixed_enc; e != out + x.fixed_enc + len;
                 e += C::elem.fixed_enc, src += C::elem.rec_size)
                put<C::op.sub>(src, e);
            return static_cast<uint32_t>(x.fixed_enc + len);
        }
    }
};

} // namespace tlvu::compiled

#endif
