// The staged writes of a transaction (kvs_write_log.h).
#include "kvs_write_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace lagm::kvs {
namespace {

// Chunks of 1 MiB: a large load grows by whole chunks, never by copying
// what it has staged; an op larger than that gets a chunk of its own.
constexpr size_t kChunkBytes = size_t(1) << 20;

// kind, database index, key length, value length.
constexpr size_t kHeaderBytes = 1 + 3 * sizeof(uint32_t);

void put_u32(uint8_t *at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

uint32_t get_u32(const uint8_t *at)
{
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

uint32_t WriteLog::db_index(std::string_view db)
{
    // Staging names one database many times in a row: look from the back.
    for (size_t i = dbs_.size(); i-- > 0;)
        if (dbs_[i] == db) return static_cast<uint32_t>(i);
    dbs_.emplace_back(db);
    return static_cast<uint32_t>(dbs_.size() - 1);
}

void WriteLog::add(WriteOp::Kind kind, std::string_view db, std::span<const uint8_t> key,
                   std::span<const uint8_t> value)
{
    // A name added for an op that then finds no memory is never read.
    const uint32_t index = db_index(db);
    // An op too large to count in size_t (32-bit targets) cannot be held.
    if (value.size() > SIZE_MAX - kHeaderBytes || key.size() > SIZE_MAX - kHeaderBytes - value.size())
        throw std::bad_alloc();
    const size_t need = kHeaderBytes + key.size() + value.size();
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
        chunks_.reserve(chunks_.size() + 1);
        const size_t size = std::max(need, kChunkBytes);
        chunks_.push_back(Chunk{std::make_unique_for_overwrite<uint8_t[]>(size), size, 0});
    }
    Chunk &c = chunks_.back();
    uint8_t *at = c.bytes.get() + c.used;
    at[0] = static_cast<uint8_t>(kind);
    put_u32(at + 1, index);
    put_u32(at + 5, static_cast<uint32_t>(key.size()));
    put_u32(at + 9, static_cast<uint32_t>(value.size()));
    if (!key.empty()) std::memcpy(at + kHeaderBytes, key.data(), key.size());
    if (!value.empty()) std::memcpy(at + kHeaderBytes + key.size(), value.data(), value.size());
    c.used += need;
    ++count_;
}

WriteOp WriteLog::read(const Chunk &c, size_t &at) const
{
    const uint8_t *p = c.bytes.get() + at;
    const auto kind = static_cast<WriteOp::Kind>(p[0]);
    const uint32_t key_len = get_u32(p + 5), value_len = get_u32(p + 9);
    const uint8_t *key = p + kHeaderBytes;
    at += kHeaderBytes + key_len + value_len;
    return WriteOp{kind, dbs_[get_u32(p + 1)], std::span<const uint8_t>(key, key_len),
                   std::span<const uint8_t>(key + key_len, value_len)};
}

} // namespace lagm::kvs
