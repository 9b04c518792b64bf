// The commands of lagmctl. Each builds its answer as JSON; the text form
// is rendered from that same answer, so both always say the same.
#ifndef LAGM_TOOLS_LAGMCTL_COMMANDS_H
#define LAGM_TOOLS_LAGMCTL_COMMANDS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lagm_kvs_records.h"

namespace lagmctl {

using json = nlohmann::ordered_json;

// The version of the description format that load takes and export writes,
// and of the --json vocabulary (docs/json.md).
inline constexpr uint32_t kFormatVersion = 1;

struct Answer {
    json model;
    std::string text;
    int status = 0;  // the exit status once the answer is printed
    // The command changed the store (a load committed): a failure to print
    // the answer says so.
    bool wrote_store = false;
};

// Where the database lives and which partition's database is read.
struct Target {
    std::string dir;     // environment directory of the store
    uint32_t partition;  // the process's own partition (LAGM_PTN_ID)
};

// Records (no database needed).
Answer cmd_schema(const std::optional<std::string> &record);
Answer cmd_encode(const std::string &record, const std::string &input);
Answer cmd_decode(const std::string &record, const std::string &input);

// Writing.
struct LoadRequest {
    std::string file;              // "-": standard input
    std::optional<uint32_t> only;  // write only this partition of the file
    bool dry_run = false;          // check and report, write nothing
};
Answer cmd_load(const Target &target, const LoadRequest &request);

// The store's port-channels as a description that load takes, which loads
// back into exactly the same entries; Failed naming the first entry that a
// description cannot express.
Answer cmd_export(const Target &target, std::optional<uint32_t> only_partition);

// Reading the own partition's database through the library's queries.
Answer cmd_show(const Target &target, const std::optional<std::string> &channel);
Answer cmd_port(const Target &target, const std::string &port);
Answer cmd_members(const Target &target, const std::string &channel, bool all);
Answer cmd_lacp(const Target &target);
Answer cmd_free(const Target &target);
Answer cmd_slot(const Target &target, uint32_t slot, bool sat);
Answer cmd_tcx(const Target &target, const std::string &channel);
Answer cmd_rbh(const Target &target, const std::string &channel, uint32_t rbh);
Answer cmd_dump(const Target &target);
// Every channel record of the own database, in channel order, as show
// lists them; Failed when the library's query fails.
std::vector<lagm_kvs_info_t> read_channels(const Target &target);
// Every database of the store checked: status 1 when anything is damaged.
Answer cmd_verify(const Target &target);

// The words bash completion offers, one a line: "channels" and "ports",
// the port-channels of the own database and the ports their records
// list; "records", the records encode, decode and schema take (reads no
// database).
Answer cmd_complete(const Target &target, const std::string &kind);
// monitor: prints each change of the partitions' port-channels as the
// store commits it, until a signal, count or timeout; its exit status.
struct MonitorRequest {
    std::vector<uint32_t> partitions;  // one or more; empty with all
    bool all = false;                  // every partition with a database, also those that appear later
    uint32_t interval_ms = 250;        // how often the commit token is looked at
    uint64_t count = 0;                // exit after this many change lines; 0: no limit
    uint64_t timeout_ms = 0;           // exit after this long; 0: no limit
    bool json = false;                 // one JSON object per line
    bool initial = false;              // the starting state's channels printed as added first
    bool stream = false;               // a partition's child of a monitor of several (no store reports)
};
// self: how to run lagmctl again (the emulator's words, if any, and the
// program), for the child of each partition.
int cmd_monitor(const Target &target, const MonitorRequest &request, const std::vector<std::string> &self);

// Throws BadInput unless target.dir holds a store environment with a
// database for the partition; the reads would otherwise answer from an
// empty store.
void require_database(const Target &target);

// The partitions whose database the store at target.dir holds with at
// least one entry, in partition order; BadInput when it holds none (or
// no store).
std::vector<uint32_t> stored_partitions(const Target &target);

}  // namespace lagmctl

#endif
