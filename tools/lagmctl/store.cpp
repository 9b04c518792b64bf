#include "store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common.h"
#include "kvs_admin.h"
#include "pubr.h"
#include "store_names.h"
#include "supv.h"

namespace lagmctl {

Target store_target(const std::optional<std::string> &dir)
{
    const char *env = std::getenv("LAGM_KVS_DIR");
    const std::string path = dir ? *dir : env != nullptr && *env != '\0' ? std::string(env) : kDefaultStoreDir;
    if (path.empty()) throw BadInput("--db: empty directory name");
    // The tool works on the databases other processes share, never on a
    // process-local store, whatever the environment asks for.
    int rc = kvs_admin_use_backend("lmdb");
    if (rc != 0) throw Failed("this build has no LMDB store backend (" + store_code(static_cast<uint32_t>(rc)) + ")");
    rc = kvs_admin_use_dir(path.c_str());
    if (rc != 0)
        throw Failed("cannot use " + path + " as the store directory (" + hex_code(static_cast<uint32_t>(rc)) + ")");
    return Target{path, supv_ptn_get()};
}

void require_store(const Target &target)
{
    const std::string data = target.dir + "/data.mdb";
    struct stat st {};
    if (::stat(data.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;
    // Only a path that does not lead to a file is no database; a directory
    // this process may not look into is a permission problem.
    const int e = errno;
    if (e == EACCES || e == EPERM)
        throw Failed("cannot look into " + target.dir + ": " + std::strerror(e) +
                     " (a reader needs search access to it, read access to data.mdb and write access to lock.mdb)");
    throw BadInput("no database in " + target.dir + " (lagmctl load FILE writes one)");
}

void require_store_dir(const Target &target)
{
    namespace fs = std::filesystem;
    // The nearest part of the path that exists must be a directory.
    fs::path p = fs::absolute(target.dir);
    std::error_code ec;
    while (!fs::exists(fs::symlink_status(p, ec)) && p.has_relative_path()) p = p.parent_path();
    if (fs::exists(p, ec) && !fs::is_directory(p, ec))
        throw BadInput(target.dir + " cannot hold a store: " + p.string() + " is not a directory");
}

std::string store_code(uint32_t rc) { return lagm_tools::store_failure(rc); }

std::string database_name(uint32_t ptn)
{
    std::string name = lagm_tools::partition_database(ptn);
    if (name.empty()) throw Failed("partition " + std::to_string(ptn) + " has no database name");
    return name;
}

void replace_databases(const std::vector<DatabaseContent> &databases)
{
    const uint32_t rc = lagm::writer::replace_databases(databases);
    if (rc != 0) throw Failed("writing the databases failed (" + store_code(rc) + "); nothing was written");
}

}  // namespace lagmctl
