// The parse of the queries' TLV arrays (tlv_policy.h): one walk that checks
// every entry, then one that hands the good ones to the caller.
#include "tlv_policy.h"

#include <cstdlib>
#include <cstring>

#include "platform_extensions.h"
#include "tlvu.h"

namespace lagm::tlv {
namespace {

// An array's count, then per entry a 4-byte header (type and length) and
// the value, padded to a multiple of 4 in an aligned array: the offsets of
// the parse's answer count from the array's first byte.
constexpr uint32_t kCountBytes = 4;

int32_t count_of(Framing framing, const void *array)
{
    return framing == Framing::plain ? tlv_array_get_num_tlvs(array, 1)
                                     : tlv_aligned_array_get_num_tlvs(array, 1);
}

uint32_t next_of(Framing framing, const void *array, uint16_t *type, uint16_t *len, const void **value,
                 uint32_t *cursor)
{
    return framing == Framing::plain ? tlv_array_get_next_tlv(array, type, len, value, 1, cursor)
                                     : tlv_aligned_array_get_next_tlv(array, type, len, value, 1, cursor);
}

uint64_t value_bytes(Framing framing, uint16_t len)
{
    return framing == Framing::plain ? len : (uint64_t{len} + 3) / 4 * 4;
}

// The policy's verdict on each entry in turn; it remembers which types
// were seen, for those that may not repeat.
class Judge {
public:
    Judge(const Policy &policy, Others others) : policy_(policy), others_(others) {}

    Fault operator()(uint16_t type, uint16_t len)
    {
        const Rule *rule = find_rule(policy_, type);
        if (rule == nullptr) {
            if (others_ == Others::refused) return Fault::type;
            return policy_.others.fits(len) ? Fault::none : Fault::length;
        }
        if (!rule->length.fits(len)) return Fault::length;
        bool &seen = seen_[static_cast<size_t>(rule - policy_.rules.data())];
        if (seen && !rule->repeats) return Fault::repeated;
        seen = true;
        return Fault::none;
    }

private:
    const Policy &policy_;
    const Others others_;
    bool seen_[kMaxRules] = {};
};

Parsed stop(uint32_t code, Fault fault, uint32_t offset, uint32_t good) { return {code, fault, offset, good}; }

// The first entries the checking walk accepted, kept as it read them, so
// that the usual short array is not walked a second time for the visit.
struct Kept {
    static constexpr uint32_t kRoom = 4;
    Entry entries[kRoom];
    uint32_t count = 0;

    void keep(const Entry &e)
    {
        if (count < kRoom) entries[count] = e;
        ++count;
    }
};

// The checking walk over array. With twin (a copy of the stored bytes
// whose tail differs from array's, see parse_copies) it runs over both in
// step and refuses any entry whose header or value reaches past size bytes;
// without it the array's framing is taken as it is.
Parsed check(const Policy &policy, Others others, const uint8_t *array, const uint8_t *twin, uint32_t size,
             Kept &kept)
{
    const Framing f = policy.framing;
    const int32_t n = count_of(f, array);
    if (twin != nullptr) {
        if (n != count_of(f, twin)) return stop(LAGM_ERR_INVALID, Fault::count, 0, 0);
        // Every entry takes a byte at least: a count beyond the bytes (or
        // beyond INT32_MAX, negative here) cannot be the array's.
        if (n < 0 || static_cast<uint32_t>(n) > size) return stop(LAGM_ERR_INVALID, Fault::count, 0, 0);
    }
    Judge judge(policy, others);
    uint32_t cursor = 0, twin_cursor = 0;
    uint64_t at = kCountBytes;  // where the next entry starts
    for (int32_t i = 0; i < n; ++i) {
        const auto index = static_cast<uint32_t>(i);
        const auto offset = static_cast<uint32_t>(at);
        uint16_t type = 0, len = 0;
        const void *value = nullptr;
        const uint32_t rc = next_of(f, array, &type, &len, &value, &cursor);
        // Inside the stored bytes, a walk that fails is the array's fault.
        if (rc != 0) return stop(twin != nullptr ? LAGM_ERR_INVALID : rc, Fault::walk, offset, index);
        if (value == nullptr) return stop(LAGM_ERR_INVALID, Fault::walk, offset, index);
        const auto value_at = reinterpret_cast<uintptr_t>(value) - reinterpret_cast<uintptr_t>(array);
        if (twin != nullptr) {
            uint16_t twin_type = 0, twin_len = 0;
            const void *twin_value = nullptr;
            if (next_of(f, twin, &twin_type, &twin_len, &twin_value, &twin_cursor) != 0)
                return stop(LAGM_ERR_INVALID, Fault::outside, offset, index);
            const auto twin_at = reinterpret_cast<uintptr_t>(twin_value) - reinterpret_cast<uintptr_t>(twin);
            if (twin_value == nullptr || type != twin_type || len != twin_len || value_at != twin_at ||
                cursor != twin_cursor || value_at > size || len > size - value_at)
                return stop(LAGM_ERR_INVALID, Fault::outside, offset, index);
        }
        const Fault fault = judge(type, len);
        if (fault != Fault::none) return stop(LAGM_ERR_INVALID, fault, offset, index);
        kept.keep(Entry{index, offset, type, len, static_cast<const uint8_t *>(value)});
        at = value_at + value_bytes(f, len);
    }
    return stop(0, Fault::none, kNoOffset, n > 0 ? static_cast<uint32_t>(n) : 0);
}

// Hands the first good entries of array, which check() accepted, to visit:
// those it kept, or all of them walked again when it could not keep them.
void visit_good(Framing f, const uint8_t *array, uint32_t good, const Kept &kept, Visit visit)
{
    if (good <= Kept::kRoom) {
        for (uint32_t i = 0; i < good; ++i)
            if (!visit.fn(visit.ctx, kept.entries[i])) return;
        return;
    }
    uint32_t cursor = 0;
    uint64_t at = kCountBytes;
    for (uint32_t i = 0; i < good; ++i) {
        Entry e{i, static_cast<uint32_t>(at), 0, 0, nullptr};
        const void *value = nullptr;
        if (next_of(f, array, &e.type, &e.len, &value, &cursor) != 0 || value == nullptr) return;
        e.value = static_cast<const uint8_t *>(value);
        if (!visit.fn(visit.ctx, e)) return;
        at = static_cast<uint64_t>(e.value - array) + value_bytes(f, e.len);
    }
}

Parsed parse_in_place(const Policy &policy, const uint8_t *array, Others others, Visit visit)
{
    Kept kept;
    const Parsed p = check(policy, others, array, nullptr, 0, kept);
    visit_good(policy.framing, array, p.good, kept, visit);
    return p;
}

// Bytes of the zeroed and of the all-ones tail behind each copy of a stored
// array that the contract walk checks: more than an entry header holds.
constexpr uint32_t kArrayGuard = 16;
// Arrays up to this size are copied on the stack.
constexpr uint32_t kArrayStackBytes = 256;

// The parse of a stored array through the contract's walk alone. The walk
// runs over two copies in step, one followed by zero bytes and one by
// all-ones bytes: an entry whose header or count reaches past size reads
// the tails and so differs between the copies, and an entry whose value
// reaches past size is out of bounds. The walk stops at the first such
// entry, so that every header it reads lies inside what the entries before
// it declared, within the tails. no_memory is the code when the copies
// cannot be allocated.
Parsed parse_copies(const Policy &policy, const void *data, uint32_t size, Others others, Visit visit,
                    uint32_t no_memory)
{
    if (size > UINT32_MAX / 2 - kArrayGuard) return stop(LAGM_ERR_INVALID, Fault::count, 0, 0);
    const uint32_t span = size + kArrayGuard;
    uint8_t local[2 * (kArrayStackBytes + kArrayGuard)];
    uint8_t *copies = local;
    if (size > kArrayStackBytes) {
        copies = static_cast<uint8_t *>(malloc(2 * size_t{span}));
        if (copies == nullptr) return stop(no_memory, Fault::none, kNoOffset, 0);
    }
    uint8_t *zeroed = copies;
    uint8_t *ones = copies + span;
    if (size != 0) {
        memcpy(zeroed, data, size);
        memcpy(ones, data, size);
    }
    memset(zeroed + size, 0, kArrayGuard);
    memset(ones + size, 0xff, kArrayGuard);
    Kept kept;
    const Parsed p = check(policy, others, zeroed, ones, size, kept);
    visit_good(policy.framing, zeroed, p.good, kept, visit);
    if (copies != local) free(copies);
    return p;
}

}  // namespace

Parsed parse(const Policy &policy, const void *array, Others others, Visit visit)
{
    return parse_in_place(policy, static_cast<const uint8_t *>(array), others, visit);
}

Parsed parse_stored(const Policy &policy, const void *data, uint32_t size, Others others, Visit visit)
{
    // The engine's check reads plain arrays.
    if (policy.framing != Framing::plain || tlv_array_check == nullptr)
        return parse_copies(policy, data, size, others, visit, LAGM_ERR_NOMEM);
    if (tlv_array_check(data, size) == 0)
        return parse_in_place(policy, static_cast<const uint8_t *>(data), others, visit);
    // The engine refused the array: the walk over copies tells where, and
    // the engine's verdict stands whatever that walk finds, also when the
    // copies find no memory.
    Parsed p = parse_copies(policy, data, size, others, visit, LAGM_ERR_INVALID);
    if (p.code == 0) p = stop(LAGM_ERR_INVALID, Fault::outside, kNoOffset, p.good);
    if (p.fault == Fault::none) p.fault = Fault::outside;
    p.code = LAGM_ERR_INVALID;
    return p;
}

}  // namespace lagm::tlv
