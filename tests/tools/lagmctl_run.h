// Running lagmctl from the tests: a child process with its standard input,
// output and error in files, and the database the example describes.
#ifndef LAGM_TESTS_TOOLS_LAGMCTL_RUN_H
#define LAGM_TESTS_TOOLS_LAGMCTL_RUN_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lagmctl_test {

struct Result {
    int status;  // exit status; 128 + signal for a child killed by one
    std::string out;
    std::string err;
};

// Runs lagmctl with args, input on its standard input. The child gets this
// process's environment without LAGM_KVS_DIR and LAGM_PTN_ID, plus env
// ("NAME=value" entries, which replace inherited ones of the same name).
Result lagmctl(const std::vector<std::string> &args, const std::string &input = "",
               const std::vector<std::string> &env = {});

// Runs lagmctl as lagmctl() does, its standard output on the file or
// device out_path (/dev/full, say); Result.out stays empty.
Result lagmctl_into(const std::string &out_path, const std::vector<std::string> &args);

// Runs the program bin as lagmctl() runs lagmctl, but natively: a host
// program beside a cross build's (not through the emulator; without
// LAGM_EMULATOR, which would send its own re-execution there).
Result run_host(const std::string &bin, const std::vector<std::string> &args, const std::vector<std::string> &env = {});

// Runs the target program bin as lagmctl() runs lagmctl, without input:
// through the emulator in a cross build.
Result run_target(const std::string &bin, const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {});

// Starts lagmctl without waiting for it (standard streams to /dev/null);
// its pid.
int start_lagmctl(const std::vector<std::string> &args);
// Starts lagmctl with its standard input and error on the descriptors
// given (standard output to /dev/null); its pid.
int start_lagmctl_on(const std::vector<std::string> &args, int in_fd, int err_fd);
// Starts lagmctl with its standard output and error on the descriptors
// given (standard input /dev/null); its pid.
int start_lagmctl_into(const std::vector<std::string> &args, int out_fd, int err_fd);
// Waits for a child started so; its status as in Result.
int wait_lagmctl(int pid);

// Starts the target program bin (lagmctl, lagm_probe, lagm-exporter) with
// the standard descriptors whose bits are set in closed (1: 0, 2: 1, 4: 2)
// closed and the others on /dev/null, as a daemon starts; its pid, for
// wait_lagmctl. The environment is lagmctl()'s.
int start_closed(const std::string &bin, const std::vector<std::string> &args, unsigned closed,
                 const std::vector<std::string> &env = {});

// A directory of the test process, removed at exit.
const std::string &scratch_dir();
// A new empty directory under scratch_dir().
std::string fresh_dir(const std::string &name);

// Store directories with examples/switch.json / tests/tools/layouts.json
// loaded, each made once per process.
const std::string &example_db();
const std::string &layouts_db();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

// Whether bytes (a store file's, too large to print) are the bytes they
// were; else both sizes and the offset of the first byte that differs.
::testing::AssertionResult same_bytes(const std::string &now, const std::string &before);

// Paths in the source tree.
std::string source_path(const std::string &relative);

// show --json and dump of partition ptn of the store in db; a failure of
// either is a test failure.
nlohmann::ordered_json show_json(const std::string &db, const std::string &ptn);
std::string dump_of(const std::string &db, const std::string &ptn);

// The lines of text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace lagmctl_test

#endif
