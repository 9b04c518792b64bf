// The writer's whole-database replacement: every listed database gets
// exactly its new entries in one transaction, or nothing changes at all.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "if_index.h"
#include "kvs.h"
#include "kvs_admin.h"
#include "lagm_kvs_query.h"
#include "lagm_writer.h"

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

}  // namespace
