#include "kvs_lmdb_snapshot.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "kvs.h"
#include "kvs_lmdb_check.h"

namespace lagm::kvs::lmdb {
namespace {

// What a copy reserves at most before it has read a byte (a damaged tree
// record may count anything): beyond it the copy grows as it goes.
constexpr size_t kMaxReservedEntries = 1u << 20;
constexpr size_t kMaxReservedBytes = 64u << 20;

bool key_less(ByteView a, ByteView b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// A walk's copy of one database: keys and values back to back in key order.
struct Snapshot {
    struct Entry {
        size_t key_at;
        size_t key_len;
        size_t value_at;
        size_t value_len;
    };
    Bytes bytes;
    std::vector<Entry> entries;

    ByteView key(const Entry &e) const { return ByteView(bytes.data() + e.key_at, e.key_len); }
    ByteView value(const Entry &e) const { return ByteView(bytes.data() + e.value_at, e.value_len); }

    // May throw std::bad_alloc.
    void add(ByteView k, ByteView v)
    {
        entries.push_back(Entry{bytes.size(), k.size(), bytes.size() + k.size(), v.size()});
        bytes.insert(bytes.end(), k.begin(), k.end());
        bytes.insert(bytes.end(), v.begin(), v.end());
    }
};

} // namespace

namespace {

// Every entry of db in one read-only transaction of its own, handed to
// visitor until it ends the visit. When copy is not null it is given room
// first for all the tree holds.
int each_entry(const LmdbEnv &env, MDB_dbi dbi, std::string_view db, uint64_t map_size, EntryVisitor &visitor,
               Snapshot *copy)
{
    Txn txn;
    if (int rc = env.code(txn.begin_read(env.env), "mdb_txn_begin", db)) return rc;
    // Room for every entry at once, so that the copy is not moved as it
    // grows: the entries the tree counts, and bytes for its leaf and
    // overflow pages, which hold every key and value.
    MDB_stat st{};
    if (copy != nullptr && mdb_stat(txn.get(), dbi, &st) == 0) {
        copy->entries.reserve(std::min<size_t>(st.ms_entries, kMaxReservedEntries));
        copy->bytes.reserve(std::min<size_t>(size_t(st.ms_leaf_pages + st.ms_overflow_pages) * st.ms_psize,
                                             std::min<uint64_t>(map_size, kMaxReservedBytes)));
    }
    Cursor cursor;
    if (int rc = env.code(cursor.open(txn.get(), dbi), "mdb_cursor_open", db)) return rc;
    MDB_val k{}, v{};
    int rc = 0;
    for (rc = cursor.get(k, v, MDB_FIRST); rc == 0; rc = cursor.get(k, v, MDB_NEXT)) {
        if (int bad = implausible(env, map_size, db, k, v)) return bad;
        if (!visitor.visit(view_of(k), view_of(v))) return 0;
    }
    return rc == MDB_NOTFOUND ? 0 : env.code(rc, "mdb_cursor_get", db);
}

class CopyVisitor final : public EntryVisitor {
public:
    explicit CopyVisitor(Snapshot &copy) : copy_(copy) {}
    bool visit(ByteView key, ByteView value) override
    {
        copy_.add(key, value); // may throw std::bad_alloc
        return true;
    }

private:
    Snapshot &copy_;
};

} // namespace

int copy_database(const LmdbEnv &env, MDB_dbi dbi, std::string_view db, uint64_t map_size, WalkPin &pin)
{
    try {
        auto copy = std::make_shared<Snapshot>();
        CopyVisitor visitor(*copy);
        if (int rc = each_entry(env, dbi, db, map_size, visitor, copy.get())) return rc;
        pin = std::move(copy);
        return 0;
    } catch (const std::bad_alloc &) {
        return failure(KVS_ERR_BACKEND, "out of memory for a walk's copy of %.*s", int(db.size()), db.data());
    }
}

int visit_database(const LmdbEnv &env, MDB_dbi dbi, std::string_view db, uint64_t map_size, EntryVisitor &visitor)
{
    return each_entry(env, dbi, db, map_size, visitor, nullptr);
}

int snapshot_next(const WalkPin &pin, const ByteView *after, size_t &hint, EntrySink &out)
{
    const auto *copy = static_cast<const Snapshot *>(pin.get());
    if (copy == nullptr) return KVS_ERR_NO_MORE;
    const auto &entries = copy->entries;
    size_t at = 0;
    if (after != nullptr) {
        // The copy is sorted and never changes: when the entry before the
        // hint is the one handed out last, the hint is the next one.
        const bool follows = hint > 0 && hint <= entries.size() && std::ranges::equal(copy->key(entries[hint - 1]), *after);
        at = follows ? hint
                     : size_t(std::upper_bound(entries.begin(), entries.end(), *after,
                                               [&](ByteView a, const Snapshot::Entry &e) {
                                                   return key_less(a, copy->key(e));
                                               }) -
                              entries.begin());
    }
    if (at == entries.size()) return KVS_ERR_NO_MORE;
    hint = at + 1;
    return out.take(copy->key(entries[at]), copy->value(entries[at])) ? 0 : KVS_ERR_BACKEND;
}

} // namespace lagm::kvs::lmdb
