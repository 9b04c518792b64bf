// Memory backend: an ordered map of key bytes per database name, shared by
// every thread of the process behind one reader-writer lock.
//
// Each database is held through a shared pointer so that a walk can pin the
// version it started on: a write to a database that a walk pins goes to a
// copy, which then replaces the pinned version for everyone else. A write to
// an unpinned database changes it in place.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kvs.h"
#include "kvs_backend.h"

namespace lagm::kvs {
namespace {

// Unsigned byte order, with lookups by view so that reads copy no key.
struct BytesLess {
    using is_transparent = void;
    static ByteView view(const Bytes &b) { return ByteView(b.data(), b.size()); }
    static ByteView view(ByteView b) { return b; }
    template <class A, class B> bool operator()(const A &a, const B &b) const
    {
        ByteView x = view(a), y = view(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    }
};

using Database = std::map<Bytes, Bytes, BytesLess>;
using DatabasePtr = std::shared_ptr<Database>;
// A null pointer is an empty database.
using Databases = std::map<std::string, DatabasePtr, std::less<>>;

int out_of_memory()
{
    return failure(KVS_ERR_BACKEND, "out of memory in the memory store");
}

int deliver(const Database::value_type &entry, EntrySink &out)
{
    return out.take(BytesLess::view(entry.first), BytesLess::view(entry.second))
               ? 0
               : KVS_ERR_BACKEND;
}

// Applies one write to d; may throw std::bad_alloc, leaving d as it was.
void apply_to(Database &d, const WriteOp &op)
{
    switch (op.kind) {
    case WriteOp::Kind::put:
        d.insert_or_assign(Bytes(op.key.begin(), op.key.end()), Bytes(op.value.begin(), op.value.end()));
        break;
    case WriteOp::Kind::erase:
        if (auto it = d.find(op.key); it != d.end()) d.erase(it);
        break;
    case WriteOp::Kind::clear:
        d.clear();
        break;
    }
}

class MemoryBackend final : public Backend {
public:
    const char *name() const override { return "memory"; }

    int get(StoreThread &, std::string_view db, ByteView key, EntrySink &out) override
    {
        std::shared_lock lock(mu_);
        const Database *d = find(db);
        if (d == nullptr) return KVS_ERR_NO_ENTRY;
        auto it = d->find(key);
        if (it == d->end()) return KVS_ERR_NO_ENTRY;
        return deliver(*it, out);
    }

    int walk_begin(std::string_view db, WalkPin &pin) override
    {
        std::shared_lock lock(mu_);
        auto d = dbs_.find(db);
        pin = d == dbs_.end() ? nullptr : d->second; // shares, allocates nothing
        return 0;
    }

    int walk_next(const WalkPin &pin, const ByteView *after, size_t &, EntrySink &out) override
    {
        // A pinned version is never changed (writers copy it), so it is read
        // without the lock.
        const auto *d = static_cast<const Database *>(pin.get());
        if (d == nullptr) return KVS_ERR_NO_MORE;
        auto it = after == nullptr ? d->begin() : d->upper_bound(*after);
        if (it == d->end()) return KVS_ERR_NO_MORE;
        return deliver(*it, out);
    }

    int visit(StoreThread &, std::string_view db, EntryVisitor &visitor) override
    {
        DatabasePtr pinned;
        {
            std::shared_lock lock(mu_);
            auto d = dbs_.find(db);
            if (d == dbs_.end()) return 0;
            pinned = d->second; // a pinned version is never changed: read without the lock
        }
        for (const auto &[key, value] : *pinned)
            if (!visitor.visit(ByteView(key), ByteView(value))) break;
        return 0;
    }

    int put(std::string_view db, ByteView key, ByteView value) override
    {
        try {
            Bytes k(key.begin(), key.end());
            Bytes v(value.begin(), value.end());
            std::unique_lock lock(mu_);
            DatabasePtr &slot = slot_of(db);
            return committed(change(slot, [&](Database &d) { d.insert_or_assign(std::move(k), std::move(v)); }));
        } catch (const std::bad_alloc &) {
            return out_of_memory();
        }
    }

    int erase(std::string_view db, ByteView key) override
    {
        try {
            std::unique_lock lock(mu_);
            auto d = dbs_.find(db);
            if (d == dbs_.end() || d->second == nullptr || !d->second->contains(key))
                return KVS_ERR_NO_ENTRY;
            return committed(change(d->second, [&](Database &w) { w.erase(w.find(key)); }));
        } catch (const std::bad_alloc &) {
            return out_of_memory();
        }
    }

    int clear(std::string_view db) override
    {
        std::unique_lock lock(mu_);
        auto d = dbs_.find(db);
        if (d != dbs_.end()) dbs_.erase(d);
        return committed(0);
    }

    int clear_all() override
    {
        std::unique_lock lock(mu_);
        dbs_.clear();
        return committed(0);
    }

    int apply(const WriteLog &ops) override
    {
        try {
            std::unique_lock lock(mu_);
            // New versions of every database the ops touch, built aside; the
            // store changes only once all of them are complete.
            std::map<std::string_view, DatabasePtr> staged;
            ops.for_each([&](const WriteOp &op) {
                slot_of(op.db); // made now: swapping in below must not allocate
                auto [it, first] = staged.try_emplace(op.db);
                if (first) {
                    const Database *now = find(op.db);
                    it->second = op.kind == WriteOp::Kind::clear || now == nullptr
                                     ? std::make_shared<Database>()
                                     : std::make_shared<Database>(*now);
                }
                apply_to(*it->second, op);
                return 0;
            });
            for (auto &[db, version] : staged) dbs_.find(db)->second = std::move(version);
            return committed(0);
        } catch (const std::bad_alloc &) {
            return out_of_memory();
        }
    }

    int list(std::vector<std::string> &names) override
    {
        try {
            std::shared_lock lock(mu_);
            for (const auto &[name, d] : dbs_)
                if (d != nullptr && !d->empty()) names.push_back(name);
            return 0;
        } catch (const std::bad_alloc &) {
            return out_of_memory();
        }
    }

    // The count of writes applied: each changes it under the exclusive
    // lock, together with the databases, so a read sees both or neither.
    int commit_token(StoreThread &, uint64_t &commit) override
    {
        std::shared_lock lock(mu_);
        commit = commits_;
        return 0;
    }

private:
    // A write's result, counted when it landed. Caller holds mu_
    // exclusively.
    int committed(int rc)
    {
        if (rc == 0) ++commits_;
        return rc;
    }

    // Caller holds mu_.
    const Database *find(std::string_view db) const
    {
        auto d = dbs_.find(db);
        return d == dbs_.end() ? nullptr : d->second.get();
    }

    // The map entry of db, made (empty) when missing. Caller holds mu_
    // exclusively. May throw std::bad_alloc.
    DatabasePtr &slot_of(std::string_view db)
    {
        auto d = dbs_.find(db);
        if (d == dbs_.end()) d = dbs_.emplace(std::string(db), nullptr).first;
        return d->second;
    }

    // Runs edit on a version of slot's database that no walk pins: the
    // database itself when nothing else holds it, else a copy that then
    // takes its place. edit either succeeds or throws leaving its argument
    // as it was. Caller holds mu_ exclusively.
    template <class Edit> int change(DatabasePtr &slot, Edit &&edit)
    {
        if (slot == nullptr) slot = std::make_shared<Database>();
        // No new holder can appear under the exclusive lock; a count of 1
        // means the walks that held it are done with it (the fence orders
        // their last reads before these writes). ThreadSanitizer knows no
        // fences: there every write copies.
#ifndef __SANITIZE_THREAD__
        if (slot.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            edit(*slot);
            return 0;
        }
#endif
        auto copy = std::make_shared<Database>(*slot);
        edit(*copy);
        slot = std::move(copy);
        return 0;
    }

    std::shared_mutex mu_;
    Databases dbs_;
    uint64_t commits_ = 0;
};

} // namespace

std::unique_ptr<Backend> make_memory_backend()
{
    return std::make_unique<MemoryBackend>();
}

} // namespace lagm::kvs
