// lagmctl's dump and verify over every membership value of the shared table
// (tests/kvs/membership_inputs.h): one database holds each value under a
// port of its own, written by this process straight into an LMDB store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_writer.h"
#include "lagmctl_run.h"
#include "membership_inputs.h"

namespace lagmctl_test {
namespace {

namespace mi = membership_inputs;

// p sits just below bit 17, so ports stay distinct only while p is under 128: port(3) is
// 0x06020c00, but port(128) would equal port(0).
uint32_t port(uint32_t p) { return 0x06000000u | 1u << 17 | p << 10; }

// Gives 16 lower-case digits, which with the terminating NUL fill buf exactly: port(3) becomes
// "3a00000006020c00". Dump lines, JSON keys and verify lines are all matched by this text.
std::string key_hex(uint32_t port_if)
{
    char buf[17];
    snprintf(buf, sizeof buf, "3a000000%08x", port_if);
    return buf;
}

TEST(MembershipDump, EveryValueDumpsAndVerifiesAsItsColumnSays)
{
    const std::vector<mi::Input> inputs = mi::inputs();
    const std::string dir = fresh_dir("membership") + "/db";
    // Backend and directory are chosen before the first write, so that the entries land in the
    // store the lagmctl runs below open with --db.
    ASSERT_EQ(kvs_admin_use_backend("lmdb"), 0);
    ASSERT_EQ(kvs_admin_use_dir(dir.c_str()), 0);
    // The index picks the port, and the checking loop rebuilds the same key from it, so both loops
    // must walk inputs in the same order.
    for (size_t i = 0; i < inputs.size(); ++i)
        ASSERT_EQ(lagm::writer::write_entry("lagm_kvs_ptn0", LAGM_KVS_KEY_PC_MBR_MAP, port(uint32_t(i)),
                                            inputs[i].value),
                  0u)
            << inputs[i].what;

    const Result dump = lagmctl({"dump", "--db", dir});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const Result json_dump = lagmctl({"dump", "--json", "--db", dir});
    ASSERT_EQ(json_dump.status, 0) << json_dump.err;
    const nlohmann::json model = nlohmann::json::parse(json_dump.out);
    // The status is not checked here, because what it should be depends on how many damaged values
    // the loop below counts.
    const Result verify = lagmctl({"verify", "--db", dir});
    const std::vector<std::string> dump_lines = lines_of(dump.out), verify_lines = lines_of(verify.out);

    size_t damaged = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const mi::Input &in = inputs[i];
        SCOPED_TRACE(in.what);
        const std::string key = key_hex(port(uint32_t(i)));
        std::string line;
        for (const std::string &l : dump_lines)
            if (l.rfind(key, 0) == 0) line = l;
        // The column's single word "malformed" stands for the longer text that dump prints; other
        // columns are looked for as they are.
        const std::string want = std::string(in.dump) == "malformed" ? "malformed TLV array" : in.dump;
        EXPECT_NE(line.find(want), std::string::npos) << line;

        // The JSON model: an error for a malformed array, else one element
        // per stored element, each with its note where it is unexpected.
        const nlohmann::json *value = nullptr;
        for (const nlohmann::json &e : model["entries"])
            if (e["key"] == key) value = &e["value"];
        ASSERT_NE(value, nullptr);
        EXPECT_EQ((*value)["format"], "TLV array");
        if (std::string(in.dump) == "malformed") {
            EXPECT_EQ((*value)["error"], "malformed TLV array");
        } else {
            // The first four bytes are the element count, high byte first: 00 00 00 02 gives 2.
            // Each shifted byte is widened first, so a high top byte does not shift into an int's
            // sign bit.
            const int32_t n = int32_t(uint32_t(in.value[0]) << 24 | uint32_t(in.value[1]) << 16 |
                                      uint32_t(in.value[2]) << 8 | in.value[3]);
            ASSERT_EQ((*value)["elements"].size(), size_t(n));
            size_t notes = 0;
            for (const nlohmann::json &e : (*value)["elements"]) notes += e.contains("note");
            EXPECT_EQ(notes > 0, std::string(in.damage).rfind("unexpected", 0) == 0);
        }

        const std::string damage_line = "  " + key + ": " + in.damage;
        size_t listed = 0;
        // Counts lines for this key whatever they say, so a second report with different text
        // fails even when the exact line is there too.
        for (const std::string &l : verify_lines) listed += l.rfind("  " + key + ":", 0) == 0;
        if (*in.damage == '\0') {
            EXPECT_EQ(listed, 0u);
        } else {
            ++damaged;
            EXPECT_EQ(listed, 1u);
            EXPECT_NE(std::find(verify_lines.begin(), verify_lines.end(), damage_line), verify_lines.end())
                << verify.out;
        }
    }
    EXPECT_EQ(verify.status, damaged != 0 ? 1 : 0) << verify.err;
}

}  // namespace
}  // namespace lagmctl_test
