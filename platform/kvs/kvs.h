/*
 * Key-value store client (platform component).
 *
 * Stands in for the platform's shared key-value store: named databases of
 * byte keys and byte values, read with keyed reads and whole-database walks.
 * The library only reads; writers and tests use kvs_admin.h.
 *
 * Ownership: a returned datum and its bytes belong to the store. They stay
 * valid until the calling thread's next call into the store (any store
 * call; for kvs_read_view inside a read scope, also until the scope's
 * end), and must be neither freed nor changed.
 *
 * Walks: the walk position is kept per database name, process-wide; two
 * walks of one database must not interleave. A walk sees the database as
 * it was at the walk's first step (kvs_getkey, or the first kvs_getnext
 * after kvs_iterator_init), whole: writes made meanwhile, by this process
 * or another, show in the next walk. Each step hands out the first key of
 * that state greater than the one handed out last.
 *
 * Backend: the first store call of the process opens the store's backend
 * (kvs_admin.h, docs/store.md); while it cannot be opened, every call fails
 * with its code (KVS_ERR_BACKEND, KVS_ERR_NO_BACKEND).
 *
 * Databases: a name that was never written is an empty database; a null or
 * empty name is no database at all (KVS_ERR_NO_DB). A key is at least one
 * byte. The data pointer of a returned datum is never null, also for an
 * empty value.
 */
#ifndef LAGM_PLATFORM_KVS_H
#define LAGM_PLATFORM_KVS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A key or value: bytes and their count. */
typedef struct kvs_datum {
    void *data;
    uint32_t len;
} kvs_datum_t;

/* The key is absent / the walk is over. */
#define KVS_ERR_NO_MORE 0x411a0007
#define KVS_ERR_NO_ENTRY 0x40480003
/* Other store failures. */
#define KVS_ERR_INVALID_ARG 0x411a0001 /* null or malformed argument */
#define KVS_ERR_NO_DB 0x411a0002       /* no database of that name */
#define KVS_ERR_BACKEND 0x411a0003     /* the backend failed */
#define KVS_ERR_NO_WALK 0x411a0004     /* kvs_getnext without a walk */
#define KVS_ERR_NO_BACKEND 0x411a0005  /* the chosen backend is unknown or not built in */
#define KVS_ERR_IN_USE 0x411a0006      /* too late: another backend is in use */

/*
 * Reads key from database name. *err is written on every call: 0 on
 * success (the result is the value), a code otherwise (the result is null).
 */
kvs_datum_t *kvs_read(const char *name, const kvs_datum_t *key, int *err);

/* Starts a walk over all entries of name (flag 1; any other flag:
 * KVS_ERR_INVALID_ARG). */
int kvs_iterator_init(const char *name, int flag);

/* Places the walk on its first entry / moves it to the next one. On 0,
 * *key and *value point at that entry's datums; on any other result both
 * are null. KVS_ERR_NO_MORE past the last entry (and again on every later
 * step); kvs_getnext before any kvs_iterator_init or kvs_getkey of that
 * name: KVS_ERR_NO_WALK; after kvs_iterator_init alone it gives the first
 * entry. */
int kvs_getkey(const char *name, kvs_datum_t **key, kvs_datum_t **value);
int kvs_getnext(const char *name, kvs_datum_t **key, kvs_datum_t **value);

/*
 * The walk of name taken to its end in one call, for a reader that looks
 * at every entry once: visit is called with each entry that kvs_getkey
 * and then kvs_getnext would hand out, in key order, all from the state
 * of the store at the call (the walk's earlier steps, if any, are not
 * resumed: it starts at the first entry). The datums point into the
 * store's own bytes: valid only during that call of visit, never to be
 * written. visit returns 0 to go on and anything else to end the visit
 * there; it must not call the store. Afterwards the walk of name is over
 * (kvs_getnext: KVS_ERR_NO_MORE until it is started again).
 * Returns 0 at the end or when visit ended it; otherwise the code the
 * failing step would have returned: KVS_ERR_NO_WALK when no walk of name
 * was started (kvs_iterator_init), KVS_ERR_NO_DB, KVS_ERR_INVALID_ARG for
 * a null visit, KVS_ERR_BACKEND. It copies no entry and allocates nothing
 * on LMDB.
 */
typedef int (*kvs_visit_fn)(void *ctx, const kvs_datum_t *key, const kvs_datum_t *value);
int kvs_walk_visit(const char *name, kvs_visit_fn visit, void *ctx);

/*
 * Read scopes: the keyed reads a thread makes between kvs_read_scope_begin
 * and the matching kvs_read_scope_end see one state of the store, the one
 * of the scope's first read, as the few reads of one query should; the
 * LMDB backend serves them from one read transaction. Scopes nest: only
 * the outermost begins and ends one. A scope is meant for the reads of one
 * call: it holds its state (and, on LMDB, a reader slot) and the store's
 * locks shared until it ends, so it must end before the caller returns,
 * and a thread inside one must not wait for another thread's store call
 * (a map resize or a backend swap waits for open scopes). Walks do not
 * take part. The scope calls do not count as store calls for the lifetime
 * of datums; an end without a begin is ignored. On the memory backend
 * every read sees the newest state, scope or not.
 */
void kvs_read_scope_begin(void);
void kvs_read_scope_end(void);

/*
 * kvs_read for a value that is read only inside the caller's read scope:
 * there the datum may point at the store's own bytes instead of a copy
 * (on LMDB, into its map), and then stays valid until the thread's next
 * store call or the end of the outermost scope, whichever comes first.
 * Outside a scope, and on the memory backend, it is kvs_read. Arguments,
 * results and codes are kvs_read's.
 */
kvs_datum_t *kvs_read_view(const char *name, const kvs_datum_t *key, int *err);

/*
 * The cause of the calling thread's last store call that failed with
 * KVS_ERR_BACKEND or KVS_ERR_NO_BACKEND: one line naming what failed, the
 * LMDB or system reason and the path or database concerned, e.g.
 * "mdb_env_open of /var/lib/lagm_kvs: Permission denied". Empty before
 * such a failure; other results (absent keys, ends of walks, bad
 * arguments) leave it as it is. Never null; the text lives in the
 * thread's storage and changes at the thread's next such failure.
 */
const char *kvs_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_KVS_H */
