// Stored membership values, well-formed and hostile, with what each reader
// answers for them: the port lookups and slot queries of the library,
// get_pc_index_from_tlv_array, and lagmctl's dump and verify. One table for
// every reader, so that a reader that changes how it walks the array shows
// at once on which input its answer moved. The bytes are written out by
// hand (a 32-bit big-endian count, then per element a 16-bit big-endian
// type, a 16-bit big-endian length and the value), so that counts and
// lengths can lie about what follows.
#ifndef LAGM_TESTS_KVS_MEMBERSHIP_INPUTS_H
#define LAGM_TESTS_KVS_MEMBERSHIP_INPUTS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "lagm_kvs_common.h"

namespace membership_inputs {

using Bytes = std::vector<uint8_t>;

// The channels the values name: port-channel1 and port-channel2.
inline constexpr uint32_t kChannelA = 0x16000400u;
inline constexpr uint32_t kChannelB = 0x16000800u;

// A channel's ifIndex as an element value holds it: native order.
inline Bytes native(uint32_t v)
{
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

inline void put_be16(Bytes &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

struct Element {
    uint16_t type;
    Bytes value;
};

// A plain array of the elements whose count field says count.
inline Bytes array_counted(uint32_t count, std::initializer_list<Element> elements)
{
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(count >> shift));
    for (const Element &e : elements) {
        put_be16(out, e.type);
        put_be16(out, static_cast<uint16_t>(e.value.size()));
        out.insert(out.end(), e.value.begin(), e.value.end());
    }
    return out;
}

// A plain array of the elements, its count true.
inline Bytes array_of(std::initializer_list<Element> elements)
{
    return array_counted(static_cast<uint32_t>(elements.size()), elements);
}

inline Bytes cut(Bytes b, size_t drop)
{
    b.resize(b.size() - drop);
    return b;
}

inline Bytes joined(Bytes a, const Bytes &tail)
{
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

// What get_pc_index_from_tlv_array leaves in its output.
enum class Out { untouched, a, b };

struct Input {
    const char *what;
    Bytes value;
    // The port lookups (the port is a member of channel A) and the slot
    // queries: their status, and whether they find channel A.
    uint32_t status;
    bool finds_a;
    // Whether the array lies wholly inside the value, so that the public
    // call, which has no length, may be handed it; then its status and what
    // it leaves in its output.
    bool framed;
    uint32_t public_status;
    Out out;
    // lagmctl dump's text for the value ("-> " and the channel, or the
    // malformed array's note) and verify's damage ("" when none).
    const char *dump;
    const char *damage;
};

inline std::vector<Input> inputs()
{
    const Bytes a = native(kChannelA), b = native(kChannelB);
    const Bytes a3(a.begin(), a.begin() + 3);
    const Bytes a6 = joined(a, Bytes{0xee, 0xee});
    const Bytes long_skip(300, 0x5a);  // past the stack copy of the fallback walk
    const uint32_t invalid = LAGM_ERR_INVALID;
    const Bytes good = array_of({{2, a}});
    return {
        // Valid.
        {"one channel element", good, 0, true, true, 0, Out::a, "-> port-channel1", ""},
        {"a skipped element before the channel", array_of({{1, Bytes{9, 9, 9}}, {2, a}}), 0, true, true, 0, Out::a,
         "-> port-channel1", ""},
        {"a skipped element of no bytes", array_of({{2, a}, {1, {}}}), 0, true, true, 0, Out::a, "-> port-channel1", ""},
        {"a channel element longer than 4 bytes", array_of({{2, a6}}), 0, true, true, 0, Out::a, "-> port-channel1", ""},
        {"no element", array_of({}), 0, false, true, 0, Out::untouched, "-> no channel", "no element names a channel"},
        {"only skipped elements", array_of({{1, a}, {1, {}}}), 0, false, true, 0, Out::untouched, "-> no channel",
         "no element names a channel"},
        {"bytes after the last element", joined(good, Bytes{0xff, 0xff, 0xff}), 0, true, true, 0, Out::a,
         "-> port-channel1", ""},
        {"a long skipped element", array_of({{1, long_skip}, {2, a}}), 0, true, true, 0, Out::a, "-> port-channel1",
         ""},
        // Repeated elements: the last channel counts.
        {"two channel elements", array_of({{2, b}, {2, a}}), 0, true, true, 0, Out::a, "-> port-channel1", ""},
        {"channel A then B", array_of({{2, a}, {2, b}}), 0, false, true, 0, Out::b, "-> port-channel2", ""},
        // Wrong type.
        {"type 3 alone", array_of({{3, a}}), invalid, false, true, invalid, Out::untouched, "-> no channel",
         "unexpected element type 3"},
        {"type 0 before the channel", array_of({{0, {}}, {2, a}}), invalid, false, true, invalid, Out::untouched,
         "-> port-channel1", "unexpected element type 0"},
        {"type 3 after the channel", array_of({{2, a}, {3, a}}), invalid, false, true, invalid, Out::a,
         "-> port-channel1", "unexpected element type 3"},
        {"type 0xffff after a long skipped element", array_of({{1, long_skip}, {0xffff, a}}), invalid, false, true,
         invalid, Out::untouched, "-> no channel", "unexpected element type 65535"},
        // Wrong length of the channel element.
        {"channel element of 3 bytes", array_of({{2, a3}}), invalid, false, true, invalid, Out::untouched,
         "-> no channel", "unexpected element type 2"},
        {"channel element of no bytes", array_of({{2, {}}}), invalid, false, true, invalid, Out::untouched,
         "-> no channel", "unexpected element type 2"},
        {"short channel element after a good one", array_of({{2, b}, {2, a3}}), invalid, false, true, invalid, Out::b,
         "-> port-channel2", "unexpected element type 2"},
        // Truncated: the value ends inside the array.
        {"no bytes", {}, invalid, false, false, 0, Out::untouched, "malformed", "malformed TLV array"},
        {"a count cut short", Bytes{0, 0}, invalid, false, false, 0, Out::untouched, "malformed",
         "malformed TLV array"},
        {"the channel's last byte missing", cut(good, 1), invalid, false, false, 0, Out::untouched, "malformed",
         "malformed TLV array"},
        {"an element header cut short", joined(array_counted(2, {{2, a}}), Bytes{0, 1}), invalid, false, false, 0,
         Out::untouched, "malformed", "malformed TLV array"},
        // Elements past the stored bytes: the count or a length says more
        // than the value holds.
        {"a count of one and no element", array_counted(1, {}), invalid, false, false, 0, Out::untouched, "malformed",
         "malformed TLV array"},
        {"a count of two and one element", array_counted(2, {{2, a}}), invalid, false, false, 0, Out::untouched,
         "malformed", "malformed TLV array"},
        {"a length past the value", joined(array_counted(1, {}), Bytes{0, 2, 0, 9, 1, 2, 3, 4}), invalid, false,
         false, 0, Out::untouched, "malformed", "malformed TLV array"},
        {"a negative count", array_counted(0x80000000u, {{2, a}}), invalid, false, false, 0, Out::untouched,
         "malformed", "malformed TLV array"},
        {"a long element past the value", cut(array_of({{1, long_skip}, {2, a}}), 2), invalid, false, false, 0,
         Out::untouched, "malformed", "malformed TLV array"},
    };
}

}  // namespace membership_inputs

#endif
