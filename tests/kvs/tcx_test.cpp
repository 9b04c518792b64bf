// Cross-chassis parameters: the local array of a channel, the comparison
// of two arrays and their printable entries.
#include <cstdlib>

#include "kvs_fixture.h"
#include "malloc_fault.h"
#include "tlvu.h"

namespace kvs_test {
namespace {

struct Param {
    uint16_t type;
    Bytes value;
};

// An aligned TLV array of the given elements, built by the engine.
Bytes aligned_array(const std::vector<Param> &elements)
{
    uint32_t size = 4;
    for (const Param &p : elements) size += tlv_aligned_data_size_get(uint32_t(p.value.size()));
    Bytes out(size, 0);
    uint32_t pos = 0, state = 0;
    for (const Param &p : elements)
        EXPECT_EQ(tlv_aligned_array_append_tlv(out.data(), &pos, &state, size, p.type,
                                               uint16_t(p.value.size()), p.value.data(), 1),
                  0u);
    return out;
}

Bytes modes(std::initializer_list<uint32_t> values)
{
    std::vector<Param> elements;
    for (uint32_t v : values) elements.push_back({5, lagm::writer::u32_bytes(v)});
    return aligned_array(elements);
}

lagm_tcx_param_info_t entry(uint32_t type, const char *value)
{
    lagm_tcx_param_info_t e;
    memset(&e, 0, sizeof e);
    e.code = 378;
    e.param_type = type;
    strcpy(e.component, "Eth LAGM");
    strcpy(e.param_name, "mode");
    strcpy(e.param_value, value);
    return e;
}

// The entries of a parameter list, checked against the expected ones.
void expect_list(const void *list, const std::vector<lagm_tcx_param_info_t> &expected)
{
    const auto *bytes = static_cast<const uint8_t *>(list);
    uint32_t count;
    memcpy(&count, bytes, 4);
    ASSERT_EQ(count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(memcmp(bytes + 4 + 780 * i, &expected[i], 780), 0) << "entry " << i;
}

TEST(TcxParameterInfo, RendersEachElement)
{
    struct Case {
        uint32_t mode;
        const char *text;
    };
    const Case cases[] = {{5, "active"}, {6, "passive"}, {0, "on"}, {2, "on"}, {0xffffffffu, "on"}};
    for (const Case &c : cases) {
        Bytes array = modes({c.mode});
        void *list = nullptr;
        lagm_test::MallocFault counting;
        ASSERT_EQ(lagm_tcx_get_parameter_info(array.data(), &list), 0u) << c.mode;
        EXPECT_EQ(counting.last_size(), 784u);
        expect_list(list, {entry(5, c.text)});
        free(list);
    }

    // The type is copied, not tested.
    Bytes two = aligned_array({{5, lagm::writer::u32_bytes(5)}, {9, lagm::writer::u32_bytes(6)}});
    void *list = nullptr;
    ASSERT_EQ(lagm_tcx_get_parameter_info(two.data(), &list), 0u);
    expect_list(list, {entry(5, "active"), entry(9, "passive")});
    free(list);
}

TEST(TcxParameterInfo, RefusedArrays)
{
    void *const untouched = reinterpret_cast<void *>(uintptr_t(0x4000));
    const Bytes empty = aligned_array({});
    const Bytes negative = {0x80, 0, 0, 0};
    for (const Bytes *array : {&empty, &negative}) {
        void *list = untouched;
        lagm_test::MallocFault counting;
        EXPECT_EQ(lagm_tcx_get_parameter_info(array->data(), &list), LAGM_ERR_INVALID);
        EXPECT_EQ(list, untouched);
        EXPECT_EQ(counting.calls(), 0);
    }
    void *list = untouched;
    EXPECT_EQ(lagm_tcx_get_parameter_info(nullptr, &list), LAGM_ERR_INVALID);
    EXPECT_EQ(list, untouched);
    EXPECT_EQ(lagm_tcx_get_parameter_info(modes({5}).data(), nullptr), LAGM_ERR_INVALID);

    // A value too short to hold a mode stops the list at that entry.
    Bytes short_second = aligned_array({{5, lagm::writer::u32_bytes(6)}, {5, Bytes{1, 2}}});
    ASSERT_EQ(lagm_tcx_get_parameter_info(short_second.data(), &list), LAGM_ERR_INVALID);
    lagm_tcx_param_info_t blank;
    memset(&blank, 0, sizeof blank);
    expect_list(list, {entry(5, "passive"), blank});
    free(list);

    const Bytes two = modes({5, 6});
    list = untouched;
    uint32_t rc;
    {
        lagm_test::MallocFault fault(0);
        rc = lagm_tcx_get_parameter_info(two.data(), &list);
    }
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(list, nullptr);
}

TEST(TcxCompatCheck, ModeTwoAgreesOnlyWithModeTwo)
{
    const uint32_t ok = 0, invalid = LAGM_ERR_INVALID, incompatible = LAGM_ERR_INCOMPATIBLE;
    struct Case {
        const char *what;
        Bytes a, b;
        uint32_t expected;
    };
    const Case cases[] = {
        {"active and passive", modes({5}), modes({6}), ok},
        {"on against active", modes({2}), modes({5}), incompatible},
        {"active against on", modes({5}), modes({2}), incompatible},
        {"both on", modes({2}), modes({2}), ok},
        {"counts differ", modes({5}), modes({5, 5}), invalid},
        {"both empty", modes({}), modes({}), ok},
        {"a element of another type", aligned_array({{7, lagm::writer::u32_bytes(5)}}), modes({5}), invalid},
        {"b without a mode", modes({5}), aligned_array({{7, lagm::writer::u32_bytes(5)}}), invalid},
        {"b's first mode answers every element of a", modes({2, 5}), modes({2, 5}), incompatible},
        {"short value in a", aligned_array({{5, Bytes{2}}}), modes({2}), invalid},
        {"short value in b", modes({2}), aligned_array({{5, Bytes{2, 0}}}), invalid},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lagm_tcx_compat_check(0xdead, c.a.data(), c.b.data()), c.expected) << c.what;
    const Bytes one = modes({2});
    EXPECT_EQ(lagm_tcx_compat_check(0, nullptr, one.data()), 0u);
    EXPECT_EQ(lagm_tcx_compat_check(0, one.data(), nullptr), 0u);
}

Param param_mode(uint32_t m) { return {LAGM_TCX_PARAM_MODE, lagm::writer::u32_bytes(m)}; }

// Parameter arrays, valid and hostile, through both readers of them: where
// each stops and what it answers.
TEST(TcxInputs, CompatCheckAndParameterListOnEachArray)
{
    const uint32_t invalid = LAGM_ERR_INVALID, incompatible = LAGM_ERR_INCOMPATIBLE;
    const Param short_mode{LAGM_TCX_PARAM_MODE, Bytes{2, 0}};
    Param long_mode = param_mode(6);
    long_mode.value.insert(long_mode.value.end(), {1, 2, 3, 4});
    const Param other{9, lagm::writer::u32_bytes(5)};
    struct Case {
        const char *what;
        Bytes a, b;
        uint32_t compat;  // lagm_tcx_compat_check(a, b)
        uint32_t list;    // lagm_tcx_get_parameter_info(a)
        // The entries the list holds, as "type:value" ('-' a blank entry).
        std::vector<const char *> entries;
    };
    const Case cases[] = {
        // Valid.
        {"one mode each", aligned_array({param_mode(5)}), aligned_array({param_mode(6)}), 0, 0, {"5:active"}},
        {"a mode longer than 4 bytes", aligned_array({long_mode}), aligned_array({param_mode(2)}), incompatible, 0, {"5:passive"}},
        {"no element", aligned_array({}), aligned_array({}), 0, invalid, {}},
        // Repeated modes: b's first answers every element of a.
        {"two modes each", aligned_array({param_mode(2), param_mode(5)}), aligned_array({param_mode(2), param_mode(5)}), incompatible, 0,
         {"5:on", "5:active"}},
        {"two modes, b's first agrees", aligned_array({param_mode(5), param_mode(6)}), aligned_array({param_mode(6), param_mode(2)}), 0, 0,
         {"5:active", "5:passive"}},
        // Wrong type: refused by the check, rendered by the list.
        {"a of another type", aligned_array({other}), aligned_array({param_mode(5)}), invalid, 0, {"9:active"}},
        {"another type after an agreeing mode", aligned_array({param_mode(5), other}), aligned_array({param_mode(5), param_mode(5)}), invalid, 0,
         {"5:active", "9:active"}},
        {"another type after a disagreeing mode", aligned_array({param_mode(2), other}), aligned_array({param_mode(5), param_mode(5)}),
         incompatible, 0, {"5:on", "9:active"}},
        {"b's other elements are not read", aligned_array({param_mode(5), param_mode(5)}), aligned_array({{9, Bytes{1}}, param_mode(6)}), 0, 0,
         {"5:active", "5:active"}},
        {"b without a mode", aligned_array({param_mode(5)}), aligned_array({other}), invalid, 0, {"5:active"}},
        // Wrong length.
        {"a short mode", aligned_array({short_mode}), aligned_array({param_mode(2)}), invalid, invalid, {"-"}},
        {"a short mode after an agreeing one", aligned_array({param_mode(5), short_mode}), aligned_array({param_mode(6), param_mode(6)}), invalid,
         invalid, {"5:active", "-"}},
        {"a short mode after a disagreeing one", aligned_array({param_mode(2), short_mode}), aligned_array({param_mode(6), param_mode(6)}),
         incompatible, invalid, {"5:on", "-"}},
        {"a short element of another type", aligned_array({param_mode(6), {9, Bytes{1}}}), aligned_array({param_mode(6), param_mode(6)}), invalid,
         invalid, {"5:passive", "-"}},
        {"b's mode short", aligned_array({param_mode(5)}), aligned_array({short_mode}), invalid, 0, {"5:active"}},
        // Counts.
        {"counts differ", aligned_array({param_mode(5)}), aligned_array({param_mode(5), param_mode(5)}), invalid, 0, {"5:active"}},
        {"a negative count in both", Bytes{0x80, 0, 0, 0}, Bytes{0x80, 0, 0, 0}, 0, invalid, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lagm_tcx_compat_check(0, c.a.data(), c.b.data()), c.compat);
        void *list = nullptr;
        EXPECT_EQ(lagm_tcx_get_parameter_info(c.a.data(), &list), c.list);
        if (c.entries.empty()) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        const auto *bytes = static_cast<const uint8_t *>(list);
        uint32_t count;
        memcpy(&count, bytes, 4);
        ASSERT_EQ(count, c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            lagm_tcx_param_info_t e;
            memcpy(&e, bytes + LAGM_TCX_PARAM_LIST_SIZE(i), sizeof e);
            const std::string got =
                e.code == 0 ? "-" : std::to_string(e.param_type) + ":" + std::string(e.param_value);
            EXPECT_EQ(got, c.entries[i]) << "entry " << i;
            if (e.code != 0) {
                EXPECT_EQ(e.code, LAGM_TCX_PARAM_INFO_CODE);
                EXPECT_STREQ(e.component, "Eth LAGM");
            }
        }
        free(list);
    }
}

class TcxOperationalTest : public KvsTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(TcxOperationalTest, OneModeElementForAPortChannel)
{
    const Channel passive = channel(8, 6, {active(eth_if(1, 1))});
    const Channel on = channel(9, 2);
    write(GetParam(), {passive, on});

    void *array = nullptr;
    lagm_test::MallocFault counting;
    ASSERT_EQ(lagm_get_tcx_operational_param(0, passive.pc_if_index, &array), 0u);
    EXPECT_EQ(counting.last_size(), tlv_aligned_data_size_get(4) + 4);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(tlv_aligned_array_get_num_tlvs(array, 1), 1);
    uint16_t len = 0;
    const void *value = nullptr;
    ASSERT_EQ(tlv_aligned_array_find_tlv(array, 5, &len, &value, 1), 0u);
    ASSERT_EQ(len, 4u);
    uint32_t mode;
    memcpy(&mode, value, 4);
    EXPECT_EQ(mode, 6u);

    void *list = nullptr;
    ASSERT_EQ(lagm_tcx_get_parameter_info(array, &list), 0u);
    expect_list(list, {entry(5, "passive")});
    free(list);

    void *other = nullptr;
    ASSERT_EQ(lagm_get_tcx_operational_param(0, on.pc_if_index, &other), 0u);
    EXPECT_EQ(lagm_tcx_compat_check(0, array, other), LAGM_ERR_INCOMPATIBLE);
    free(other);
    free(array);
}

TEST_P(TcxOperationalTest, NoArray)
{
    write(GetParam(), {channel(8, 6)});
    void *const sentinel = reinterpret_cast<void *>(uintptr_t(0x5000));
    struct Case {
        const char *what;
        uint32_t selector, if_index, expected;
    };
    const Case cases[] = {
        {"selector 1", 1, pc_if(8), 0},
        {"an Ethernet port", 0, eth_if(1, 1), 0},
        {"an unknown ifIndex", 0, 0, 0},
        {"absent channel", 0, pc_if(10), 1},
    };
    for (const Case &c : cases) {
        void *array = sentinel;
        EXPECT_EQ(lagm_get_tcx_operational_param(c.selector, c.if_index, &array), c.expected) << c.what;
        EXPECT_EQ(array, nullptr) << c.what;
    }
    kvs_stats_reset();
    void *array = sentinel;
    EXPECT_EQ(lagm_get_tcx_operational_param(3, pc_if(8), &array), 0u);
    EXPECT_EQ(stats().reads, 0u);
    EXPECT_EQ(lagm_get_tcx_operational_param(0, pc_if(8), nullptr), LAGM_ERR_INVALID);

    // Whichever allocation fails, nothing leaks and no array comes with a
    // failure; the array's own allocation, the last one, fails with 1.
    const uint32_t pc = pc_if(8);
    uint32_t rc = 0;
    long allocations = lagm_test::for_each_allocation_failure(
        [&] {
            array = sentinel;
            rc = lagm_get_tcx_operational_param(0, pc, &array);
            if (rc == 0) free(array);
        },
        [&](long n, const lagm_test::MallocFault &f) {
            if (rc != 0) {
                EXPECT_EQ(array, nullptr) << n;
            }
            EXPECT_EQ(f.live(), 0) << n;
        });
    ASSERT_GE(allocations, 1);
    {
        lagm_test::MallocFault fault(allocations - 1);
        array = sentinel;
        rc = lagm_get_tcx_operational_param(0, pc, &array);
    }
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(array, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TcxOperationalTest,
                         ::testing::Values(Layout::old_layout, Layout::version_2),
                         [](const auto &info) { return std::string(layout_name(info.param)); });

}  // namespace
}  // namespace kvs_test
