// The exporter against a database with damaged entries, written by this
// process straight into an LMDB store: the sound channels are served, the
// damaged entries are left out, and what the TLV engine and the exporter
// say about them reaches the log once, not once per scrape.
#include <gtest/gtest.h>

#include "exporter_run.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_writer.h"
#include "lagmctl_run.h"

namespace exporter_test {
namespace {

namespace writer = lagm::writer;

uint32_t channel(uint16_t n) { return 0x16000000u | uint32_t{n} << 10; }
uint32_t port(uint32_t slot, uint32_t p) { return 0x06000000u | slot << 17 | p << 10; }

// Partition 0: channel 10 sound, channel 11's payload cut short, channel
// 14's count claiming three records that are not there.
std::string damaged_db()
{
    const std::string dir = lagmctl_test::fresh_dir("damaged") + "/db";
    const char *name = "lagm_kvs_ptn0";
    if (kvs_admin_use_backend("lmdb") != 0 || kvs_admin_use_dir(dir.c_str()) != 0)
        throw std::runtime_error("cannot open an LMDB store in " + dir);
    writer::Channel good;
    good.pc_if_index = channel(10);
    good.mode = 5;
    good.members = {{port(1, 1), 1, 1, 0}, {port(1, 2), 0x40, 1, 1}};
    writer::Bytes payload;
    uint32_t rc = writer::write_markers(name, writer::kMarkerPcMbrMap | writer::kMarkerVersion2);
    rc |= writer::write_channel_v2(name, good);
    rc |= writer::v2_payload(std::span(&good, 1), payload);
    payload.resize(20);
    rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_INFO_V2, channel(11), payload);
    const uint8_t three[] = {0, 0, 0, 3};
    rc |= writer::write_entry(name, LAGM_KVS_KEY_PC_INFO_V2, channel(14), three);
    if (rc != 0) throw std::runtime_error("writing the damaged database failed");
    return dir;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExporterDamage, DamagedEntriesAreLeftOutAndLoggedOnce)
{
    const std::string db = damaged_db();
    Exporter e({"--db", db});
    Series first;
    for (int scrape = 0; scrape < 4; ++scrape) {
        const Answer a = get(e.port(), "/metrics");
        ASSERT_EQ(a.status, 200);
        const Series s = parse_exposition(a.body);
        if (scrape == 0) first = s;
        EXPECT_EQ(partition_series(s, "0"), partition_series(first, "0"));
    }
    EXPECT_EQ(first.at("lagm_up{partition=\"0\"}"), 1);
    EXPECT_EQ(first.at("lagm_port_channels{partition=\"0\"}"), 1);
    EXPECT_EQ(first.at("lagm_port_channel_members{partition=\"0\",channel=\"10\",name=\"port-channel10\"}"), 2);
    EXPECT_EQ(first.at("lagm_port_channel_active_members{partition=\"0\",channel=\"10\",name=\"port-channel10\"}"), 1);

    const std::vector<std::string> lines = lagmctl_test::lines_of(e.log());
    size_t engine_lines = 0;
    for (const std::string &line : lines) {
        // Every line is the exporter's, the engine's ones too.
        EXPECT_EQ(line.rfind("lagm-exporter: ", 0), 0u) << line;
        EXPECT_EQ(count_of(e.log(), line + "\n"), 1u) << "logged more than once: " << line;
        if (line.find(": ERR 0x") != std::string::npos) {
            ++engine_lines;
            EXPECT_EQ(line.rfind("lagm-exporter: partition 0: ", 0), 0u) << line;
        }
    }
    EXPECT_GT(engine_lines, 0u) << e.log();
    EXPECT_EQ(count_of(e.log(), "partition 0: 2 entries decode to no port-channel record"), 1u) << e.log();
}

}  // namespace
}  // namespace exporter_test
