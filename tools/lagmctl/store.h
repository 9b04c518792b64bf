// The store lagmctl works on: the persistent (LMDB) backend in one
// environment directory, and whole-database writes in one transaction.
#ifndef LAGM_TOOLS_LAGMCTL_STORE_H
#define LAGM_TOOLS_LAGMCTL_STORE_H

#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "lagm_writer.h"

namespace lagmctl {

// Where the store keeps its environment when LAGM_KVS_DIR is not set.
inline constexpr char kDefaultStoreDir[] = "/var/lib/lagm_kvs";

// The directory (dir, else $LAGM_KVS_DIR, else the default) and the
// library's own partition. Points the store at the directory with the LMDB
// backend; must run before the first store call of the process.
Target store_target(const std::optional<std::string> &dir);

// BadInput unless target.dir holds a store environment. Runs before any
// store call, which would create an empty one.
void require_store(const Target &target);

// BadInput unless target.dir is a directory or can be made one: a path
// through a file can hold no store. Checks only; creates nothing.
void require_store_dir(const Target &target);

// A store code for a failure message: the code, and when the store
// recorded one for it, the cause ("0x411a0003: mdb_get of ...").
std::string store_code(uint32_t rc);

// The name of partition ptn's database ("lagm_kvs_ptn0").
std::string database_name(uint32_t ptn);

// Replaces the whole content of each named database by its entries, all
// databases in one transaction: everything lands or nothing does.
using DatabaseContent = lagm::writer::Database;
void replace_databases(const std::vector<DatabaseContent> &databases);

}  // namespace lagmctl

#endif
