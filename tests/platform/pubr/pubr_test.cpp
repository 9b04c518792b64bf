// Publisher client: registration check and record, injected refusal,
// partition database names and the notification header.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pubr.h"

namespace {

const uint32_t kMsgIds[PUBR_KVS_MSG_IDS] = {0xf403, 0xf404, 0xf405, 0xf806};

// A registration as the library builds it.
struct Registration {
    pubr_kvs_db_desc_t desc{"lagm_kvs", 1, 0xf805, kMsgIds, {0, 0, 0, 0}};
    pubr_kvs_reg_list_t list{1, {0, 0, 0}, &desc};
};

class Publisher : public ::testing::Test {
protected:
    void TearDown() override { pubr_test_reset(); }
    static pubr_test_registration_t recorded()
    {
        pubr_test_registration_t r;
        std::memset(&r, 0xee, sizeof r);
        pubr_test_get_registration(&r);
        return r;
    }
};

TEST_F(Publisher, RecordsEveryFieldOfAValidRegistration)
{
    const uint32_t calls = recorded().calls;
    {
        Registration reg;
        ASSERT_EQ(pubr_kvs_publisher_lib_init(&reg.list), 0);
        // The originals go away: the record must not point at them.
        std::memset(&reg.desc, 0, sizeof reg.desc);
        std::memset(&reg.list, 0, sizeof reg.list);
    }
    pubr_test_registration_t r = recorded();
    EXPECT_EQ(r.calls, calls + 1);
    EXPECT_EQ(r.list.count, 1u);
    for (uint32_t w : r.list.reserved) EXPECT_EQ(w, 0u);
    EXPECT_EQ(r.list.db, &r.desc);
    EXPECT_EQ(r.desc.base_name, r.base_name);
    EXPECT_STREQ(r.base_name, "lagm_kvs");
    EXPECT_EQ(r.desc.flags, 1u);
    EXPECT_EQ(r.desc.service_id, 0xf805u);
    EXPECT_EQ(r.desc.msg_ids, r.msg_ids);
    for (size_t i = 0; i < PUBR_KVS_MSG_IDS; ++i) EXPECT_EQ(r.msg_ids[i], kMsgIds[i]) << i;
    for (uint32_t w : r.desc.reserved) EXPECT_EQ(w, 0u);
}

TEST_F(Publisher, MalformedRegistrationsAreRefusedButRecorded)
{
    static const std::string name63(63, 'p'), name64(64, 'p');
    struct Case {
        const char *what;
        void (*spoil)(Registration &);
    };
    const Case cases[] = {
        {"count 0", [](Registration &r) { r.list.count = 0; }},
        {"count 2", [](Registration &r) { r.list.count = 2; }},
        {"list reserved", [](Registration &r) { r.list.reserved[2] = 1; }},
        {"no description", [](Registration &r) { r.list.db = nullptr; }},
        {"no base name", [](Registration &r) { r.desc.base_name = nullptr; }},
        {"base name of 64", [](Registration &r) { r.desc.base_name = name64.c_str(); }},
        {"no message ids", [](Registration &r) { r.desc.msg_ids = nullptr; }},
        {"description reserved", [](Registration &r) { r.desc.reserved[3] = 7; }},
    };
    for (const Case &c : cases) {
        Registration reg;
        c.spoil(reg);
        const uint32_t calls = recorded().calls;
        EXPECT_EQ(pubr_kvs_publisher_lib_init(&reg.list), PUBR_ERR_INVALID) << c.what;
        pubr_test_registration_t r = recorded();
        EXPECT_EQ(r.calls, calls + 1) << c.what;
        EXPECT_EQ(r.list.count, reg.list.count) << c.what;
        EXPECT_EQ(r.list.db == nullptr, reg.list.db == nullptr) << c.what;
        EXPECT_LT(std::strlen(r.base_name), sizeof r.base_name) << c.what;
    }
    EXPECT_EQ(pubr_kvs_publisher_lib_init(nullptr), PUBR_ERR_INVALID);
    EXPECT_EQ(recorded().list.db, nullptr);

    // The longest base name that fits is taken whole; a longer one is cut
    // in the record.
    Registration reg;
    reg.desc.base_name = name63.c_str();
    EXPECT_EQ(pubr_kvs_publisher_lib_init(&reg.list), 0);
    EXPECT_EQ(recorded().base_name, name63);
    reg.desc.base_name = name64.c_str();
    pubr_kvs_publisher_lib_init(&reg.list);
    EXPECT_EQ(recorded().base_name, name63);
}

TEST_F(Publisher, RefusalCanBeInjected)
{
    Registration reg;
    pubr_test_set_init_result(0x40d10007);
    EXPECT_EQ(pubr_kvs_publisher_lib_init(&reg.list), 0x40d10007);
    reg.list.count = 0;
    EXPECT_EQ(pubr_kvs_publisher_lib_init(&reg.list), PUBR_ERR_INVALID) << "check comes first";
    reg.list.count = 1;
    pubr_test_reset();
    EXPECT_EQ(pubr_kvs_publisher_lib_init(&reg.list), 0);
}

TEST_F(Publisher, NamesPartitionDatabasesAndKeepsThemForGood)
{
    struct Case {
        uint32_t ptn;
        const char *base, *name;
    };
    const Case cases[] = {
        {0, "lagm_kvs", "lagm_kvs_ptn0"},
        {7, "lagm_kvs", "lagm_kvs_ptn7"},
        {4294967295u, "lagm_kvs", "lagm_kvs_ptn4294967295"},
        {1, "", "_ptn1"},
        {1, "other", "other_ptn1"},
    };
    std::vector<const char *> first;
    for (const Case &c : cases) {
        const char *n = pubr_kvs_get_name(c.ptn, c.base);
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_STREQ(n, c.name);
        first.push_back(n);
    }
    EXPECT_EQ(pubr_kvs_get_name(0, nullptr), nullptr);
    // Other names in between change neither the pointers nor the text.
    pubr_test_set_name(std::string(300, 'L').c_str(), 0);
    EXPECT_EQ(std::string(pubr_kvs_get_name(0, "lagm_kvs")), std::string(300, 'L'));
    pubr_test_reset();
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(pubr_kvs_get_name(cases[i].ptn, cases[i].base), first[i]);
        EXPECT_STREQ(first[i], cases[i].name);
    }
}

TEST_F(Publisher, TestNameAndNoName)
{
    const char *documented = pubr_kvs_get_name(3, "lagm_kvs");
    std::string name = "test_db";
    pubr_test_set_name(name.c_str(), 0);
    const char *fixed = pubr_kvs_get_name(3, "lagm_kvs");
    name = "changed"; // copied when set
    EXPECT_STREQ(fixed, "test_db");
    EXPECT_EQ(pubr_kvs_get_name(9, "other"), fixed) << "one name for every partition";
    pubr_test_set_name("second", 0);
    EXPECT_STREQ(pubr_kvs_get_name(3, "lagm_kvs"), "second");
    EXPECT_STREQ(fixed, "test_db") << "earlier names stay valid";

    pubr_test_set_name(nullptr, 1);
    EXPECT_EQ(pubr_kvs_get_name(3, "lagm_kvs"), nullptr);
    pubr_test_set_name(nullptr, 0);
    EXPECT_EQ(pubr_kvs_get_name(3, "lagm_kvs"), documented);
}

TEST_F(Publisher, NamesFromManyThreadsAgree)
{
    std::vector<std::thread> threads;
    std::vector<std::vector<const char *>> seen(8);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (uint32_t ptn = 0; ptn < 200; ++ptn)
                seen[t].push_back(pubr_kvs_get_name(1000 + ptn, "threads"));
        });
    for (auto &t : threads) t.join();
    for (uint32_t ptn = 0; ptn < 200; ++ptn) {
        const std::string expect = "threads_ptn" + std::to_string(1000 + ptn);
        for (size_t t = 0; t < seen.size(); ++t) {
            ASSERT_EQ(seen[t][ptn], seen[0][ptn]) << ptn;
            ASSERT_EQ(expect, seen[t][ptn]);
        }
    }
}

// ---- notification header ------------------------------------------------------------

std::vector<unsigned char> header(uint32_t magic, uint32_t len)
{
    return {uint8_t(magic >> 24), uint8_t(magic >> 16), uint8_t(magic >> 8), uint8_t(magic),
            uint8_t(len >> 24),   uint8_t(len >> 16),   uint8_t(len >> 8),   uint8_t(len)};
}

TEST(Notification, PayloadStartsAfterAWellFormedHeaderAndNeverPastTheEnd)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> payload;
        long offset; // -1: null
    };
    auto with_tail = [](std::vector<unsigned char> h, size_t tail) {
        h.resize(h.size() + tail, 0xcc);
        return h;
    };
    std::vector<unsigned char> h = header(PUBR_KVS_MSG_MAGIC, 8);
    const Case cases[] = {
        {"empty payload", {}, -1},
        {"7 bytes", std::vector<unsigned char>(h.begin(), h.begin() + 7), -1},
        {"header only", h, 8},
        {"header and data", with_tail(h, 12), 8},
        {"longer header", with_tail(header(PUBR_KVS_MSG_MAGIC, 12), 8), 12},
        {"header ends at the end", with_tail(header(PUBR_KVS_MSG_MAGIC, 20), 12), 20},
        {"header beyond the end", with_tail(header(PUBR_KVS_MSG_MAGIC, 21), 12), -1},
        {"header length huge", with_tail(header(PUBR_KVS_MSG_MAGIC, 0xffffffff), 12), -1},
        {"header length 7", with_tail(header(PUBR_KVS_MSG_MAGIC, 7), 4), -1},
        {"header length 0", with_tail(header(PUBR_KVS_MSG_MAGIC, 0), 4), -1},
        {"wrong magic", with_tail(header(0x52425550, 8), 4), -1},
    };
    for (const Case &c : cases) {
        ipq_msg_t *msg = ipq_msg_new(c.payload.data(), uint32_t(c.payload.size()));
        ASSERT_NE(msg, nullptr);
        auto *start = static_cast<unsigned char *>(ipq_payload_get(msg));
        void *got = pubr_kvs_msg_payload_get(msg);
        if (c.offset < 0)
            EXPECT_EQ(got, nullptr) << c.what;
        else
            EXPECT_EQ(got, start + c.offset) << c.what;
        ipq_msg_free(msg);
    }
    EXPECT_EQ(pubr_kvs_msg_payload_get(nullptr), nullptr);
}

TEST(Notification, BuiltMessageCarriesTheHeaderInNetworkOrder)
{
    const unsigned char db[3] = {0xa1, 0xb2, 0xc3};
    ipq_msg_t *msg = pubr_kvs_msg_build(db, sizeof db);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(ipq_payload_size(msg), 11u);
    auto *p = static_cast<unsigned char *>(ipq_payload_get(msg));
    const unsigned char expect[11] = {'P', 'U', 'B', 'R', 0, 0, 0, 8, 0xa1, 0xb2, 0xc3};
    EXPECT_EQ(std::memcmp(p, expect, sizeof expect), 0);
    EXPECT_EQ(pubr_kvs_msg_payload_get(msg), p + 8);
    ipq_msg_free(msg);

    msg = pubr_kvs_msg_build(nullptr, 0);
    ASSERT_NE(msg, nullptr);
    p = static_cast<unsigned char *>(ipq_payload_get(msg));
    EXPECT_EQ(pubr_kvs_msg_payload_get(msg), p + ipq_payload_size(msg)) << "empty database payload";
    ipq_msg_free(msg);

    EXPECT_EQ(pubr_kvs_msg_build(nullptr, 1), nullptr);
    EXPECT_EQ(pubr_kvs_msg_build(db, 0xfffffffau), nullptr) << "length would wrap";
}

}  // namespace
