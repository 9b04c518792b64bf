// The store's state of the calling thread, in one thread-local block: the
// platform libraries are shared objects, where every access to a
// thread_local from a function of its own is a call (__tls_get_addr), so
// a store call reaches this block once and hands it down.
//
// The model stays the default (global-dynamic): the library may be loaded
// by dlopen (a Python binding), where an initial-exec block would need
// room in the static TLS area that glibc keeps small.
//
// Plain data only, zero-initialised (constinit): a thread_local with a
// constructor or destructor would be reached through a wrapper, and glibc
// would register a destructor with an allocation on first use.
#ifndef LAGM_PLATFORM_KVS_THREAD_H
#define LAGM_PLATFORM_KVS_THREAD_H

#include <cstddef>
#include <cstdint>

#include "kvs.h"

struct MDB_txn;

namespace lagm::kvs {

// Reply storage (kvs_reply.cpp): keys and values up to the inline sizes
// need no allocation; larger ones use heap blocks grown on need.
constexpr size_t kInlineKey = 256;
constexpr size_t kInlineValue = 8192;

struct Overflow {
    uint8_t *bytes;
    size_t size;
};

struct Reply {
    kvs_datum_t key;
    kvs_datum_t value;
    Overflow big_key;
    Overflow big_value;
    bool release_registered;
    uint8_t key_bytes[kInlineKey];
    uint8_t value_bytes[kInlineValue];
};

// The LMDB backend's notes (kvs_lmdb_readers.h, kvs_lmdb_handles.h).
struct LmdbThread {
    // The read scope: the backend (LmdbEnv::id) whose gate it holds (0:
    // none), the transaction of its reads (null until the first) and the
    // serial of the newest handle that transaction knows.
    struct Scope {
        uint64_t backend;
        MDB_txn *txn;
        uint64_t handles;
    } scope;
    // The database read last, its handle and the handle's serial: reads
    // of one database in a row skip the handle cache's lock and lookup.
    struct LastDbi {
        uint64_t backend; // LmdbEnv::id of the handle's backend; 0: none
        uint64_t serial;
        uint32_t len;
        unsigned int dbi; // MDB_dbi
        char name[511];
    } last;
};

constexpr size_t kCauseRoom = 512;

struct StoreThread {
    // Read scopes (kvs.cpp): their depth, and whether the outermost one
    // holds the backend lock shared for its length (its calls then take
    // no lock of their own).
    uint32_t depth;
    bool holds_backend;
    LmdbThread lmdb;
    Reply reply;
    char cause[kCauseRoom]; // kvs_last_error
};

extern constinit thread_local StoreThread t_store __attribute__((visibility("hidden")));

// The calling thread's block, reached once per store call. The empty asm
// hides where the pointer came from, so that the compiler keeps it across
// the calls that follow rather than reaching the block again after each.
inline StoreThread &store_thread()
{
    StoreThread *t = &t_store;
    asm("" : "+r"(t));
    return *t;
}

} // namespace lagm::kvs

#endif
