#include "store_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "if_index.h"
#include "kvs.h"
#include "kvs_admin.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"
#include "pubr.h"
#include "store_names.h"
#include "supv.h"

namespace lagm_exporter {
namespace {

using lagm_tools::hex_code;
using lagm_tools::store_failure;

std::string database_name(uint32_t partition) { return lagm_tools::partition_database(partition); }

uint32_t channel_of(const lagm_kvs_info_t &rec)
{
    uint32_t channel = 0;
    if_index_decode(rec.pc_if_index, nullptr, &channel, nullptr, nullptr);
    return channel;
}

bool names_port_channel(const lagm_kvs_info_t &rec)
{
    uint8_t type = 0;
    return if_index_get_type(rec.pc_if_index, &type) == 0 && type == IF_TYPE_PORT_CHANNEL &&
           !if_index_is_sub_intf(rec.pc_if_index);
}

}  // namespace

std::vector<lagm_kvs_info_t> servable_channels(const lagm_kvs_info_t *records, uint32_t count,
                                               ProblemLog::Pass &report)
{
    // (channel, index) of each record that names a port-channel. The walk
    // goes in key order, which is channel order, so the sort is rarely
    // needed; the channel numbers are decoded once either way.
    std::vector<std::pair<uint32_t, uint32_t>> order;
    order.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (names_port_channel(records[i])) order.emplace_back(channel_of(records[i]), i);
    if (order.size() != count)
        report.report(std::to_string(count - order.size()) +
                      " entries decode to no port-channel record; not served (lagmctl verify lists them)");
    if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
    std::vector<lagm_kvs_info_t> out;
    out.reserve(order.size());
    size_t repeated = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && order[k].first == order[k - 1].first) {
            ++repeated;
            continue;
        }
        out.push_back(records[order[k].second]);
    }
    if (repeated != 0)
        report.report(std::to_string(repeated) + " records repeat the channel of another record; the first is served");
    return out;
}

bool partition_of_database(const std::string &name, uint32_t &partition)
{
    const std::optional<uint32_t> found = lagm_tools::partition_of_database(name);
    if (found) partition = *found;
    return found.has_value();
}

StoreReader::StoreReader(std::string dir, std::vector<uint32_t> partitions, ProblemLog &log)
    : dir_(std::move(dir)), configured_(std::move(partitions)), log_(log)
{
    std::sort(configured_.begin(), configured_.end());
    configured_.erase(std::unique(configured_.begin(), configured_.end()), configured_.end());
    // The databases other processes share, never a process-local store.
    if (int rc = kvs_admin_use_backend("lmdb"); rc != 0)
        setup_problem_ = "this build has no LMDB store backend (" + hex_code(static_cast<uint32_t>(rc)) + ")";
    else if ((rc = kvs_admin_use_dir(dir_.c_str())) != 0)
        setup_problem_ = "cannot use " + dir_ + " as the store directory (" + hex_code(static_cast<uint32_t>(rc)) + ")";
}

std::optional<std::vector<uint32_t>> StoreReader::partitions_in_store(int &rc)
{
    std::vector<uint32_t> found;
    rc = kvs_admin_list(
        [](const char *name, void *ctx) {
            uint32_t p = 0;
            if (partition_of_database(name, p)) static_cast<std::vector<uint32_t> *>(ctx)->push_back(p);
            return 0;
        },
        &found);
    if (rc != 0) return std::nullopt;
    std::sort(found.begin(), found.end());
    return found;
}

PartitionRead StoreReader::read_partition(uint32_t partition, StoreRead &out)
{
    PartitionRead p;
    p.partition = partition;
    // The engine's lines while this partition is read are its problems.
    ProblemLog::Pass pass(log_, "partition " + std::to_string(partition));
    // Only service type 1 lets the enumeration read another partition's
    // database; under any other it would read the own one.
    if (partition != supv_ptn_get() && supv_ptn_srv_type_get() != 1) {
        ++out.errors;
        pass.report("not readable here (the partition service type is not 1)");
        return p;
    }
    uint32_t count = 0;
    lagm_kvs_info_t *records = nullptr;
    // One enumeration is one walk, and a walk sees one state of the
    // database: the partition's series come from one state.
    const uint32_t rc = lagm_get_all_port_channels_ptn(partition, &count, &records);
    const std::unique_ptr<lagm_kvs_info_t, decltype(&free)> hold(records, &free);
    if (rc != 0) {
        ++out.errors;
        pass.report("reading " + database_name(partition) + " failed: " + store_failure(rc));
        return p;
    }
    p.up = true;
    if (records != nullptr) p.channels = servable_channels(records, count, pass);
    return p;
}

StoreRead StoreReader::read()
{
    const auto start = std::chrono::steady_clock::now();
    StoreRead out;
    std::lock_guard lock(mu_);
    ProblemLog::Pass store(log_, "store");
    if (!setup_problem_.empty()) store.report(setup_problem_);
    // A store restored or removed since the last scrape is opened again now
    // rather than within the second the store takes to notice on its own.
    if (const int rc = kvs_admin_check_store(); rc != 0)
        store.report("opening " + dir_ + " again failed: " + store_failure(static_cast<uint32_t>(rc)));
    // The exporter never makes a store; which partitions a missing,
    // unreadable or empty one has is unknown.
    std::optional<std::vector<uint32_t>> found;
    const std::string data = dir_ + "/data.mdb";
    struct stat st {};
    const bool has_file = ::stat(data.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (has_file) {
        int rc = 0;
        found = partitions_in_store(rc);
        // A store that cannot be listed is reported by the read of each
        // partition asked for, else by the listing.
        if (!found && configured_.empty()) {
            ++out.errors;
            store.report("listing the databases of " + dir_ + " failed: " + store_failure(static_cast<uint32_t>(rc)));
        }
    } else {
        ++out.errors;
        const int e = errno;
        store.report(e == EACCES || e == EPERM ? "cannot look into " + dir_ + ": " + std::strerror(e)
                                               : "no store in " + dir_ + " (no data.mdb)");
    }
    if (found && found->empty() && configured_.empty()) {
        ++out.errors;
        store.report("no port-channel database in " + dir_);
    }
    // The partitions asked for, else those of the store, else the own one;
    // each one without a database is served as not read.
    const std::vector<uint32_t> wanted = !configured_.empty()       ? configured_
                                         : found && !found->empty() ? *found
                                                                    : std::vector<uint32_t>{supv_ptn_get()};
    for (uint32_t p : wanted) {
        if (!found && !(has_file && !configured_.empty())) {
            out.partitions.push_back({p, false, {}});
        } else if (found && !std::binary_search(found->begin(), found->end(), p)) {
            if (!configured_.empty()) {
                ++out.errors;
                ProblemLog::Pass(log_, "partition " + std::to_string(p))
                    .report("no database " + database_name(p) + " in " + dir_);
            }
            out.partitions.push_back({p, false, {}});
        } else {
            out.partitions.push_back(read_partition(p, out));
        }
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace lagm_exporter
