// Stores of two machines: the host's lagmctl (a native build's) and this
// cross build's, run under the emulator, each load a store from the
// example. Each reads its own store, both give the same answers, and each
// refuses the other's data file with the store's cause (LMDB files keep
// the word size and byte order of the machine that wrote them), without
// a crash and without changing the files.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <map>
#include <string>

#include "lagmctl_run.h"

namespace lagmctl_test {
namespace {

namespace fs = std::filesystem;

std::string this_machine()
{
    return std::to_string(8 * sizeof(size_t)) + "-bit " +
           (std::endian::native == std::endian::big ? "big" : "little") + "-endian";
}

// The files of a store directory and their contents.
std::map<std::string, std::string> files_of(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = read_file(e.path().string());
    return files;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(Foreign, EachMachineRefusesTheOthersStoreWithItsCause)
{
    ASSERT_TRUE(fs::exists(LAGM_HOST_LAGMCTL))
        << LAGM_HOST_LAGMCTL << " is missing: build it first (cmake --build --preset host --target lagmctl)";
    const std::string example = source_path("examples/switch.json");
    const std::string host_db = fresh_dir("host") + "/db", target_db = fresh_dir("target") + "/db";
    Result r = run_host(LAGM_HOST_LAGMCTL, {"load", "--db", host_db, example});
    ASSERT_EQ(r.status, 0) << r.err;
    r = lagmctl({"load", "--db", target_db, example});
    ASSERT_EQ(r.status, 0) << r.err;

    // Each reads its own, with the same answers.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"show"}, {"--partition", "1", "show"},
                                                 {"show", "port-channel10", "--json"}, {"verify"}}) {
        SCOPED_TRACE(args.front() + " " + args.back());
        std::vector<std::string> host_args = args, target_args = args;
        host_args.insert(host_args.end(), {"--db", host_db});
        target_args.insert(target_args.end(), {"--db", target_db});
        const Result host = run_host(LAGM_HOST_LAGMCTL, host_args), target = lagmctl(target_args);
        EXPECT_EQ(host.status, 0) << host.err;
        EXPECT_EQ(target.status, 0) << target.err;
        EXPECT_EQ(replaced(host.out, host_db, "$DB"), replaced(target.out, target_db, "$DB"));
    }

    // Each refuses the other's.
    const auto host_files = files_of(host_db), target_files = files_of(target_db);
    std::string host_machine;
    // A load reads the store it replaces before it writes, and fails there.
    for (const char *command : {"show", "dump", "verify", "load"}) {
        SCOPED_TRACE(command);
        auto args = [&](const std::string &db) {
            std::vector<std::string> a{command, "--db", db};
            if (std::string(command) == "load") a.push_back(example);
            return a;
        };
        const Result on_target = lagmctl(args(host_db));
        EXPECT_EQ(on_target.status, 1);
        const std::string cause = host_db + "/data.mdb cannot be opened here: it was written on a ";
        const size_t at = on_target.err.find(cause);
        ASSERT_NE(at, std::string::npos) << on_target.err;
        EXPECT_NE(on_target.err.find("0x411a0003: "), std::string::npos) << on_target.err;
        const size_t machine = at + cause.size(), end = on_target.err.find(" machine and this one is ", machine);
        ASSERT_NE(end, std::string::npos) << on_target.err;
        host_machine = on_target.err.substr(machine, end - machine);
        EXPECT_NE(host_machine, this_machine());
        EXPECT_NE(on_target.err.find("this one is " + this_machine()), std::string::npos) << on_target.err;

        const Result on_host = run_host(LAGM_HOST_LAGMCTL, args(target_db));
        EXPECT_EQ(on_host.status, 1);
        EXPECT_NE(on_host.err.find(target_db + "/data.mdb cannot be opened here: it was written on a " +
                                   this_machine() + " machine and this one is " + host_machine),
                  std::string::npos)
            << on_host.err;
    }
    EXPECT_EQ(files_of(host_db), host_files) << "the host's store is as it was";
    EXPECT_EQ(files_of(target_db), target_files) << "this machine's store is as it was";
}

}  // namespace
}  // namespace lagmctl_test
