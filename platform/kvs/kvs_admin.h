/*
 * Write side, backend choice, fault injection and counters of the store.
 * For writers, tools and tests only; the library never calls these.
 *
 * Backends (docs/store.md has the details): "lmdb" keeps every database
 * as a named LMDB database in one environment directory shared by all
 * processes; "memory" keeps an ordered map per database name inside the
 * process. Both order keys as unsigned bytes, so the walk order is the byte
 * order of the keys. The backend is chosen on the first store call of the
 * process: kvs_admin_use_backend if it was called, else LAGM_KVS_BACKEND,
 * else "lmdb" (on a build without LMDB: "memory").
 */
#ifndef LAGM_PLATFORM_KVS_ADMIN_H
#define LAGM_PLATFORM_KVS_ADMIN_H

#include <stdint.h>

#include "kvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each of these is a transaction of its own. */
/* Writes (replaces) one entry. Returns 0 or a KVS_ERR_* code. */
int kvs_admin_put(const char *name, const void *key, uint32_t key_len,
                  const void *value, uint32_t value_len);
/* Removes one entry; KVS_ERR_NO_ENTRY when it is absent. */
int kvs_admin_erase(const char *name, const void *key, uint32_t key_len);
/* Removes every entry of one database / of every database, and forgets
 * the walks of the database(s) cleared. */
int kvs_admin_clear(const char *name);
int kvs_admin_clear_all(void);

/* Calls each(name, ctx) for every database of the store, in byte order of
 * the names: on LMDB every named database of the environment (emptied ones
 * too), on the memory backend every database that holds entries. Stops at
 * the first non-zero result of each and returns it; else 0, or the store's
 * code. */
int kvs_admin_list(int (*each)(const char *name, void *ctx), void *ctx);

/* ---- backend choice ------------------------------------------------------ */
/* Picks the backend ("memory" or "lmdb") / the LMDB environment directory
 * (over LAGM_KVS_DIR) before the first store call. 0 on success, also when
 * that choice is already in effect; KVS_ERR_IN_USE once another backend or
 * directory is in use; KVS_ERR_NO_BACKEND for an unknown name or "lmdb" on
 * a build without it; KVS_ERR_INVALID_ARG for a null or empty argument. */
int kvs_admin_use_backend(const char *name);
int kvs_admin_use_dir(const char *dir);
/* The backend in use, or the one the first store call will open: "memory",
 * "lmdb", or "none" when the choice names no available backend. */
const char *kvs_admin_backend_name(void);

/* Opens each of the standard descriptors 0, 1 and 2 that the process has
 * closed on /dev/null, so that no file the store opens lands on one (and
 * whatever the process prints then goes into it). The LMDB backend does it
 * before it opens its files; tools call it at their start. 0, or the errno
 * of the failed open of /dev/null. */
int kvs_admin_fill_standard_fds(void);

/* Looks now whether the LMDB store's data file is still the one in use (a
 * restore may have put another in its place, or removed it) and, when it
 * is not, opens the store at its directory again; every store call does
 * the same on its own at most once a second. 0, or the failure of opening
 * it again. Inside a read scope it does nothing. */
int kvs_admin_check_store(void);

/* ---- committed state (tools) ------------------------------------------- */
/* A token of the store's committed state, cheap enough to ask a few times
 * a second, for a tool that watches the store for changes (lagmctl
 * monitor): read the token, read what it watches, read the token again;
 * equal tokens mean both reads saw one committed state and it has not
 * changed since. Every commit that lands changes it (kvs_admin_put and
 * the others each commit), and so does every opening of the store (a
 * replaced store opened again, kvs_admin_check_store); a new token may
 * come without a change of content. Compare tokens for equality only.
 *   opening: counts the backends this process has had in use;
 *   commit:  on LMDB the id of the newest committed transaction, the one
 *            a read begun now sees (taken from a read-only transaction:
 *            nothing is written to data.mdb); on the memory backend the
 *            count of writes applied.
 * Opens the store for reading if it is not open yet; within a read scope
 * it is the scope's state. 0; KVS_ERR_NO_DB where a reader finds no store
 * at the directory (no data.mdb: reads find no databases); the store's
 * failure otherwise (KVS_ERR_BACKEND for a damaged or empty data file,
 * with its cause in kvs_last_error); KVS_ERR_INVALID_ARG for a null out.
 * On a failure *out is zeroed. */
typedef struct kvs_admin_commit_token {
    uint64_t opening;
    uint64_t commit;
} kvs_admin_commit_token_t;
int kvs_admin_commit_token(kvs_admin_commit_token_t *out);

/* ---- transactions ---------------------------------------------------------- */
/* Writes staged in a transaction land together on commit, or not at all:
 * readers (in any process) see the state before or after it, never a part.
 * Within a transaction, an erase of an absent key and a clear of an absent
 * database are no error. A staging call that fails (bad argument, no
 * memory) returns its code and spoils the transaction: its commit then
 * writes nothing and returns that first code. Commit and abort release the
 * transaction, whatever the result. */
typedef struct kvs_admin_txn kvs_admin_txn_t;
/* Null when there is no memory for it. */
kvs_admin_txn_t *kvs_admin_txn_begin(void);
int kvs_admin_txn_put(kvs_admin_txn_t *txn, const char *name, const void *key, uint32_t key_len,
                      const void *value, uint32_t value_len);
int kvs_admin_txn_erase(kvs_admin_txn_t *txn, const char *name, const void *key,
                        uint32_t key_len);
int kvs_admin_txn_clear(kvs_admin_txn_t *txn, const char *name);
/* 0 when every write landed; KVS_ERR_INVALID_ARG for a null transaction. */
int kvs_admin_txn_commit(kvs_admin_txn_t *txn);
void kvs_admin_txn_abort(kvs_admin_txn_t *txn);

/* ---- fault injection (tests) ------------------------------------------ */
/* Faults stay in place until kvs_fault_reset. A code of 0 clears one.
 * Faults apply whether or not the key or database exists, and whatever the
 * backend. */

/* kvs_read of this key in this database returns code (and null). */
void kvs_fault_read(const char *name, const void *key, uint32_t key_len, int code);
/* kvs_read of this key succeeds but returns a null datum pointer
 * (null_datum 1) or a datum whose data pointer is null (null_datum 0). */
void kvs_fault_read_null(const char *name, const void *key, uint32_t key_len,
                         int null_datum);
/* kvs_iterator_init on this database returns code. */
void kvs_fault_iterator_init(const char *name, int code);
/* Walk step n returns code and leaves the walk where it was. Steps are
 * counted from the walk's start (kvs_iterator_init or kvs_getkey): 0 =
 * kvs_getkey, 1 = first kvs_getnext, ... */
void kvs_fault_walk_step(const char *name, uint32_t step, int code);
/* Walk step n hands back a null value datum pointer (null_datum 1) or a
 * value datum whose data pointer is null (null_datum 0). */
void kvs_fault_walk_null(const char *name, uint32_t step, int null_datum);
void kvs_fault_reset(void);

/* ---- counters (tests) -------------------------------------------------- */
typedef struct kvs_stats {
    uint64_t reads;      /* kvs_read calls */
    uint64_t walk_inits; /* kvs_iterator_init calls */
    uint64_t walk_steps; /* kvs_getkey and kvs_getnext calls */
} kvs_stats_t;
/* Counts calls whatever their result, process-wide (every thread), from
 * the process's first kvs_stats_* or kvs_fault_* call on: until then the
 * store keeps no counts and looks for no faults. */
void kvs_stats_get(kvs_stats_t *out);
void kvs_stats_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_KVS_ADMIN_H */
