// Policies of the TLV arrays the queries read, and the one parse that
// checks every entry of an array against its kind's policy before the
// caller reads any. A policy lists the kind's entry types, each with the
// lengths its value may have and whether it may repeat; the parse walks the
// array through the contract's array calls alone and stops at the first
// entry that breaks the policy or that the walk cannot read, telling where
// that entry starts. The caller then sees the entries before it, all
// checked; a caller whose answer depends on them (the public membership
// call writes each channel it passes, the parameter list is filled up to
// the bad entry) reads them there, and no caller reads past the bad one.
#ifndef LAGM_SRC_KVS_TLV_POLICY_H
#define LAGM_SRC_KVS_TLV_POLICY_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>

#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"

namespace lagm::tlv {

// The lengths an entry's value may have, in bytes: fixed when min == max,
// else a bound.
struct Length {
    uint16_t min;
    uint16_t max;
    constexpr bool fits(uint16_t len) const { return len >= min && len <= max; }
};
inline constexpr Length kAnyLength{0, UINT16_MAX};
constexpr Length at_least(uint16_t n) { return {n, UINT16_MAX}; }

// One entry type of an array kind.
struct Rule {
    uint16_t type;
    Length length;
    bool repeats;  // may appear more than once
};

// Which of the contract's walks reads the kind: plain or aligned entries.
enum class Framing { plain, aligned };

// The rules a policy may hold: the parse tracks repeats in a fixed set.
inline constexpr size_t kMaxRules = 8;

// An array kind.
struct Policy {
    Framing framing;
    std::span<const Rule> rules;
    // The lengths an entry of a type the rules do not list must have, for
    // a reader that takes such entries (Others::taken).
    Length others;
};

// Whether a reader takes entries of types its kind's rules do not list.
enum class Others { refused, taken };

constexpr const Rule *find_rule(const Policy &policy, uint16_t type)
{
    for (const Rule &r : policy.rules)
        if (r.type == type) return &r;
    return nullptr;
}

// Membership entries (kind 0x3a): skipped elements and channel elements,
// of which the last counts.
inline constexpr Rule kMembershipRules[] = {
    {LAGM_KVS_MBR_ELEM_SKIP, kAnyLength, true},
    {LAGM_KVS_MBR_ELEM_CHANNEL, at_least(LAGM_KVS_MBR_ELEM_CHANNEL_MIN_LEN), true},
};
inline constexpr Policy kMembership{Framing::plain, kMembershipRules, kAnyLength};

// Cross-chassis parameter arrays: 32-bit values, the channel's mode the
// one type the library knows; the parameter list renders entries of any
// type that hold a 32-bit value.
inline constexpr uint16_t kTcxValueBytes = sizeof(uint32_t);
inline constexpr Rule kTcxParamRules[] = {
    {LAGM_TCX_PARAM_MODE, at_least(kTcxValueBytes), true},
};
inline constexpr Policy kTcxParams{Framing::aligned, kTcxParamRules, at_least(kTcxValueBytes)};

static_assert(std::size(kMembershipRules) <= kMaxRules && std::size(kTcxParamRules) <= kMaxRules);

// Why the parse stopped at an entry.
enum class Fault : uint8_t {
    none,
    count,     // the count cannot be the array's
    outside,   // the entry reaches past the stored bytes
    walk,      // the walk could not read the entry
    type,      // a type the reader does not take
    length,    // a length the entry's rule does not allow
    repeated,  // a second entry of a type that may not repeat
};

// No bad entry, or where it is cannot be told.
inline constexpr uint32_t kNoOffset = UINT32_MAX;

struct Parsed {
    uint32_t code;    // 0; the walk's code, LAGM_ERR_INVALID or LAGM_ERR_NOMEM
    Fault fault;      // none when code is 0 or memory ran out
    uint32_t offset;  // of the bad entry from the array's start (0 the count)
    uint32_t good;    // entries before the bad one: every entry when code is 0
};

// A checked entry; value points into the array (or into the parse's copy
// of it) and is readable for len bytes while the visit runs.
struct Entry {
    uint32_t index;
    uint32_t offset;  // of the entry's header
    uint16_t type;
    uint16_t len;
    const uint8_t *value;
};

// Called once per good entry, in order, after every entry was checked;
// false stops the visit.
struct Visit {
    bool (*fn)(void *ctx, const Entry &entry);
    void *ctx;
};

// An array that carries no length, whose caller vouches that its framing
// lies in memory it may read (the public calls' arrays).
Parsed parse(const Policy &policy, const void *array, Others others, Visit visit);

// An array stored in size bytes (data not null): also checks that every
// entry lies inside them, through the engine's tlv_array_check where it has
// one (plain arrays) and otherwise through the contract's walk over guarded
// copies; where the engine refuses the array, the copies' walk still tells
// the bad entry. Without that extension, and for an array longer than 256 bytes,
// the copies take one allocation (LAGM_ERR_NOMEM when it fails).
Parsed parse_stored(const Policy &policy, const void *data, uint32_t size, Others others, Visit visit);

// The same with a callable visit(const Entry &) -> bool.
template <class F>
Parsed parse(const Policy &policy, const void *array, Others others, F &&visit)
{
    auto call = [](void *ctx, const Entry &e) { return (*static_cast<std::remove_reference_t<F> *>(ctx))(e); };
    return parse(policy, array, others, Visit{call, &visit});
}

template <class F>
Parsed parse_stored(const Policy &policy, const void *data, uint32_t size, Others others, F &&visit)
{
    auto call = [](void *ctx, const Entry &e) { return (*static_cast<std::remove_reference_t<F> *>(ctx))(e); };
    return parse_stored(policy, data, size, others, Visit{call, &visit});
}

}  // namespace lagm::tlv

#endif
