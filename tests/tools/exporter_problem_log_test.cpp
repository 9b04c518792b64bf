// The exporter's problem log: each distinct problem once while it lasts,
// "recovered" once when its scope is clean again, a cap on what it
// remembers, and the engine's error lines captured into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lagm_kvs_records.h"
#include "problem_log.h"
#include "tlvu.h"

namespace {

using lagm_exporter::ProblemLog;
using Lines = std::vector<std::string>;

struct Logged {
    Lines lines;
    ProblemLog::Sink sink()
    {
        return [this](const std::string &line) { lines.push_back(line); };
    }
    Lines take() { return std::exchange(lines, {}); }
};

// One scrape of one scope that reports these problems.
void scrape(ProblemLog &log, const std::string &scope, const Lines &problems)
{
    ProblemLog::Pass pass(log, scope);
    for (const std::string &p : problems) pass.report(p);
}

// Each step is one pass of "partition 1" with the problems it sees, and
// the lines that pass (and its end) logs.
struct Step {
    Lines problems;
    Lines logged;
};

struct Story {
    const char *name;
    std::vector<Step> steps;
};

const Story kStories[] = {
    {"a clean scope logs nothing", {{{}, {}}, {{}, {}}}},
    {"a lasting problem is logged once, its recovery once",
     {{{"no store"}, {"partition 1: no store"}},
      {{"no store"}, {}},
      {{"no store"}, {}},
      {{}, {"partition 1: recovered"}},
      {{}, {}}}},
    {"a problem that comes back after recovery is logged again",
     {{{"no store"}, {"partition 1: no store"}},
      {{}, {"partition 1: recovered"}},
      {{"no store"}, {"partition 1: no store"}}}},
    {"a repeat inside one pass is one line",
     {{{"bad record", "bad record"}, {"partition 1: bad record"}}}},
    {"a new problem beside a lasting one is logged alone",
     {{{"a"}, {"partition 1: a"}},
      {{"a", "b"}, {"partition 1: b"}},
      {{"b"}, {}},
      {{"a", "b"}, {"partition 1: a"}},
      {{}, {"partition 1: recovered"}}}},
    {"empty text is no problem", {{{""}, {}}, {{}, {}}}},
};

TEST(ProblemLog, LogsEachProblemOnceWhileItLasts)
{
    for (const Story &story : kStories) {
        Logged out;
        ProblemLog log(out.sink());
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            scrape(log, "partition 1", story.steps[i].problems);
            EXPECT_EQ(out.take(), story.steps[i].logged) << story.name << ", pass " << i;
        }
    }
}

TEST(ProblemLog, ScopesAreIndependent)
{
    Logged out;
    ProblemLog log(out.sink());
    scrape(log, "partition 1", {"no store"});
    scrape(log, "partition 2", {"no store"});
    EXPECT_EQ(out.take(), (Lines{"partition 1: no store", "partition 2: no store"}));
    // Partition 2 recovering neither recovers nor forgets partition 1.
    scrape(log, "partition 2", {});
    scrape(log, "partition 1", {"no store"});
    EXPECT_EQ(out.take(), Lines{"partition 2: recovered"});
}

// Past the cap one line says so, once; the scope still recovers. Room is
// freed when a pass ends, and then lets new problems be logged again.
TEST(ProblemLog, CapsTheDistinctProblemsItRemembers)
{
    Logged out;
    ProblemLog log(out.sink(), 2);
    scrape(log, "partition 1", {"a", "b", "c", "d"});
    const std::string cap = "further problems suppressed: 2 distinct problems are being reported";
    EXPECT_EQ(out.take(), (Lines{"partition 1: a", "partition 1: b", cap}));
    scrape(log, "partition 1", {"a", "b", "c", "d"});
    scrape(log, "partition 2", {"e"});
    EXPECT_EQ(out.take(), Lines{});

    // a and b are held until this pass ends: c is still suppressed.
    scrape(log, "partition 1", {"c"});
    EXPECT_EQ(out.take(), Lines{});
    scrape(log, "partition 1", {"c"});
    scrape(log, "partition 2", {"e"});
    EXPECT_EQ(out.take(), (Lines{"partition 1: c", "partition 2: e"}));
    scrape(log, "partition 1", {"c", "f"});
    EXPECT_EQ(out.take(), Lines{cap});
    // Partition 1 is left with a suppressed problem: its recovery is said too.
    scrape(log, "partition 2", {});
    scrape(log, "partition 1", {});
    EXPECT_EQ(out.take(), (Lines{"partition 2: recovered", "partition 1: recovered"}));
}

// A scope whose only problems were suppressed still says it recovered.
TEST(ProblemLog, RecoveryFollowsSuppressedProblems)
{
    Logged out;
    ProblemLog log(out.sink(), 1);
    scrape(log, "partition 1", {"a"});
    scrape(log, "partition 2", {"b"});
    scrape(log, "partition 2", {});
    EXPECT_EQ(out.take(), (Lines{"partition 1: a",
                                 "further problems suppressed: 1 distinct problems are being reported",
                                 "partition 2: recovered"}));
}

// Engine lines printed inside a pass belong to it, without their newline;
// outside any pass they are problems of "engine", said once.
TEST(ProblemLog, CapturesEngineLines)
{
    Logged out;
    {
        ProblemLog log(out.sink());
        log.capture_engine_lines();
        for (int scrapes = 0; scrapes < 3; ++scrapes) {
            ProblemLog::Pass pass(log, "partition 3");
            tlvu_error_print("%s: ERR 0x%x\n", "lagm_kvs_info_to_struct", TLVU_ERR_TRUNCATED);
            tlvu_error_print("%s: ERR 0x%x\n", "lagm_kvs_info_to_struct", TLVU_ERR_TRUNCATED);
        }
        tlvu_error_print("outside\n");
        tlvu_error_print("outside\n");
        { ProblemLog::Pass clean(log, "partition 3"); }
        EXPECT_EQ(out.take(), (Lines{"partition 3: lagm_kvs_info_to_struct: ERR 0x40c10002",
                                     "engine: outside", "partition 3: recovered"}));
    }
    // The log is gone and with it the capture: lines reach standard error.
    testing::internal::CaptureStderr();
    tlvu_error_print("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
    EXPECT_EQ(out.take(), Lines{});
}

// The line a damaged record gives inside the library reaches the log.
TEST(ProblemLog, CapturesTheLineOfADamagedRecord)
{
    Logged out;
    ProblemLog log(out.sink());
    log.capture_engine_lines();
    const uint8_t damaged[] = {0x00, 0x00, 0x00, 0x01, 0x00};
    for (int scrapes = 0; scrapes < 2; ++scrapes) {
        ProblemLog::Pass pass(log, "partition 1");
        void *rec = nullptr;
        EXPECT_NE(lagm_kvs_info_to_struct(&rec, damaged, sizeof damaged, 0), 0u);
        EXPECT_EQ(rec, nullptr);
    }
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].rfind("partition 1: lagm_kvs_info_to_struct: ERR 0x", 0), 0u)
        << out.lines[0];
}

// Releasing, or another log capturing, ends the capture; a log that no
// longer holds the printer does not take it away from the one that does.
TEST(ProblemLog, ReleaseLeavesAnotherLogsCapture)
{
    Logged first_out, second_out;
    ProblemLog first(first_out.sink());
    ProblemLog second(second_out.sink());
    first.capture_engine_lines();
    second.capture_engine_lines();
    first.release_engine_lines();
    tlvu_error_print("one\n");
    second.release_engine_lines();
    testing::internal::CaptureStderr();
    tlvu_error_print("two\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two\n");
    EXPECT_EQ(first_out.lines, Lines{});
    EXPECT_EQ(second_out.lines, Lines{"engine: one"});
}

// Threads each run passes of their own scope and print engine lines in
// them: each line lands in its own thread's scope, said once.
TEST(ProblemLog, PassesOnManyThreads)
{
    constexpr int kThreads = 4;
    Logged out;
    ProblemLog log(out.sink());
    log.capture_engine_lines();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i) {
                ProblemLog::Pass pass(log, "partition " + std::to_string(t));
                tlvu_error_print("damaged in %d\n", t);
                pass.report("cause " + std::to_string(t));
            }
        });
    for (std::thread &t : threads) t.join();
    log.release_engine_lines();
    std::sort(out.lines.begin(), out.lines.end());
    Lines want;
    for (int t = 0; t < kThreads; ++t) {
        const std::string scope = "partition " + std::to_string(t);
        want.push_back(scope + ": cause " + std::to_string(t));
        want.push_back(scope + ": damaged in " + std::to_string(t));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(out.lines, want);
}

} // namespace
