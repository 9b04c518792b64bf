// Helpers shared by the queries: the member walk bound, store
// datums and the whole-database walk.
#ifndef LAGM_SRC_KVS_QUERY_UTIL_H
#define LAGM_SRC_KVS_QUERY_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db_key.h"
#include "kvs.h"
#include "lagm_bytes.h"
#include "lagm_kvs_query.h"
#include "platform_extensions.h"

namespace lagm {

constexpr uint32_t kMaxMembers =
    sizeof(lagm_kvs_info_t::members) / sizeof(lagm_kvs_member_info_t);
constexpr size_t kRecordSize = sizeof(lagm_kvs_info_t);
static_assert(kMaxMembers == 16 && kRecordSize == 170, "packed port-channel record");

// Member entries a walk may look at: num_members, but never more than the
// record holds (a stored count above 16 is clamped).
inline uint32_t member_walk_count(const lagm_kvs_info_t &rec)
{
    uint32_t n = rec.num_members;
    return n < kMaxMembers ? n : kMaxMembers;
}

// The store reads of one call see one state of the store (a read scope of
// our store, kvs.h), as if they were one read: a record read does not mix a
// marker of one state with a record of another, and the reads share one
// transaction. A store without scopes serves each read from its newest
// state.
class StoreReadScope {
public:
    StoreReadScope() : open_(store_has_read_scopes())
    {
        if (open_) kvs_read_scope_begin();
    }
    ~StoreReadScope()
    {
        if (open_) kvs_read_scope_end();
    }
    StoreReadScope(const StoreReadScope &) = delete;
    StoreReadScope &operator=(const StoreReadScope &) = delete;

private:
    const bool open_;
};

// A datum the store handed back whose bytes can be read: a datum, and data
// unless it is empty.
inline bool datum_readable(const kvs_datum_t *d)
{
    return d != nullptr && (d->data != nullptr || d->len == 0);
}

// How a walk of the whole database ended.
enum class WalkEnd { init_failed, stopped, finished };
struct WalkResult {
    WalkEnd end;
    uint32_t code; // 0 after a normal end of the walk
};

// Walks every entry of database name in the store's order and calls
// visit(key, value) for each; visit returns 0 to go on, or a code that
// stops the walk. A walk that the store ends with KVS_ERR_NO_MORE or
// KVS_ERR_NO_ENTRY has finished normally (code 0); any other store code
// finishes it with that code.
template <class Visit> WalkResult walk_database(const char *name, Visit &&visit)
{
    uint32_t rc = static_cast<uint32_t>(kvs_iterator_init(name, 1));
    if (rc != 0) return {WalkEnd::init_failed, rc};
    if (kvs_walk_visit != nullptr) {
        // Our store hands the same entries over in one call, uncopied.
        struct Visiting {
            Visit &visit;
            uint32_t stop;
            static int step(void *ctx, const kvs_datum_t *key, const kvs_datum_t *value)
            {
                auto *self = static_cast<Visiting *>(ctx);
                self->stop = self->visit(key, value);
                return self->stop != 0;
            }
        } visiting{visit, 0};
        rc = static_cast<uint32_t>(kvs_walk_visit(name, &Visiting::step, &visiting));
        if (rc == 0 && visiting.stop != 0) return {WalkEnd::stopped, visiting.stop};
        return {WalkEnd::finished, is_absent_code(rc) ? 0u : rc};
    }
    kvs_datum_t *key = nullptr;
    kvs_datum_t *value = nullptr;
    rc = static_cast<uint32_t>(kvs_getkey(name, &key, &value));
    while (rc == 0) {
        uint32_t stop = visit(key, value);
        if (stop != 0) return {WalkEnd::stopped, stop};
        rc = static_cast<uint32_t>(kvs_getnext(name, &key, &value));
    }
    return {WalkEnd::finished, is_absent_code(rc) ? 0u : rc};
}

// lagm_get_pc_info for a non-null record, for readers inside a read scope
// already: the same reads and results without a scope of its own.
uint32_t read_pc_info(lagm_kvs_info_t *record);

// lagm_convert_tlv_pld_to_pc_kvs_info for the library's own readers: with
// no_memory not null, *no_memory tells whether the decode ran out of memory
// (the record is then as it was), which the result cannot tell from bytes
// that do not decode.
uint32_t convert_payload(const void *payload, uint32_t len, lagm_kvs_info_t *record,
                         bool *no_memory);

}  // namespace lagm

#endif
