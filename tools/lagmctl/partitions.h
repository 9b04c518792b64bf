// Which partition a lagmctl process reads, and reading several in one
// command. The library learns its own partition when it is loaded, so a
// process reads one partition only: another partition needs lagmctl run
// again with LAGM_PTN_ID set, and a list of partitions one such run per
// partition, whose answers are put together.
#ifndef LAGM_TOOLS_LAGMCTL_PARTITIONS_H
#define LAGM_TOOLS_LAGMCTL_PARTITIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

namespace lagmctl {

// The partitions of a --partition list ("0,1", in the order given);
// BadInput, naming the list, for an empty item, an item that is not a
// number, or a partition given twice.
std::vector<uint32_t> partition_list(const std::string &text);

// This program run again, as an execv() takes it: the file to run and its
// argument vector (args[0] stays this program's name). When LAGM_EMULATOR
// names an emulator command (words separated by spaces: a cross build's
// tests run lagmctl under qemu-user, with no binfmt_misc handler assumed),
// the program runs through it, and file is found on PATH.
struct SelfCommand {
    std::string file;
    std::vector<std::string> args;
    bool search_path = false;
};
SelfCommand self_command(const std::vector<std::string> &args);

// Runs the command line args (argv[0] first) once per partition, each run
// with LAGM_PTN_ID and --partition set to its partition (the options that
// chose the partitions removed), standard input and error its own, and
// puts the answers together in partition order: the text answers one
// after another, separated by an empty line; with as_json, the answer
// {"partitions": [...]} of each run's answer without its
// format_version. A run that fails has said why on standard error:
// RunFailed with its exit status.
Answer answer_per_partition(const std::vector<uint32_t> &partitions, const std::vector<std::string> &args,
                            bool as_json);

// A run of answer_per_partition failed with status, its reason already on
// standard error.
struct RunFailed {
    int status;
};

}  // namespace lagmctl

#endif
