// A load is one transaction: readers that run while the database is loaded
// again and again see one whole description or the other, and a load
// killed on the way leaves the previous state whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "emulation.h"
#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

using nlohmann::json;

// Partition 0 with 100 single-member channels: many entries to write.
std::string many_channels()
{
    json channels = json::array();
    for (int c = 1; c <= 100; ++c)
        channels.push_back({{"channel", 1000 + c},
                            {"mode", "on"},
                            {"members", {{{"name", "Ethernet3/" + std::to_string(c)}, {"state", "up"}}}}});
    return json{{"partitions", {{{"partition", 0}, {"channels", channels}}}}}.dump();
}

struct TwoStates {
    std::string db, a, b;  // the files
    std::string dump_a, dump_b;
};

std::string dump_of(const std::string &db)
{
    const Result r = lagmctl({"dump", "--db", db});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TwoStates two_states(const std::string &name)
{
    TwoStates s;
    const std::string dir = fresh_dir(name);
    s.db = dir + "/db";
    s.a = source_path("examples/switch.json");
    s.b = dir + "/many.json";
    write_file(s.b, many_channels());
    EXPECT_EQ(lagmctl({"load", "--db", s.db, s.b}).status, 0);
    s.dump_b = dump_of(s.db);
    EXPECT_EQ(lagmctl({"load", "--db", s.db, s.a}).status, 0);
    s.dump_a = dump_of(s.db);
    EXPECT_NE(s.dump_a, s.dump_b);
    return s;
}

// The loader alternates the two descriptions, starting from the other
// one, so a reader that saw both states read while a load ran. It loads
// at least 12 times and goes on until every reader has seen both (at
// most 200 loads); the readers read until it is done.
TEST(Reload, ReadersSeeOneWholeStateOrTheOther)
{
    const TwoStates s = two_states("readers");
    struct Seen {
        std::atomic<int> a{0}, b{0};
        bool both() const { return a > 0 && b > 0; }
    };
    Seen seen[2];
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 200 && (i < 12 || !seen[0].both() || !seen[1].both()); ++i)
            EXPECT_EQ(lagmctl({"load", "--db", s.db, i % 2 ? s.a : s.b}).status, 0);
        done = true;
    });
    auto reader = [&](Seen *mine) {
        while (!done) {
            const std::string d = dump_of(s.db);
            if (d == s.dump_a) ++mine->a;
            else if (d == s.dump_b) ++mine->b;
            else ADD_FAILURE() << "a mixed state:\n" << d;
        }
    };
    std::thread r1(reader, &seen[0]), r2(reader, &seen[1]);
    loader.join();
    r1.join();
    r2.join();
    for (const Seen &r : seen) {
        EXPECT_GT(r.a.load(), 0) << "a reader never saw the first state";
        EXPECT_GT(r.b.load(), 0) << "a reader never saw the second state: it never read while a load ran";
    }
}

TEST(Reload, KilledLoadLeavesAWholeState)
{
    if (!lagm_test::robust_futexes()) GTEST_SKIP() << "no robust futexes (qemu-user): a killed writer keeps its lock";
    const TwoStates s = two_states("killed");
    for (int i = 0; i < 8; ++i) {
        const int pid = start_lagmctl({"load", "--db", s.db, i % 2 ? s.a : s.b});
        usleep(static_cast<useconds_t>(2000 * i));
        kill(pid, SIGKILL);
        wait_lagmctl(pid);
        const std::string d = dump_of(s.db);
        EXPECT_TRUE(d == s.dump_a || d == s.dump_b) << "after a killed load:\n" << d;
    }
    // The store takes the next load.
    ASSERT_EQ(lagmctl({"load", "--db", s.db, s.a}).status, 0);
    EXPECT_EQ(dump_of(s.db), s.dump_a);
}

}  // namespace
}  // namespace lagmctl_test
