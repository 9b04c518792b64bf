// The entries of a port-channel database as dump shows them and verify
// checks them: each key and value decoded by the decoder of its kind.
#ifndef LAGM_TOOLS_LAGMCTL_ENTRIES_H
#define LAGM_TOOLS_LAGMCTL_ENTRIES_H

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "lagm_kvs_records.h"

namespace lagmctl {

struct DecodedEntry {
    json model;          // dump's entry
    std::string text;    // dump's line
    std::string damage;  // empty when the entry reads as its kind's format
};

DecodedEntry decode_entry(const Bytes &key, const Bytes &value);

// A v2 payload decoded by the library's codec: its pc_data records, each
// with its port_data records and its offset in the unpacked form.
struct V2Record {
    std::vector<lagm_kvs_info_port_data_t> ports;
    size_t at;
    lagm_kvs_info_pc_data_t pc;  // last: its type ends in a flexible array
};
struct V2Payload {
    uint32_t rc = 0;     // the codec's status; nothing else is set unless 0
    uint32_t count = 0;  // the records the payload says it holds
    Bytes unpacked;
    std::vector<V2Record> records;  // those of them that lie inside unpacked
};
V2Payload read_v2_payload(std::span<const uint8_t> value);

// The names of every database of the store at target.dir; BadInput when
// it holds no store.
std::vector<std::string> list_databases(const Target &target);

// Walks database name, calling each per entry; the code that ended the
// walk (KVS_ERR_NO_MORE after the last entry, also of an empty database).
int walk_database(const char *name, const std::function<void(const Bytes &, const Bytes &)> &each);

}  // namespace lagmctl

#endif
