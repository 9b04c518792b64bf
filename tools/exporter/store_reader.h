// Reading the port-channel databases for a scrape: which partitions the
// store holds, and each partition's channel records from one state of its
// database.
//
// The library is not thread-safe across queries (an enumeration of another
// partition points the process-wide database name at that partition for
// its length), so every library and store call of the process is made
// under one lock, held for the whole read of a scrape.
#ifndef LAGM_TOOLS_EXPORTER_STORE_READER_H
#define LAGM_TOOLS_EXPORTER_STORE_READER_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lagm_kvs_records.h"
#include "problem_log.h"

namespace lagm_exporter {

struct PartitionRead {
    uint32_t partition = 0;
    bool up = false;  // the database could be read in this scrape
    // Its port-channel records in channel order, one per channel.
    std::vector<lagm_kvs_info_t> channels;
};

struct StoreRead {
    std::vector<PartitionRead> partitions;  // in partition order
    uint32_t errors = 0;                    // partitions or listings that could not be read
    double seconds = 0;                     // time the read took
};

class StoreReader {
public:
    // dir: the LMDB store directory; partitions: those to read, empty for
    // every partition the store holds. Points the store at dir; must run
    // before any other store call of the process. Problems go to log, in
    // the scopes "store" and "partition N".
    StoreReader(std::string dir, std::vector<uint32_t> partitions, ProblemLog &log);

    // One scrape's read.
    StoreRead read();

private:
    // The partitions whose databases the store holds, in order; none, with
    // the store's code in rc, when it cannot be listed.
    std::optional<std::vector<uint32_t>> partitions_in_store(int &rc);
    PartitionRead read_partition(uint32_t partition, StoreRead &out);

    std::mutex mu_;  // every library and store call
    std::string dir_;
    std::vector<uint32_t> configured_;
    ProblemLog &log_;
    std::string setup_problem_;  // the store could not be pointed at dir
};

// The records of an enumeration that are served: those that name a
// port-channel, in channel order, the first of each channel. (An entry
// that does not decode is listed by the enumeration with the record's
// defaults, which name no port-channel.) What is left out is reported.
std::vector<lagm_kvs_info_t> servable_channels(const lagm_kvs_info_t *records, uint32_t count,
                                               ProblemLog::Pass &report);

// The partition whose database is named name ("lagm_kvs_ptn3" -> 3), as
// the publisher client names them; false for any other name.
bool partition_of_database(const std::string &name, uint32_t &partition);

}  // namespace lagm_exporter

#endif
