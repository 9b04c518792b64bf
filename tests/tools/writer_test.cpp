// The writer's entries against bytes written out by hand, and its whole-
// database replacement: every listed database gets exactly its new entries
// in one transaction, or nothing changes at all; on LMDB, loads larger
// than the map grow it up to its limit.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "if_index.h"
#include "kvs.h"
#include "kvs_admin.h"
#include "kvs_backend.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"
#include "store_fixture.h"
#include "stored_values.h"

namespace w = lagm::writer;

namespace {

using Content = std::map<std::vector<uint8_t>, std::vector<uint8_t>>;

// Everything a walk of database name sees.
Content walk(const char *name)
{
    Content out;
    if (kvs_iterator_init(name, 1) != 0) return out;
    kvs_datum_t *key = nullptr;
    kvs_datum_t *value = nullptr;
    for (int rc = kvs_getkey(name, &key, &value); rc == 0; rc = kvs_getnext(name, &key, &value)) {
        auto *k = static_cast<const uint8_t *>(key->data);
        auto *v = static_cast<const uint8_t *>(value->data);
        out[std::vector<uint8_t>(k, k + key->len)] = std::vector<uint8_t>(v, v + value->len);
    }
    return out;
}

Content as_content(const w::Entries &entries)
{
    Content out;
    for (const w::Entry &e : entries)
        out[std::vector<uint8_t>(e.key.begin(), e.key.end())] = e.value;
    return out;
}

w::Channel channel(uint16_t number, uint8_t first_port)
{
    w::Channel ch;
    if_index_eth_port_channel_init(&ch.pc_if_index, number);
    ch.mode = 5;
    for (uint8_t p = first_port; p < first_port + 2; ++p) {
        w::Member m;
        if_index_phy_ethernet_init(&m.if_index, 1, p, 0);
        m.state = 1;
        ch.members.push_back(m);
    }
    return ch;
}

// The channel of stored_values.h: each value the writer builds, and the
// whole database of each layout, is the hand-written one.
TEST(WriterBytes, AreTheHandWrittenOnes)
{
    const w::Channel ch = stored::channel();
    const std::span<const w::Channel> one(&ch, 1);
    const lagm_kvs_info_t rec = w::old_record(ch);
    const auto *r = reinterpret_cast<const uint8_t *>(&rec);
    EXPECT_EQ(std::vector<uint8_t>(r, r + sizeof rec), stored::old_record());
    w::Bytes payload;
    ASSERT_EQ(w::v2_payload(one, payload), 0u);
    EXPECT_EQ(payload, stored::v2_payload());
    EXPECT_EQ(w::unpacked_payload(one), stored::unpacked_payload());
    w::Bytes membership;
    ASSERT_EQ(w::membership_value(stored::kChannel, membership), 0u);
    EXPECT_EQ(membership, stored::membership_value());

    for (const w::Layout layout : {w::Layout::old_layout, w::Layout::version_2}) {
        SCOPED_TRACE(layout == w::Layout::old_layout ? "old layout" : "version-2 layout");
        w::Entries entries;
        ASSERT_EQ(w::database_entries(layout, one, entries), 0u);
        const Content expected = stored::database(layout);
        EXPECT_EQ(entries.size(), expected.size()) << "one entry per key";
        EXPECT_EQ(as_content(entries), expected);
    }
}

class WriterReplace : public ::testing::Test {
protected:
    void SetUp() override { kvs_admin_clear_all(); }
    void TearDown() override { kvs_admin_clear_all(); }
};

TEST_F(WriterReplace, ListedDatabasesGetExactlyTheirNewEntries)
{
    const uint8_t stale_key[8] = {0x37, 0, 0, 0, 0, 0, 0, 9};
    ASSERT_EQ(kvs_admin_put("db_a", stale_key, 8, "old", 3), 0);
    ASSERT_EQ(kvs_admin_put("db_b", stale_key, 8, "keep", 4), 0);

    const std::vector<w::Channel> channels = {channel(10, 1), channel(11, 3)};
    w::Database a{"db_a", {}};
    ASSERT_EQ(w::database_entries(w::Layout::version_2, channels, a.entries), 0u);
    const std::vector<w::Database> dbs = {a};
    ASSERT_EQ(w::replace_databases(dbs), 0u);

    EXPECT_EQ(walk("db_a"), as_content(a.entries)) << "the stale entry is gone";
    const Content b = walk("db_b");
    ASSERT_EQ(b.size(), 1u) << "an unlisted database is left alone";
    EXPECT_EQ(b.begin()->second, std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

TEST_F(WriterReplace, AFailingDatabaseWritesNothingAtAll)
{
    const std::vector<w::Channel> before = {channel(20, 5)};
    w::Database a{"db_a", {}};
    ASSERT_EQ(w::database_entries(w::Layout::version_2, before, a.entries), 0u);
    const std::vector<w::Database> first = {a};
    ASSERT_EQ(w::replace_databases(first), 0u);
    const Content old_content = walk("db_a");

    // A new content for db_a, and a database the store refuses (no name):
    // the transaction is spoilt, so db_a keeps its old content.
    w::Database a2{"db_a", {}};
    const std::vector<w::Channel> after = {channel(21, 7), channel(22, 9)};
    ASSERT_EQ(w::database_entries(w::Layout::version_2, after, a2.entries), 0u);
    w::Database bad{"", a2.entries};
    const std::vector<w::Database> second = {a2, bad};
    EXPECT_NE(w::replace_databases(second), 0u);
    EXPECT_EQ(walk("db_a"), old_content);
}

// Old-layout databases of partitions, each with channels 0 to channels - 1.
std::vector<w::Database> old_layout_partitions(int partitions, int channels)
{
    std::vector<w::Database> dbs;
    for (int p = 0; p < partitions; ++p) {
        w::Database db{"lagm_kvs_ptn" + std::to_string(p), {}};
        for (int c = 0; c < channels; ++c) {
            w::Channel ch = channel(static_cast<uint16_t>(c), 1);
            ch.ptn_id = static_cast<uint16_t>(p);
            w::channel_old_entries(ch, db.entries);
        }
        dbs.push_back(std::move(db));
    }
    return dbs;
}

// A map that starts at 1 MiB and may grow to 8 MiB: some 2.3 MiB of old-
// layout partitions grow it, their reload (which needs room for both
// states) grows it again, a load beyond the limit fails and leaves the
// loaded state, and a small load still lands after it.
TEST(WriterMap, LoadsGrowTheMapUpToItsLimit)
{
    if (!lagm::kvs::lmdb_available()) GTEST_SKIP() << "a build without LMDB";
    store_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    lagm::kvs::LmdbSettings settings = store_test::test_settings(dir.path());
    settings.map_start = 1u << 20;
    settings.map_limit = 8u << 20;
    store_test::use_lmdb(settings);

    const std::vector<w::Database> many = old_layout_partitions(24, 512);
    ASSERT_EQ(w::replace_databases(many), 0u) << kvs_last_error();
    ASSERT_EQ(w::replace_databases(many), 0u) << kvs_last_error() << " (the reload)";
    EXPECT_EQ(walk("lagm_kvs_ptn23"), as_content(many[23].entries));

    const std::vector<w::Database> too_many = old_layout_partitions(96, 512);
    EXPECT_EQ(w::replace_databases(too_many), uint32_t(KVS_ERR_BACKEND));
    const std::string cause = kvs_last_error();
    EXPECT_NE(cause.find("MDB_MAP_FULL"), std::string::npos) << cause;
    EXPECT_NE(cause.find("limit of 8388608 bytes"), std::string::npos) << cause;
    EXPECT_EQ(walk("lagm_kvs_ptn23"), as_content(many[23].entries)) << "the failed load wrote nothing";
    EXPECT_TRUE(walk("lagm_kvs_ptn24").empty());

    const std::vector<w::Database> one = old_layout_partitions(1, 16);
    ASSERT_EQ(w::replace_databases(one), 0u) << kvs_last_error();
    EXPECT_EQ(walk("lagm_kvs_ptn0"), as_content(one[0].entries));
    lagm::kvs::backend_set(lagm::kvs::make_memory_backend());
}

}  // namespace
