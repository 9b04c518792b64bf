// Writes the seed corpus of schema_decode_fuzz: for every record of the
// catalogue its zero record and records of random contents, whose counted
// array (when the record has one) holds 0, 1 and 3 elements; each encoding
// is prefixed by the record's selector byte. Build with the fuzz preset and
// run
//   build/fuzz/fuzz/schema/schema_make_seeds fuzz/seeds
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records.h"
#include "seed_file.h"

namespace {

using schema_fuzz::fail;
using schema_fuzz::kRecordCount;
using schema_fuzz::kRecords;
using schema_fuzz::Record;
using Bytes = std::vector<uint8_t>;

bool is_counted(const lagm_schema_row_t &r) { return r.kind >= LAGM_KIND_COUNTED_0; }

// The record's counted array: its row, the table that holds the row and
// that table's offset in the record (a nested single record may hold it,
// with its elements after the record's fixed part).
struct Tail {
    const lagm_schema_row_t *row = nullptr;
    const lagm_schema_hdr_t *holder = nullptr;
    uint32_t holder_offset = 0;
};

Tail find_tail(const lagm_schema_hdr_t *t, uint32_t offset)
{
    for (const lagm_schema_row_t *r = lagm_schema_rows(t); r->tag != LAGM_SCHEMA_END_TAG; ++r) {
        if (is_counted(*r)) return {r, t, offset};
        if (r->kind <= LAGM_KIND_SINGLE_1 && r->nested != nullptr) {
            const Tail inner = find_tail(r->nested, offset + r->offset);
            if (inner.row != nullptr) return inner;
        }
    }
    return {};
}

// Stores v as a native unsigned integer of width bytes; false for a width
// that no count field has.
bool store_native(uint8_t *p, uint32_t width, uint32_t v)
{
    const uint8_t u8 = static_cast<uint8_t>(v);
    const uint16_t u16 = static_cast<uint16_t>(v);
    const uint64_t u64 = v;
    switch (width) {
    case 1: std::memcpy(p, &u8, 1); return true;
    case 2: std::memcpy(p, &u16, 2); return true;
    case 4: std::memcpy(p, &v, 4); return true;
    case 8: std::memcpy(p, &u64, 8); return true;
    default: return false;
    }
}

// Sets the count of the tail to n: finds the plain field of the holder
// that the count callback reads (the one whose value it returns, for two
// different values) and stores n there.
void set_count(const char *name, const Tail &tail, uint8_t *rec, uint32_t n)
{
    uint8_t *holder = rec + tail.holder_offset;
    for (const lagm_schema_row_t *r = lagm_schema_rows(tail.holder); r != tail.row; ++r) {
        if (r->nested != nullptr || r->kind > LAGM_KIND_SINGLE_1) continue;
        uint8_t *field = holder + r->offset;
        Bytes saved(field, field + r->elem_size);
        if (store_native(field, r->elem_size, 0x5a) && tail.row->count_cb(holder) == 0x5a &&
            store_native(field, r->elem_size, n) && tail.row->count_cb(holder) == n)
            return;
        std::memcpy(field, saved.data(), saved.size());
    }
    fail(name, "no field holds the count");
}

// The selector byte of record index, then the encoding of rec.
Bytes seed(size_t index, const Bytes &rec)
{
    const Record &r = kRecords[index];
    uint8_t *buf = nullptr;
    uint32_t len = 0, written = 0;
    if (r.to_tlv(rec.data(), &buf, &len, 0, &written, 0) != 0) fail(r.name, "seed record does not encode");
    Bytes out{static_cast<uint8_t>(index)};
    out.insert(out.end(), buf, buf + len);
    std::free(buf);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir_arg = fuzz_seeds::seeds_dir(argc, argv);
    if (dir_arg == nullptr) return 2;
    const std::string dir = std::string(dir_arg) + "/schema_decode_fuzz/";
    bool ok = true;
    std::mt19937 rng(0x5eed);
    // Random bytes everywhere: the encoding carries only what the rows
    // cover, and only the count field constrains the contents.
    const auto random_record = [&rng](size_t bytes) {
        Bytes rec(bytes);
        for (uint8_t &b : rec) b = static_cast<uint8_t>(rng());
        return rec;
    };
    for (size_t i = 0; i < kRecordCount; ++i) {
        const Record &r = kRecords[i];
        const std::string path = dir + r.name;
        ok = fuzz_seeds::write_file(path + "_zero", seed(i, Bytes(r.tbl->rec_size, 0))) && ok;
        const Tail tail = find_tail(r.tbl, 0);
        if (tail.row == nullptr) {
            ok = fuzz_seeds::write_file(path + "_random", seed(i, random_record(r.tbl->rec_size))) && ok;
            continue;
        }
        for (const uint32_t n : {0u, 1u, 3u}) {
            Bytes rec = random_record(r.tbl->rec_size + size_t{n} * tail.row->elem_size);
            set_count(r.name, tail, rec.data(), n);
            ok = fuzz_seeds::write_file(path + "_random_" + std::to_string(n), seed(i, rec)) && ok;
        }
    }
    if (!ok) std::fprintf(stderr, "could not write every seed (does %s exist?)\n", dir.c_str());
    return ok ? 0 : 1;
}
