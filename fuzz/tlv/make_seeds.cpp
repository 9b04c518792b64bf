// Writes the seed corpora of the TLV fuzz targets from valid encodings of
// the test records: build with the fuzz preset and run
//   build/fuzz/fuzz/tlv/tlv_make_seeds fuzz/seeds
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_tables.h"
#include "seed_file.h"
#include "tlvu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Aligned (first byte 1) or plain (0) arrays built with the append calls.
Bytes array_seed(bool aligned, uint16_t entries)
{
    // Room for the 4-byte header plus, per entry, the aligned size of a 7-byte value, the longest
    // written below. The zero fill makes an array of no entries four zero bytes.
    Bytes arr(4 + entries * tlv_aligned_data_size_get(7), 0);
    uint32_t pos = 0, state = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        const uint8_t value[7] = {1, 2, 3, 4, 5, 6, static_cast<uint8_t>(i)};
        // Lengths run from 4 to 7, within value, and types alternate 1, 2, 1, so the three-entry
        // seed repeats a type and find_tlv can meet an earlier match.
        const uint16_t n = static_cast<uint16_t>(4 + i % 4);
        const uint32_t size = static_cast<uint32_t>(arr.size());
        const uint32_t rc = aligned
                                ? tlv_aligned_array_append_tlv(arr.data(), &pos, &state, size,
                                                               static_cast<uint16_t>(1 + i % 2), n, value, 1)
                                : tlv_array_append_tlv(arr.data(), &pos, &state, size,
                                                       static_cast<uint16_t>(1 + i % 2), n, value, 1);
        if (rc != 0) tlvf::fail("seed array does not build");
    }
    // pos counts the bytes after the header, so the used length is 4 + pos.
    arr.resize(4 + pos);
    // Inserted last, because the append calls need the array itself to start at arr.data().
    arr.insert(arr.begin(), aligned ? 1 : 0);
    return arr;
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir_arg = fuzz_seeds::seeds_dir(argc, argv);
    if (dir_arg == nullptr) return 2;
    const std::string dir = dir_arg;
    bool ok = true;
    for (const tlvt::Sample &s : tlvt::samples()) {
        Bytes seed = tlvt::encode(s.tbl, s.rec.data());
        if (seed.empty()) tlvf::fail("seed record does not encode");
        // The table must be in kTables: a miss gives the count, 10, and split would then take 10 %
        // 10 and pick table 0.
        seed.insert(seed.begin(), static_cast<uint8_t>(tlvf::table_index(s.tbl)));
        // Both targets read their input through split, so one seed serves both. The write stands
        // left of && ok, so an earlier failure does not skip it.
        for (const char *target : {"tlv_decode_fuzz", "tlv_size_fuzz"})
            ok = fuzz_seeds::write_file(dir + "/" + target + "/" + s.name, seed) && ok;
    }
    for (bool aligned : {false, true}) {
        for (uint16_t entries : {0, 1, 3}) {
            const std::string name = std::string(aligned ? "aligned_" : "plain_") +
                                     std::to_string(entries);
            ok = fuzz_seeds::write_file(dir + "/tlv_array_fuzz/" + name, array_seed(aligned, entries)) && ok;
        }
    }
    if (!ok) std::fprintf(stderr, "could not write every seed (do the directories exist?)\n");
    return ok ? 0 : 1;
}
