// The queries against stored values written out by hand (stored_values.h),
// in both layouts: the database holds the hand-written entries, or what
// the fixture's writer stores for the same channel, and in both cases the
// reads answer with the hand-written record, payload and lookups. The
// second case keeps the writer that fills every other query test's
// database honest: a value it stores in another field's place fails here.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvs_fixture.h"
#include "stored_values.h"

namespace kvs_test {
namespace {

enum class Source { hand_written, writer };

struct StoredCase {
    const char *name;
    Layout layout;
    Source source;
};
void PrintTo(const StoredCase &c, std::ostream *os) { *os << c.name; }

const StoredCase kStoredCases[] = {
    {"old_hand_written", Layout::old_layout, Source::hand_written},
    {"old_writer", Layout::old_layout, Source::writer},
    {"v2_hand_written", Layout::version_2, Source::hand_written},
    {"v2_writer", Layout::version_2, Source::writer},
};

// The hand-written record of the layout as a record, for same_record.
lagm_kvs_info_t hand_written_record(Layout layout)
{
    const Bytes bytes = stored::read_record(layout);
    lagm_kvs_info_t rec;
    static_assert(sizeof rec == 170);
    memcpy(&rec, bytes.data(), sizeof rec);
    return rec;
}

class StoredValues : public KvsTest, public ::testing::WithParamInterface<StoredCase> {
protected:
    void SetUp() override
    {
        KvsTest::SetUp();
        const StoredCase &c = GetParam();
        if (c.source == Source::writer) {
            write(c.layout, {stored::channel()});
            return;
        }
        for (const auto &[key, value] : stored::database(c.layout))
            ASSERT_EQ(kvs_admin_put(own_db(), key.data(), uint32_t(key.size()), value.data(),
                                    uint32_t(value.size())),
                      0);
    }
    // A caller's record: a pattern, the channel asked for, partition 0.
    static lagm_kvs_info_t probe(uint32_t pc_if_index)
    {
        lagm_kvs_info_t rec = pattern_record(0x5a);
        rec.pc_if_index = pc_if_index;
        rec.ptn_id = 0;
        return rec;
    }
};

TEST_P(StoredValues, ChannelReadIsTheHandWrittenRecord)
{
    lagm_kvs_info_t rec = probe(stored::kChannel);
    ASSERT_EQ(lagm_get_pc_info(&rec), 0u);
    EXPECT_TRUE(same_record(rec, hand_written_record(GetParam().layout)));
}

TEST_P(StoredValues, DecodedPayloadIsTheHandWrittenOne)
{
    void *unpacked = nullptr;
    uint32_t size = 0;
    const uint32_t rc = lagm_get_pc_info_v2(stored::kChannel, nullptr, &unpacked, &size);
    if (GetParam().layout == Layout::old_layout) {
        EXPECT_EQ(rc, uint32_t(KVS_ERR_NO_ENTRY)) << "the old layout has no payload";
        EXPECT_EQ(unpacked, nullptr);
        return;
    }
    ASSERT_EQ(rc, 0u);
    ASSERT_NE(unpacked, nullptr);
    const auto *u = static_cast<const uint8_t *>(unpacked);
    EXPECT_EQ(Bytes(u, u + size), stored::unpacked_payload());
    free(unpacked);
}

// Each member port looked up for the channel: 'R' the hand-written record,
// '-' a miss. The configured-only member (Ethernet1/7) is found only by
// the configured-port lookup, which in the old layout scans for version-2
// records and finds none.
TEST_P(StoredValues, PortLookupsAnswerWithTheHandWrittenRecord)
{
    const Layout layout = GetParam().layout;
    struct Lookup {
        const char *name;
        uint32_t (*fn)(uint32_t, lagm_kvs_info_t *);
        const char *old_answers, *v2_answers;
    };
    const Lookup lookups[] = {
        {"for_port", lagm_get_pc_for_port, "RR-", "RR-"},
        {"for_config_port", lagm_get_pc_for_config_port, "---", "RRR"},
    };
    const uint32_t ports[] = {stored::kEth1_5, stored::kEth1_6, stored::kEth1_7};
    for (const Lookup &l : lookups) {
        const char *answers = layout == Layout::old_layout ? l.old_answers : l.v2_answers;
        for (size_t i = 0; i < std::size(ports); ++i) {
            SCOPED_TRACE(std::string(l.name) + " Ethernet1/" + std::to_string(5 + i));
            lagm_kvs_info_t rec = probe(0);
            ASSERT_EQ(l.fn(ports[i], &rec), 0u);
            EXPECT_TRUE(same_record(rec, answers[i] == 'R' ? hand_written_record(layout) : probe(0)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoredValues, ::testing::ValuesIn(kStoredCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvs_test
