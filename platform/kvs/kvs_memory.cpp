// Memory backend: an ordered map of key bytes per database name, shared by
// every thread of the process behind one reader-writer lock.
#include <algorithm>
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

using Bytes = std::vector<uint8_t>;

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

class MemoryBackend final : public Backend {
public:
    int get(std::string_view db, ByteView key, EntrySink &out) override
    {
        std::shared_lock lock(mu_);
        const Database *d = find(db);
        if (d == nullptr) return KVS_ERR_NO_ENTRY;
        auto it = d->find(key);
        if (it == d->end()) return KVS_ERR_NO_ENTRY;
        return deliver(*it, out);
    }

    int next(std::string_view db, const ByteView *after, EntrySink &out) override
    {
        std::shared_lock lock(mu_);
        const Database *d = find(db);
        if (d == nullptr) return KVS_ERR_NO_MORE;
        auto it = after == nullptr ? d->begin() : d->upper_bound(*after);
        if (it == d->end()) return KVS_ERR_NO_MORE;
        return deliver(*it, out);
    }

    int put(std::string_view db, ByteView key, ByteView value) override
    {
        try {
            Bytes k(key.begin(), key.end());
            Bytes v(value.begin(), value.end());
            std::unique_lock lock(mu_);
            auto d = dbs_.find(db);
            if (d == dbs_.end()) d = dbs_.emplace(std::string(db), Database{}).first;
            d->second.insert_or_assign(std::move(k), std::move(v));
            return 0;
        } catch (const std::bad_alloc &) {
            return KVS_ERR_BACKEND;
        }
    }

    int erase(std::string_view db, ByteView key) override
    {
        std::unique_lock lock(mu_);
        auto d = dbs_.find(db);
        if (d == dbs_.end()) return KVS_ERR_NO_ENTRY;
        auto it = d->second.find(key);
        if (it == d->second.end()) return KVS_ERR_NO_ENTRY;
        d->second.erase(it);
        return 0;
    }

    int clear(std::string_view db) override
    {
        std::unique_lock lock(mu_);
        auto d = dbs_.find(db);
        if (d != dbs_.end()) dbs_.erase(d);
        return 0;
    }

    int clear_all() override
    {
        std::unique_lock lock(mu_);
        dbs_.clear();
        return 0;
    }

private:
    const Database *find(std::string_view db) const
    {
        auto d = dbs_.find(db);
        return d == dbs_.end() ? nullptr : &d->second;
    }

    static int deliver(const Database::value_type &entry, EntrySink &out)
    {
        return out.take(BytesLess::view(entry.first), BytesLess::view(entry.second))
                   ? 0
                   : KVS_ERR_BACKEND;
    }

    std::shared_mutex mu_;
    std::map<std::string, Database, std::less<>> dbs_;
};

} // namespace

std::unique_ptr<Backend> make_memory_backend()
{
    return std::make_unique<MemoryBackend>();
}

} // namespace lagm::kvs
