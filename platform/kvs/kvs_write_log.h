// The writes a transaction has staged, packed back to back in chunks: a
// header, the key and the value of each, with no allocation of its own,
// so that a load of many small entries costs little more than their bytes.
#ifndef LAGM_PLATFORM_KVS_WRITE_LOG_H
#define LAGM_PLATFORM_KVS_WRITE_LOG_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lagm::kvs {

// One write of a transaction, as views into the log that holds it. Absent
// keys and databases are no error: an erase or clear of something absent
// leaves it absent.
struct WriteOp {
    enum class Kind : uint8_t { put, erase, clear };
    Kind kind;
    std::string_view db;
    std::span<const uint8_t> key;   // put, erase
    std::span<const uint8_t> value; // put
};

class WriteLog {
public:
    // Appends one write (its bytes copied); may throw std::bad_alloc,
    // leaving the log as it was.
    void add(WriteOp::Kind kind, std::string_view db, std::span<const uint8_t> key,
             std::span<const uint8_t> value);

    bool empty() const { return count_ == 0; }

    // Calls each(op) for every write in staging order; stops at the first
    // non-zero result and returns it, else 0.
    template <class Each> int for_each(Each &&each) const
    {
        for (const Chunk &c : chunks_)
            for (size_t at = 0; at < c.used;) {
                const WriteOp op = read(c, at);
                if (int rc = each(op)) return rc;
            }
        return 0;
    }

private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size;
        size_t used;
    };
    // The op at c.bytes + at; moves at past it.
    WriteOp read(const Chunk &c, size_t &at) const;
    uint32_t db_index(std::string_view db);

    std::vector<Chunk> chunks_;
    std::vector<std::string> dbs_; // names the ops refer to by index
    size_t count_ = 0;
};

} // namespace lagm::kvs

#endif
