// The library in a fresh client process on a store lagmctl loaded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lagmctl_run.h"
#include "emulation.h"

extern char **environ;

namespace lagmctl_test {
namespace {

// lagm_probe with args on the store in dir with env; its standard output.
std::string probe(const std::vector<std::string> &args, const std::string &dir, const std::vector<std::string> &env)
{
    std::vector<std::string> argv{LAGM_PROBE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LAGM_", 5) != 0) env_s.emplace_back(*e);
    env_s.push_back("LAGM_KVS_BACKEND=lmdb");
    env_s.push_back("LAGM_KVS_DIR=" + dir);
    env_s.insert(env_s.end(), env.begin(), env.end());
    const std::string out = fresh_dir("probe") + "/out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = lagm_test::spawn(&pid, argv, &actions, env_s);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "cannot run lagm_probe";
    int status = 0;
    ::waitpid(pid, &status, 0);
    return read_file(out);
}

// Partition service type 1: a record request reads the partition its
// record names. In a fresh process the request's read scope first reads
// the own database's marker, then the other partition's database, whose
// handle the process opens only then.
TEST(Client, ARecordOfAnotherPartitionReadsOnTheFirstRequest)
{
    for (const char *channel : {"5", "4095"}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(probe({"pc-info", channel, "1"}, example_db(), {"LAGM_PTN_ID=0", "LAGM_PTN_SRV_TYPE=1"}), "0x0\n");
    }
    EXPECT_EQ(probe({"pc-info", "10", "0"}, example_db(), {"LAGM_PTN_ID=0", "LAGM_PTN_SRV_TYPE=1"}), "0x0\n");
}

}  // namespace
}  // namespace lagmctl_test
