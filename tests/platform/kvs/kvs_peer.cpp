// Another process on the same LMDB environment, for the multi-process store
// tests. The environment comes from LAGM_KVS_DIR and the other LAGM_KVS_*
// settings, as in any store client.
//
//   kvs_peer walk-check DB MILLIS   walks DB again and again for MILLIS ms,
//                                   and between the walks reads keys in
//                                   read scopes; prints "walks=N
//                                   generations=G bad=B", exits 0 when
//                                   every walk saw one whole generation and
//                                   every scope's reads one generation
//   kvs_peer reload DB GEN COUNT [VALUE_SIZE]
//                                   loads generations GEN, GEN+1, ... (COUNT
//                                   of them, 0: until killed) with values of
//                                   VALUE_SIZE bytes; prints "loading"
//                                   before the first
//   kvs_peer open                   opens the store; prints the result code
//   kvs_peer half-write DB GEN      in a raw LMDB write transaction, empties
//                                   DB and writes half of generation GEN,
//                                   prints "mid" and waits to be killed
//   kvs_peer hold-read              opens a raw LMDB read transaction, prints
//                                   "held" and waits to be killed
//   kvs_peer scope-read DB...       in one read scope, reads key 0 of each DB
//                                   in turn; prints each read's code
#include <lmdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kvs_admin.h"
#include "kvs_backend.h"
#include "kvs_generation.h"

namespace {

using Clock = std::chrono::steady_clock;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

[[noreturn]] void wait_to_be_killed()
{
    for (int i = 0; i < 600; ++i) ::usleep(100 * 1000);
    std::_Exit(3);
}

// The keyed reads of one query: in a read scope, the first entry, one
// more inside its generation and the first past it. The generation all
// three agree on, or -1 (a read that failed or saw another generation).
int64_t scoped_generation(const char *db, uint32_t pick)
{
    auto read = [&](uint32_t i, int *err) {
        const kvs_gen::Bytes key = kvs_gen::key_of(i);
        kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
        const kvs_datum_t *v = kvs_read(db, &k, err);
        return *err == 0 && v->len >= 8 ? int64_t(kvs_gen::load_be<uint32_t>(static_cast<const uint8_t *>(v->data)))
                                        : int64_t(-1);
    };
    kvs_read_scope_begin();
    int err = 0;
    const int64_t gen = read(0, &err);
    const uint32_t count = gen < 0 ? 0 : kvs_gen::entry_count(uint32_t(gen));
    const bool same = gen >= 0 && read(pick % count, &err) == gen;
    read(count, &err);
    const bool past = err == KVS_ERR_NO_ENTRY;
    kvs_read_scope_end();
    return same && past ? gen : -1;
}

int walk_check(const char *db, long millis)
{
    const auto until = Clock::now() + std::chrono::milliseconds(millis);
    long walks = 0, bad = 0;
    std::set<int64_t> seen;
    while (Clock::now() < until) {
        kvs_gen::Walked w = kvs_gen::walk(db);
        ++walks;
        const int64_t gen = kvs_gen::generation_of(w.entries);
        if (w.end != KVS_ERR_NO_MORE || gen < 0) {
            ++bad;
            std::fprintf(stderr, "walk %ld: end 0x%x, %zu entries, not one generation (%s)\n", walks,
                         unsigned(w.end), w.entries.size(), kvs_last_error());
        }
        seen.insert(gen);
        for (uint32_t q = 0; q < 8; ++q)
            if (scoped_generation(db, uint32_t(walks) * 7 + q) < 0) {
                ++bad;
                std::fprintf(stderr, "scope after walk %ld: not one generation (%s)\n", walks, kvs_last_error());
            }
    }
    std::printf("walks=%ld generations=%zu bad=%ld\n", walks, seen.size(), bad);
    return bad == 0 && walks > 0 ? 0 : 1;
}

int reload(const char *db, uint32_t gen, uint32_t count, size_t value_size)
{
    say("loading");
    for (uint32_t n = 0; count == 0 || n < count; ++n) {
        if (int rc = kvs_gen::load(db, gen + n, value_size)) {
            std::fprintf(stderr, "load of generation %u: 0x%x\n", gen + n, unsigned(rc));
            return 1;
        }
    }
    return 0;
}

// A raw environment handle on the store's environment.
MDB_env *open_raw()
{
    lagm::kvs::LmdbSettings s;
    MDB_env *env = nullptr;
    if (lagm::kvs::lmdb_settings_from_env(s) != 0 || mdb_env_create(&env) != 0) return nullptr;
    if (mdb_env_set_mapsize(env, size_t(lagm::kvs::lmdb_map_start(s))) != 0 ||
        mdb_env_set_maxdbs(env, s.max_dbs) != 0 || mdb_env_set_maxreaders(env, s.max_readers) != 0 ||
        mdb_env_open(env, s.dir.c_str(), MDB_NOTLS, 0664) != 0) {
        mdb_env_close(env);
        return nullptr;
    }
    return env;
}

int half_write(const char *db, uint32_t gen)
{
    MDB_env *env = open_raw();
    MDB_txn *txn = nullptr;
    MDB_dbi dbi = 0;
    if (env == nullptr || mdb_txn_begin(env, nullptr, 0, &txn) != 0 ||
        mdb_dbi_open(txn, db, MDB_CREATE, &dbi) != 0 || mdb_drop(txn, dbi, 0) != 0)
        return 1;
    for (uint32_t i = 0; i < kvs_gen::entry_count(gen) / 2; ++i) {
        kvs_gen::Bytes k = kvs_gen::key_of(i), v = kvs_gen::value_of(gen, i);
        MDB_val mk{k.size(), k.data()}, mv{v.size(), v.data()};
        if (mdb_put(txn, dbi, &mk, &mv, 0) != 0) return 1;
    }
    say("mid");
    wait_to_be_killed();
}

int hold_read()
{
    MDB_env *env = open_raw();
    MDB_txn *txn = nullptr;
    if (env == nullptr || mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0) return 1;
    say("held");
    wait_to_be_killed();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "walk-check" && argc == 4) return walk_check(argv[2], std::atol(argv[3]));
    if (mode == "reload" && (argc == 5 || argc == 6))
        return reload(argv[2], uint32_t(std::atol(argv[3])), uint32_t(std::atol(argv[4])),
                      argc == 6 ? size_t(std::atol(argv[5])) : 200);
    if (mode == "open" && argc == 2) {
        const int rc = kvs_iterator_init("kvs_peer", 1);
        std::printf("0x%x\n", unsigned(rc));
        return rc == 0 ? 0 : 1;
    }
    if (mode == "half-write" && argc == 4) return half_write(argv[2], uint32_t(std::atol(argv[3])));
    if (mode == "hold-read" && argc == 2) return hold_read();
    if (mode == "scope-read" && argc >= 3) {
        const kvs_gen::Bytes key = kvs_gen::key_of(0);
        kvs_datum_t k{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
        kvs_read_scope_begin();
        for (int i = 2; i < argc; ++i) {
            int err = 0;
            kvs_read(argv[i], &k, &err);
            std::printf("%s0x%x", i > 2 ? " " : "", unsigned(err));
        }
        kvs_read_scope_end();
        std::printf("\n");
        return 0;
    }
    std::fprintf(stderr, "usage: kvs_peer walk-check|reload|open|half-write|hold-read|scope-read ...\n");
    return 2;
}
