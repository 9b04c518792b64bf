// The error printer hook: the lines a printer receives are the lines
// standard error gets without one, whole, one call at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tlvu.h"

namespace {

struct Lines {
    std::vector<std::string> got;
};

void collect(void *ctx, const char *line) { static_cast<Lines *>(ctx)->got.emplace_back(line); }

// Restores standard error whatever a test leaves set.
class Printer : public testing::Test {
protected:
    Lines lines;
    void TearDown() override { tlvu_set_printer(nullptr, nullptr); }
};

struct LineCase {
    const char *name;
    unsigned code;
    const char *text;
};

const LineCase kLines[] = {
    {"lagm_kvs_info_to_tlv", TLVU_ERR_TRUNCATED, "lagm_kvs_info_to_tlv: ERR 0x40c10002\n"},
    {"vsn2_x_get_struct_sz", 0x1u, "vsn2_x_get_struct_sz: ERR 0x1\n"},
    {"", 0u, ": ERR 0x0\n"},
};

TEST_F(Printer, ReceivesWhatStandardErrorGets)
{
    for (const LineCase &c : kLines) {
        testing::internal::CaptureStderr();
        tlvu_error_print("%s: ERR 0x%x\n", c.name, c.code);
        const std::string on_stderr = testing::internal::GetCapturedStderr();

        lines.got.clear();
        tlvu_set_printer(collect, &lines);
        testing::internal::CaptureStderr();
        tlvu_error_print("%s: ERR 0x%x\n", c.name, c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        tlvu_set_printer(nullptr, nullptr);

        EXPECT_EQ(on_stderr, c.text);
        EXPECT_EQ(lines.got, std::vector<std::string>{c.text});
    }
}

TEST_F(Printer, NullRestoresStandardError)
{
    tlvu_set_printer(collect, &lines);
    tlvu_error_print("first\n");
    tlvu_set_printer(nullptr, &lines);
    testing::internal::CaptureStderr();
    tlvu_error_print("second\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "second\n");
    EXPECT_EQ(lines.got, std::vector<std::string>{"first\n"});
}

// A line longer than the buffer is cut to its first bytes; it keeps the
// newline its format ends with and gains none when the format has none.
TEST_F(Printer, CutsLongLinesSafely)
{
    const std::string long_name(2 * TLVU_PRINT_LINE_MAX, 'x');
    tlvu_set_printer(collect, &lines);
    tlvu_error_print("%s: ERR 0x%x\n", long_name.c_str(), 1u);
    tlvu_error_print("%s", long_name.c_str());
    tlvu_error_print("%.*s\n", static_cast<int>(TLVU_PRINT_LINE_MAX - 2), long_name.c_str());
    ASSERT_EQ(lines.got.size(), 3u);
    EXPECT_EQ(lines.got[0], long_name.substr(0, TLVU_PRINT_LINE_MAX - 2) + "\n");
    EXPECT_EQ(lines.got[1], long_name.substr(0, TLVU_PRINT_LINE_MAX - 1));
    // Exactly the room: not cut.
    EXPECT_EQ(lines.got[2], long_name.substr(0, TLVU_PRINT_LINE_MAX - 2) + "\n");
}

// A printer that prints through the engine itself neither deadlocks nor
// hears itself: its own line goes to standard error.
TEST_F(Printer, LinesOfThePrinterGoToStandardError)
{
    static Lines *seen = nullptr;
    seen = &lines;
    tlvu_set_printer(
        [](void *, const char *line) {
            seen->got.emplace_back(line);
            tlvu_error_print("echo %s", line);
        },
        nullptr);
    testing::internal::CaptureStderr();
    tlvu_error_print("damaged\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "echo damaged\n");
    EXPECT_EQ(lines.got, std::vector<std::string>{"damaged\n"});
}

// Threads print while another swaps the printer: every line arrives whole
// at exactly one printer, and the printers are never called at once (the
// collectors take no lock of their own; TSan checks that too).
TEST_F(Printer, ConcurrentLinesArriveWholeOnce)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    Lines a, b;
    std::atomic<int> in_call{0};
    std::atomic<bool> overlapped{false};
    struct Ctx {
        Lines *lines;
        std::atomic<int> *in_call;
        std::atomic<bool> *overlapped;
    } ca{&a, &in_call, &overlapped}, cb{&b, &in_call, &overlapped};
    const tlvu_printer_fn guarded = [](void *p, const char *line) {
        Ctx *c = static_cast<Ctx *>(p);
        if (c->in_call->fetch_add(1) != 0) c->overlapped->store(true);
        c->lines->got.emplace_back(line);
        c->in_call->fetch_sub(1);
    };
    tlvu_set_printer(guarded, &ca);

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; !done.load(); ++i) tlvu_set_printer(guarded, i % 2 ? &ca : &cb);
    });
    std::vector<std::thread> printers;
    for (int t = 0; t < kThreads; ++t)
        printers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) tlvu_error_print("thread %d line %d\n", t, i);
        });
    for (std::thread &p : printers) p.join();
    done.store(true);
    swapper.join();
    tlvu_set_printer(nullptr, nullptr);

    EXPECT_FALSE(overlapped.load());
    std::vector<std::vector<int>> count(kThreads, std::vector<int>(kEach, 0));
    for (const Lines *l : {&a, &b})
        for (const std::string &line : l->got) {
            int t = -1, i = -1;
            char nl = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d%c", &t, &i, &nl), 3) << line;
            ASSERT_EQ(nl, '\n');
            ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kEach) << line;
            EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
            ++count[t][i];
        }
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(count[t][i], 1) << t << " " << i;
}

} // namespace
