// The partition service type cache of each reading operation: fetched
// while it is 0, then kept. Each case runs in a child process, so that the
// operation's cache starts empty whatever ran before.
#include <unistd.h>

#include <cstdio>

#include "kvs_fixture.h"
#include "supv.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

const Channel &the_channel()
{
    static const Channel ch = channel(1, 5, {active(eth_if(1, 1))});
    return ch;
}

bool read_record(uint32_t (*fn)(lagm_kvs_info_t *), uint16_t ptn)
{
    lagm_kvs_info_t rec;
    memset(&rec, 0, sizeof rec);
    rec.pc_if_index = the_channel().pc_if_index;
    rec.ptn_id = ptn;
    return fn(&rec) == 0;
}

// The own database holds a malformed membership entry for the port: a
// lookup that reads it fails at once, before any record read.
bool lookup(uint32_t (*fn)(uint32_t, lagm_kvs_info_t *), uint16_t ptn)
{
    lagm_kvs_info_t rec;
    memset(&rec, 0, sizeof rec);
    rec.ptn_id = ptn;
    return fn(the_channel().members[0].if_index, &rec) == LAGM_ERR_INVALID;
}

uint32_t store_record_v2(const char *db)
{
    return w::write_database(db, Layout::version_2, std::vector<Channel>{the_channel()});
}
uint32_t store_record_old(const char *db)
{
    return w::write_channel_old(db, the_channel());
}
uint32_t store_bad_membership(const char *db)
{
    Bytes v;
    const w::Tlv bad{3, w::u32_bytes(the_channel().pc_if_index)};
    uint32_t rc = w::write_markers(db, w::kMarkerPcMbrMap | w::kMarkerVersion2);
    if (rc == 0) rc = w::tlv_array(std::span(&bad, 1), v);
    if (rc == 0) rc = w::write_entry(db, LAGM_KVS_KEY_PC_MBR_MAP, the_channel().members[0].if_index, v);
    return rc;
}

struct CachingOp {
    const char *name;
    uint32_t (*store)(const char *db); // what the own database holds
    bool (*finds)(uint16_t ptn);       // one call; true when it read the own database
};
void PrintTo(const CachingOp &c, std::ostream *os) { *os << c.name; }
const CachingOp kOps[] = {
    {"get_pc_info", store_record_v2, [](uint16_t p) { return read_record(lagm_get_pc_info, p); }},
    {"get_pc_info_v1", store_record_old, [](uint16_t p) { return read_record(lagm_get_pc_info_v1, p); }},
    {"get_pc_for_port", store_bad_membership, [](uint16_t p) { return lookup(lagm_get_pc_for_port, p); }},
    {"get_pc_for_config_port", store_bad_membership,
     [](uint16_t p) { return lookup(lagm_get_pc_for_config_port, p); }},
};

// Three calls naming partition 3, with the service types 0 then 1: the
// first fetches 0 (own database), the second fetches again and gets 1
// (partition 3's empty database), the third keeps 1 without fetching.
// Prints what each call found and the fetches so far.
int run_child(const CachingOp &op)
{
    if (!store_ready() || kvs_admin_clear_all() != 0) return 3;
    if (op.store(lagm_kvs_name) != 0) return 2;
    const uint32_t seq[] = {0, 1};
    supv_test_set_srv_type_sequence(seq, 2);
    const uint32_t start = supv_test_srv_type_calls();
    for (int call = 0; call < 3; ++call) {
        bool found = op.finds(3);
        fprintf(stderr, "[%d %u]", found ? 1 : 0, supv_test_srv_type_calls() - start);
    }
    fprintf(stderr, "\n");
    return 0;
}

class SrvTypeCacheTest : public ::testing::TestWithParam<CachingOp> {};

TEST_P(SrvTypeCacheTest, FetchedZeroIsFetchedAgainThenKept)
{
    EXPECT_EXIT(_exit(run_child(GetParam())), ::testing::ExitedWithCode(0),
                "\\[1 1\\]\\[0 2\\]\\[0 2\\]\n");
}

INSTANTIATE_TEST_SUITE_P(Ops, SrvTypeCacheTest, ::testing::ValuesIn(kOps),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvs_test
