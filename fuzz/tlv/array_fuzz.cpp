// Checks hostile TLV arrays (plain or aligned, by the first byte) and walks
// those that pass: the walk visits exactly the header's count of entries,
// each inside the checked bytes, and find_tlv agrees with it.
#include <cstring>
#include <vector>

#include "fuzz_tables.h"
#include "tlvu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const bool aligned = (data[0] & 1) != 0;
    const uint32_t len = static_cast<uint32_t>(size - 1);
    std::vector<uint8_t> arr(data + 1, data + size);
    const uint8_t *a = arr.empty() ? data : arr.data();

    const uint32_t rc = aligned ? tlv_aligned_array_check(a, len) : tlv_array_check(a, len);
    if (rc != 0) return 0;
    const int32_t count =
        aligned ? tlv_aligned_array_get_num_tlvs(a, 1) : tlv_array_get_num_tlvs(a, 1);
    tlvf::require(count >= 0, "checked array with a negative count");

    uint32_t cursor = 0;
    int32_t seen = 0;
    uint16_t type = 0, n = 0;
    const void *value = nullptr;
    for (;;) {
        const uint32_t r = aligned ? tlv_aligned_array_get_next_tlv(a, &type, &n, &value, 1, &cursor)
                                   : tlv_array_get_next_tlv(a, &type, &n, &value, 1, &cursor);
        if (r == TLVU_ERR_END) break;
        tlvf::require(r == 0, "walk failed");
        const uint8_t *v = static_cast<const uint8_t *>(value);
        tlvf::require(v >= a + 8 && v + n <= a + len && cursor <= len, "entry outside the array");
        if (aligned) {
            uint16_t found_len = 0;
            const void *found = nullptr;
            tlvf::require(tlv_aligned_array_find_tlv(a, type, &found_len, &found, 1) == 0 &&
                              found <= value,
                          "find_tlv missed an entry");
        }
        tlvf::require(++seen <= count, "walk ran past the count");
    }
    tlvf::require(seen == count, "walk stopped early");
    return 0;
}
