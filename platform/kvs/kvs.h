/*
 * Key-value store client (platform component).
 *
 * Stands in for the platform's shared key-value store: named databases of
 * byte keys and byte values, read with keyed reads and whole-database walks.
 * The library only reads; writers and tests use kvs_admin.h.
 *
 * Ownership: a returned datum and its bytes belong to the store. They stay
 * valid until the calling thread's next call into the store (any store
 * call), and must be neither freed nor changed.
 *
 * Walks: the walk position is kept per database name, process-wide; two
 * walks of one database must not interleave.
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

/*
 * Reads key from database name. *err is written on every call: 0 on
 * success (the result is the value), a code otherwise (the result is null).
 */
kvs_datum_t *kvs_read(const char *name, const kvs_datum_t *key, int *err);

/* Starts a walk over all entries of name (flag 1). */
int kvs_iterator_init(const char *name, int flag);

/* Places the walk on its first entry / moves it to the next one. On 0,
 * *key and *value point at that entry's datums; non-zero ends the walk. */
int kvs_getkey(const char *name, kvs_datum_t **key, kvs_datum_t **value);
int kvs_getnext(const char *name, kvs_datum_t **key, kvs_datum_t **value);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_KVS_H */
