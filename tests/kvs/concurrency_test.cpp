// Threads converting records and payloads on their own buffers while
// others read single records from the shared database. Run under the tsan
// preset to check that the reads and the codecs share no unsynchronised
// state.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "kvs_fixture.h"
#include "lagm_payload.h"

namespace kvs_test {
namespace {

namespace w = lagm::writer;

constexpr int kChannels = 24;
#if defined(__powerpc__)
constexpr int kRounds = 60; // under qemu
#else
constexpr int kRounds = 400;
#endif

Channel numbered(int i)
{
    std::vector<Member> members;
    for (int m = 0; m <= i % 5; ++m) members.push_back(active(eth_if(uint32_t(1 + i), uint8_t(m)), uint8_t(m)));
    return channel(uint16_t(100 + i), i % 2 ? 5 : 6, members);
}

// Encodes, sizes and decodes one record and one v2 payload; false when a
// round trip does not give back what went in.
bool codec_round(int thread, int round)
{
    Channel ch = numbered((thread * 7 + round) % kChannels);
    ch.fpc_minlink_suspend = uint32_t(round);
    const lagm_kvs_info_t rec = w::old_record(ch);

    uint8_t *tlv = nullptr;
    uint32_t len = 0, written = 0;
    if (lagm_kvs_info_to_tlv(&rec, &tlv, &len, 0, &written, 0) != 0) return false;
    bool ok = lagm_kvs_info_get_tlv_sz(&rec) == len && lagm_kvs_info_get_struct_sz(tlv) == 170;
    lagm_kvs_info_t *back = nullptr;
    ok = ok && lagm_kvs_info_to_struct(&back, tlv, len, 0) == 0 && memcmp(back, &rec, 170) == 0;
    free(back);
    free(tlv);

    Bytes unpacked = w::unpacked_payload(std::span(&ch, 1));
    uint8_t *payload = nullptr;
    uint32_t payload_size = 0;
    ok = ok && lagm_kvs_info_all_struct_to_payload_v2(unpacked.data(), 0, &payload, &payload_size) == 0;
    ok = ok && lagm_kvs_info_get_all_struct_size(payload, payload_size) == unpacked.size();
    void *decoded = nullptr;
    uint32_t decoded_size = 0;
    ok = ok && lagm_kvs_info_all_payload_to_struct_v2(payload, payload_size, &decoded, &decoded_size) == 0 &&
         decoded_size == unpacked.size() && memcmp(decoded, unpacked.data(), decoded_size) == 0;
    free(decoded);
    free(payload);
    return ok;
}

// Reads one channel and one port; false on a wrong answer.
bool read_round(int thread, int round)
{
    const int i = (thread * 5 + round) % kChannels;
    const Channel ch = numbered(i);
    lagm_kvs_info_t rec;
    memset(&rec, 0, sizeof rec);
    rec.pc_if_index = ch.pc_if_index;
    if (lagm_get_pc_info(&rec) != 0 || !same_record(rec, expected_record(ch, Layout::version_2)))
        return false;
    lagm_kvs_info_t by_port;
    memset(&by_port, 0, sizeof by_port);
    const uint32_t port = ch.members.back().if_index;
    return lagm_get_pc_for_port(port, &by_port) == 0 && by_port.pc_if_index == ch.pc_if_index;
}

using ConcurrencyTest = KvsTest;

TEST_F(ConcurrencyTest, CodecsAndSingleRecordReadsRunTogether)
{
    std::vector<Channel> channels;
    for (int i = 0; i < kChannels; ++i) channels.push_back(numbered(i));
    write(Layout::version_2, channels);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < kRounds; ++r)
                if (!codec_round(t, r)) failures.fetch_add(1);
        });
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < kRounds; ++r)
                if (!read_round(t, r)) failures.fetch_add(1);
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kvs_test
