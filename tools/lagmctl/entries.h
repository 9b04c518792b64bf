// The entries of a port-channel database as dump shows them and verify
// checks them: each key and value decoded by the decoder of its kind.
#ifndef LAGM_TOOLS_LAGMCTL_ENTRIES_H
#define LAGM_TOOLS_LAGMCTL_ENTRIES_H

#include <functional>
#include <string>

#include "commands.h"
#include "common.h"

namespace lagmctl {

struct DecodedEntry {
    json model;          // dump's entry
    std::string text;    // dump's line
    std::string damage;  // empty when the entry reads as its kind's format
};

DecodedEntry decode_entry(const Bytes &key, const Bytes &value);

// Walks database name, calling each per entry; the code that ended the
// walk (KVS_ERR_NO_MORE after the last entry, also of an empty database).
int walk_database(const char *name, const std::function<void(const Bytes &, const Bytes &)> &each);

}  // namespace lagmctl

#endif
