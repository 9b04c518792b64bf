#include "kvs_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "store_fixture.h"

namespace kvs_test {

namespace {

// Each test process owns its databases. Before the first test (and before
// any store call, so also before the child processes of death tests), the
// store is put on the backend LAGM_KVS_BACKEND names, the memory store when
// it names none; LMDB in an environment directory of this process's own,
// removed after the last test, so that tests run in parallel never share
// one and none touches the machine's environment. A failure here is kept
// for the tests to report: an environment's own assertion would make
// GoogleTest skip them instead.
class StoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *env = std::getenv("LAGM_KVS_BACKEND");
        backend_ = env != nullptr && env[0] != '\0' ? env : "memory";
        if (backend_ == "lmdb") {
            dir_ = std::make_unique<store_test::TempDir>();
            if (dir_->path().empty())
                error_ = "no temporary directory";
            else if (kvs_admin_use_dir(dir_->path().c_str()) != 0)
                error_ = "kvs_admin_use_dir(" + dir_->path() + ") failed";
        }
        if (error_.empty() && kvs_admin_use_backend(backend_.c_str()) != 0)
            error_ = "kvs_admin_use_backend(" + backend_ + ") failed";
        // Never the machine's LMDB environment: on failure the memory store,
        // which then is not the backend the tests were started for.
        if (!error_.empty()) kvs_admin_use_backend("memory");
    }
    void TearDown() override { dir_.reset(); }

    const std::string &backend() const { return backend_; }
    const std::string &error() const { return error_; }

private:
    std::string backend_;
    std::string error_;
    std::unique_ptr<store_test::TempDir> dir_;
};

StoreEnvironment *const kStore = [] {
    auto *e = new StoreEnvironment;  // owned by GoogleTest
    ::testing::AddGlobalTestEnvironment(e);
    return e;
}();

}  // namespace

::testing::AssertionResult store_ready()
{
    if (!kStore->error().empty()) return ::testing::AssertionFailure() << kStore->error();
    if (kStore->backend() != kvs_admin_backend_name())
        return ::testing::AssertionFailure() << "the store is on " << kvs_admin_backend_name()
                                             << ", not on " << kStore->backend();
    return ::testing::AssertionSuccess();
}

namespace w = lagm::writer;

uint32_t pc_if(uint16_t channel)
{
    uint32_t v = 0;
    EXPECT_EQ(if_index_eth_port_channel_init(&v, channel), 0);
    return v;
}

uint32_t eth_if(uint32_t slot, uint8_t port)
{
    uint32_t v = 0;
    EXPECT_EQ(if_index_phy_ethernet_init(&v, slot, port, 0), 0);
    return v;
}

uint32_t hif_if(uint32_t sat_slot, uint8_t port)
{
    uint32_t v = 0;
    EXPECT_EQ(if_index_sat_phy_eth_port_init_from_slot_port_subintf(&v, sat_slot, port, 0), 0);
    return v;
}

Channel channel(uint16_t number, uint32_t mode, std::vector<Member> members)
{
    Channel ch;
    ch.pc_if_index = pc_if(number);
    ch.mode = mode;
    ch.members = std::move(members);
    // Distinct values in the carried fields, so that a misplaced copy shows.
    ch.tag1 = 0x11110000u + number;
    ch.tag4 = 0x44440000u + number;
    ch.tag7 = 0x77770000u + number;
    for (size_t i = 0; i < ch.tags10_to_16.size(); ++i)
        ch.tags10_to_16[i] = 0x10100000u * uint32_t(i + 1) + number;
    ch.fpc_minlink_suspend = 0x17170000u + number;
    ch.pc_data_tag28 = 0x28280000u + number;
    return ch;
}

Member active(uint32_t if_index, uint8_t rbh)
{
    return Member{if_index, 1, 0, rbh};
}

Member with_state(uint32_t if_index, uint8_t state, uint8_t membership, uint8_t rbh)
{
    return Member{if_index, state, membership, rbh};
}

lagm_kvs_info_t expected_record(const Channel &ch, Layout layout)
{
    lagm_kvs_info_t rec = w::old_record(ch);
    if (layout == Layout::version_2) memset(&rec, 0, 4);
    return rec;
}

lagm_kvs_info_t pattern_record(uint8_t byte)
{
    lagm_kvs_info_t rec;
    memset(&rec, byte, sizeof rec);
    return rec;
}

::testing::AssertionResult same_record(const lagm_kvs_info_t &actual, const lagm_kvs_info_t &expected)
{
    const auto *a = reinterpret_cast<const uint8_t *>(&actual);
    const auto *e = reinterpret_cast<const uint8_t *>(&expected);
    for (size_t i = 0; i < sizeof actual; ++i) {
        if (a[i] != e[i]) {
            char msg[96];
            snprintf(msg, sizeof msg, "records differ first at byte %zu: 0x%02x, expected 0x%02x", i,
                     a[i], e[i]);
            return ::testing::AssertionFailure() << msg;
        }
    }
    return ::testing::AssertionSuccess();
}

Bytes key_bytes(uint8_t kind, uint32_t value)
{
    auto k = w::record_key(kind, value);
    return Bytes(k.begin(), k.end());
}

const char *layout_name(Layout layout)
{
    return layout == Layout::old_layout ? "old" : "v2";
}

void KvsTest::SetUp()
{
    ASSERT_TRUE(store_ready());
    ASSERT_EQ(kvs_admin_clear_all(), 0);
    kvs_fault_reset();
    kvs_stats_reset();
}

void KvsTest::TearDown()
{
    kvs_fault_reset();
    kvs_admin_clear_all();
}

void KvsTest::write(Layout layout, std::initializer_list<Channel> channels) const
{
    write(layout, std::vector<Channel>(channels));
}

void KvsTest::write(Layout layout, const std::vector<Channel> &channels, const char *db) const
{
    ASSERT_EQ(w::write_database(db != nullptr ? db : own_db(), layout, channels), 0u);
}

void KvsTest::write_raw(uint8_t kind, uint32_t key_value, const Bytes &value, const char *db) const
{
    ASSERT_EQ(w::write_entry(db != nullptr ? db : own_db(), kind, key_value, value), 0u);
}

void KvsTest::write_markers(unsigned markers, const char *db) const
{
    ASSERT_EQ(w::write_markers(db != nullptr ? db : own_db(), markers), 0u);
}

void KvsTest::erase(uint8_t kind, uint32_t key_value, const char *db) const
{
    Bytes k = key_bytes(kind, key_value);
    ASSERT_EQ(kvs_admin_erase(db != nullptr ? db : own_db(), k.data(), uint32_t(k.size())), 0);
}

void KvsTest::fail_read(uint8_t kind, uint32_t key_value, int code) const
{
    Bytes k = key_bytes(kind, key_value);
    kvs_fault_read(own_db(), k.data(), uint32_t(k.size()), code);
}

void KvsTest::null_read(uint8_t kind, uint32_t key_value, bool null_datum) const
{
    Bytes k = key_bytes(kind, key_value);
    kvs_fault_read_null(own_db(), k.data(), uint32_t(k.size()), null_datum ? 1 : 0);
}

kvs_stats_t KvsTest::stats()
{
    kvs_stats_t s;
    kvs_stats_get(&s);
    return s;
}

}  // namespace kvs_test
