// The parse of the queries' TLV arrays (src/kvs/tlv_policy.h), compiled
// into the test: where it stops, why, and which entries it hands over.
// Over our engine the stored arrays are bounded by tlv_array_check, over
// the contract-only one (contract preset) by the walk over guarded copies;
// the answers are the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tlv_policy.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lagm::tlv::Fault;

struct Element {
    uint16_t type;
    Bytes value;
};

// An array of the elements whose count field says count; aligned pads
// each value with zero bytes to a multiple of 4.
Bytes array(uint32_t count, std::initializer_list<Element> elements, bool aligned = false)
{
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(count >> shift));
    for (const Element &e : elements) {
        out.insert(out.end(), {uint8_t(e.type >> 8), uint8_t(e.type), uint8_t(e.value.size() >> 8),
                               uint8_t(e.value.size())});
        out.insert(out.end(), e.value.begin(), e.value.end());
        if (aligned) out.resize(out.size() + (4 - e.value.size() % 4) % 4, 0);
    }
    return out;
}

struct Result {
    lagm::tlv::Parsed parsed;
    std::vector<uint16_t> visited;  // the types handed over, in order
};

Result stored(const Bytes &value)
{
    Result r;
    r.parsed = lagm::tlv::parse_stored(lagm::tlv::kMembership, value.data(), uint32_t(value.size()),
                                       lagm::tlv::Others::refused, [&](const lagm::tlv::Entry &e) {
                                           EXPECT_EQ(e.index, r.visited.size());
                                           r.visited.push_back(e.type);
                                           return true;
                                       });
    return r;
}

const Bytes kChannel{0x00, 0x04, 0x00, 0x16};

TEST(TlvPolicy, StoredMembershipArraysStopAtTheFirstBadEntry)
{
    const uint32_t invalid = LAGM_ERR_INVALID, none = lagm::tlv::kNoOffset;
    struct Case {
        const char *what;
        Bytes value;
        uint32_t code;
        Fault fault;
        uint32_t offset;
        std::vector<uint16_t> visited;
    };
    const Case cases[] = {
        {"valid", array(2, {{1, {9}}, {2, kChannel}}), 0, Fault::none, none, {1, 2}},
        {"empty", array(0, {}), 0, Fault::none, none, {}},
        {"repeated channels", array(3, {{2, kChannel}, {2, kChannel}, {1, {}}}), 0, Fault::none, none, {2, 2, 1}},
        // Entry 1 starts after the count (4) and entry 0's 4 + 1 bytes.
        {"wrong type second", array(3, {{1, {9}}, {3, kChannel}, {2, kChannel}}), invalid, Fault::type, 9, {1}},
        {"wrong type first", array(1, {{0, kChannel}}), invalid, Fault::type, 4, {}},
        {"short channel second", array(2, {{2, kChannel}, {2, {1, 2, 3}}}), invalid, Fault::length, 12, {2}},
        {"count past the entries", array(2, {{2, kChannel}}), invalid, Fault::outside, 12, {2}},
        {"value past the bytes", Bytes{0, 0, 0, 1, 0, 2, 0, 9, 1, 2, 3, 4}, invalid, Fault::outside, 4, {}},
        {"header cut short", Bytes{0, 0, 0, 2, 0, 1, 0, 0, 0, 2}, invalid, Fault::outside, 8, {1}},
        {"negative count", array(0x80000000u, {{2, kChannel}}), invalid, Fault::count, 0, {}},
        {"count cut short", Bytes{0, 0}, invalid, Fault::count, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = stored(c.value);
        EXPECT_EQ(r.parsed.code, c.code);
        EXPECT_EQ(r.parsed.fault, c.fault);
        EXPECT_EQ(r.parsed.offset, c.offset);
        EXPECT_EQ(r.parsed.good, c.visited.size());
        EXPECT_EQ(r.visited, c.visited);
    }

    // An array longer than the stack copy: the copies' allocation path.
    Bytes big = array(2, {{1, Bytes(400, 0xab)}, {5, {}}});
    const Result r = stored(big);
    EXPECT_EQ(r.parsed.fault, Fault::type);
    EXPECT_EQ(r.parsed.offset, 408u);
    big.resize(big.size() - 1);
    EXPECT_EQ(stored(big).parsed.fault, Fault::outside);
}

TEST(TlvPolicy, RulesOfLengthRepeatAndOtherTypes)
{
    // A kind with a fixed length and a type that may not repeat.
    const lagm::tlv::Rule rules[] = {{7, {2, 2}, false}, {8, {1, 3}, true}};
    const lagm::tlv::Policy fixture{lagm::tlv::Framing::aligned, rules, lagm::tlv::at_least(4)};
    struct Case {
        const char *what;
        Bytes array;
        lagm::tlv::Others others;
        Fault fault;
        uint32_t offset;
        uint32_t good;
    };
    using lagm::tlv::Others;
    const Case cases[] = {
        {"each once", array(3, {{7, {1, 2}}, {8, {1}}, {8, {1, 2, 3}}}, true), Others::refused, Fault::none,
         lagm::tlv::kNoOffset, 3},
        // Aligned entries take 8 bytes for a value of up to 4.
        {"a repeat", array(3, {{7, {1, 2}}, {8, {1}}, {7, {3, 4}}}, true), Others::refused, Fault::repeated, 20, 2},
        {"fixed length too long", array(1, {{7, {1, 2, 3}}}, true), Others::refused, Fault::length, 4, 0},
        {"bound exceeded", array(2, {{8, {1}}, {8, {1, 2, 3, 4}}}, true), Others::refused, Fault::length, 12, 1},
        {"another type refused", array(2, {{8, {1}}, {9, {1, 2, 3, 4}}}, true), Others::refused, Fault::type, 12, 1},
        {"another type taken", array(2, {{8, {1}}, {9, {1, 2, 3, 4}}}, true), Others::taken, Fault::none,
         lagm::tlv::kNoOffset, 2},
        {"another type taken, too short", array(2, {{8, {1}}, {9, {1, 2}}}, true), Others::taken, Fault::length, 12,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t visits = 0;
        const lagm::tlv::Parsed p = lagm::tlv::parse(fixture, c.array.data(), c.others, [&](const lagm::tlv::Entry &) {
            ++visits;
            return true;
        });
        EXPECT_EQ(p.code, c.fault == Fault::none ? 0u : LAGM_ERR_INVALID);
        EXPECT_EQ(p.fault, c.fault);
        EXPECT_EQ(p.offset, c.offset);
        EXPECT_EQ(p.good, c.good);
        EXPECT_EQ(visits, c.good);
    }

    // A visit that stops is not called again.
    const Bytes three = array(3, {{8, {1}}, {8, {2}}, {8, {3}}}, true);
    std::vector<uint8_t> seen;
    const lagm::tlv::Parsed p = lagm::tlv::parse(fixture, three.data(), Others::refused, [&](const lagm::tlv::Entry &e) {
        seen.push_back(e.value[0]);
        return seen.size() < 2;
    });
    EXPECT_EQ(p.good, 3u);
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2}));
}

}  // namespace
