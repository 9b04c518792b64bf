/*
 * Compares data.mdb with what its own meta page and tree records claim, so that a cut or damaged
 * file ends in a recorded failure. The environment check covers the file's length, the tree of
 * database names and the tree of free pages; a named database's tree is checked separately, from
 * its record in the main database. Both bound page numbers by what the file really holds.
 */
#include "kvs_lmdb_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kvs.h"
#include "kvs_lmdb_file.h"

namespace lagm::kvs::lmdb {
namespace {

// The length of data.mdb and the pages its newest meta page says it holds.
struct FileExtent {
    uint64_t bytes;
    uint64_t pages; // the meta page's last page number + 1
    size_t page_size;
};

// A failed fstat gives 0 bytes, which leaves check_database a bound of 0 pages.
FileExtent extent(const LmdbEnv &env)
{
    MDB_envinfo info{};
    mdb_env_info(env.env, &info);
    struct stat st {};
    const uint64_t bytes = ::fstat(env.fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    return FileExtent{bytes, uint64_t(info.me_last_pgno) + 1, env.page_size};
}

} // namespace

int check_environment(MDB_env *env, MDB_txn *txn, const std::string &dir, int fd, size_t page_size)
{
    MDB_envinfo info{};
    mdb_env_info(env, &info);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failure(KVS_ERR_BACKEND, "%s/data.mdb: %s", dir.c_str(), std::strerror(errno));
    // Page numbers start at 0: last page 9 with 4096-byte pages needs 40960 bytes, so a file of
    // 36864 is refused.
    const uint64_t need = (uint64_t(info.me_last_pgno) + 1) * page_size;
    if (uint64_t(st.st_size) < need)
        return failure(KVS_ERR_BACKEND,
                       "%s/data.mdb is damaged: it is %llu bytes long, its meta page says %llu (the file was cut "
                       "short)",
                       dir.c_str(), static_cast<unsigned long long>(st.st_size),
                       static_cast<unsigned long long>(need));
    lmdb_file::Meta meta;
    std::string why;
    // The meta page is looked up by the id of txn's snapshot. Failing to read it returns
    // kCheckAgain, which keeps this case apart from proven damage.
    if (!lmdb_file::read_meta(fd, page_size, mdb_txn_id(txn), meta, why)) {
        failure(KVS_ERR_BACKEND, "%s/data.mdb could not be checked: %s", dir.c_str(), why.c_str());
        return kCheckAgain;
    }
    const uint64_t pages = std::min<uint64_t>(meta.last_page + 1, uint64_t(st.st_size) / page_size);
    why = lmdb_file::check_tree(fd, page_size, pages, meta.main, lmdb_file::Content::names);
    // Runs only if the names' tree passed, so the first fault found is the one reported.
    if (why.empty()) why = lmdb_file::check_tree(fd, page_size, pages, meta.free_pages, lmdb_file::Content::free_pages);
    if (why.empty()) return 0;
    return failure(KVS_ERR_BACKEND, "%s/data.mdb is damaged: %s", dir.c_str(), why.c_str());
}

int check_database(const LmdbEnv &env, MDB_txn *txn, std::string_view db)
{
    MDB_val k = val_of(db), v{};
    const int rc = mdb_get(txn, env.main_dbi, &k, &v);
    // A name whose length LMDB refuses as a key cannot be stored, so it counts as absent.
    if (rc == MDB_NOTFOUND || rc == MDB_BAD_VALSIZE) return KVS_ERR_NO_ENTRY;
    if (rc != 0) return env.code(rc, "mdb_get", db);
    lmdb_file::Tree tree;
    // Stands as the cause when parse_tree rejects the record; otherwise check_tree's result
    // replaces it.
    std::string why = "its record in the main database is not a database's";
    if (lmdb_file::parse_tree(view_of(v), tree)) {
        const FileExtent e = extent(env);
        why = lmdb_file::check_tree(env.fd, env.page_size, std::min(e.pages, e.bytes / env.page_size), tree,
                                    lmdb_file::Content::entries);
        if (why.empty()) return 0;
    }
    return failure(KVS_ERR_BACKEND, "database %.*s in %s is damaged: %s", int(db.size()), db.data(), env.dir.c_str(),
                   why.c_str());
}

// Reports the sizes alone, never the entry's bytes.
int damaged(const LmdbEnv &env, std::string_view db, const MDB_val &k, const MDB_val &v)
{
    return failure(KVS_ERR_BACKEND, "database %.*s in %s is damaged: an entry of a %zu-byte key and a %zu-byte value",
                   int(db.size()), db.data(), env.dir.c_str(), k.mv_size, v.mv_size);
}

} // namespace lagm::kvs::lmdb
