/*
 * Changes the map size with the gate held exclusively, once an operation has met a full or
 * outgrown map, and records the size the environment then reports.
 */
#include "kvs_lmdb_gate.h"

#include "kvs.h"

namespace lagm::kvs::lmdb {

int MapGate::resize(int why, uint64_t seen)
{
    std::unique_lock gate(gate_);
    if (map_size_ != seen) return 0; // another thread resized meanwhile
    readers_.drop_idle();
    uint64_t next = 0; // adopts the environment's size
    if (why == kMapFull) {
        if (seen >= limit_) {
            failure_append(" (the map is at its limit of %llu bytes: LAGM_KVS_MAP_SIZE)",
                           static_cast<unsigned long long>(limit_));
            return KVS_ERR_BACKEND;
        }
        // Comparing with half the limit keeps the doubling from overflowing or passing it: with a
        // limit of 100, 40 becomes 80 and 60 becomes 100.
        next = seen > limit_ / 2 ? limit_ : seen * 2;
    }
    if (int rc = mdb_env_set_mapsize(env_.env, size_t(next))) return env_.code(rc, "mdb_env_set_mapsize");
    map_size_ = env_.map_size();
    return 0;
}

int MapGate::gave_up() const
{
    return failure(KVS_ERR_BACKEND, "the map of %s kept changing size", env_.dir.c_str());
}

} // namespace lagm::kvs::lmdb
