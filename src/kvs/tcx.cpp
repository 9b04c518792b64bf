// Cross-chassis consistency parameters of a port-channel: the local side's
// parameter array, the comparison of two arrays and their printable form.
#include <cstdio>
#include <cstdlib>

#include "if_index.h"
#include "query_util.h"
#include "tlvu.h"

namespace lagm {
namespace {

constexpr uint32_t kModeOn = 2;
constexpr uint32_t kModeLacpActive = 5;
constexpr uint32_t kModeLacpPassive = 6;
constexpr uint32_t kParamSize = sizeof(uint32_t);

const char *mode_text(uint32_t mode)
{
    switch (mode) {
    case kModeLacpActive: return "active";
    case kModeLacpPassive: return "passive";
    default: return "on";
    }
}

// The 32-bit value of a parameter element; false when it is too short.
bool param_value(uint16_t len, const void *value, uint32_t *out)
{
    if (len < kParamSize || value == nullptr) return false;
    *out = bytes::load<uint32_t>(value);
    return true;
}

// The next element of a parameter array: its type and 32-bit value. The
// walk's code, or LAGM_ERR_INVALID for a value too short to hold one.
uint32_t next_param(const void *array, uint32_t *cursor, uint16_t *type, uint32_t *value)
{
    uint16_t len = 0;
    const void *bytes = nullptr;
    uint32_t rc = tlv_aligned_array_get_next_tlv(array, type, &len, &bytes, 1, cursor);
    if (rc != 0) return rc;
    return param_value(len, bytes, value) ? 0 : LAGM_ERR_INVALID;
}

void set_text(char (&field)[LAGM_TCX_TEXT_SIZE], const char *text)
{
    snprintf(field, sizeof field, "%s", text);
}

}  // namespace
}  // namespace lagm

using namespace lagm;

extern "C" {

LAGM_API uint32_t lagm_get_tcx_operational_param(uint32_t selector, uint32_t pc_if_index,
                                                 void **array)
{
    if (array == nullptr) return LAGM_ERR_INVALID;
    lagm_kvs_info_t rec;
    memset(&rec, 0, sizeof rec);
    rec.pc_if_index = pc_if_index;
    *array = nullptr;
    if (selector != 0) return 0;
    uint8_t type = 0;
    (void)if_index_get_type(pc_if_index, &type);
    if (type != IF_TYPE_PORT_CHANNEL) return 0;
    if (lagm_get_pc_info(&rec) != 0) return 1;

    uint32_t size = tlv_aligned_data_size_get(kParamSize) + 4;
    void *buf = malloc(size);
    if (buf == nullptr) return 1;
    memset(buf, 0, size);
    uint32_t pos = 0;
    uint32_t state = 0;
    uint32_t mode = rec.mode;
    uint32_t rc = tlv_aligned_array_append_tlv(buf, &pos, &state, size, LAGM_TCX_PARAM_MODE,
                                               kParamSize, &mode, 1);
    if (rc != 0) {
        free(buf);
        return rc;
    }
    *array = buf;
    return 0;
}

LAGM_API uint32_t lagm_tcx_compat_check(uint32_t unused, const void *a, const void *b)
{
    (void)unused;
    if (a == nullptr || b == nullptr) return 0;
    int32_t n = tlv_aligned_array_get_num_tlvs(a, 1);
    if (n != tlv_aligned_array_get_num_tlvs(b, 1)) return LAGM_ERR_INVALID;
    uint32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t type = 0;
        uint32_t mode_a = 0;
        uint32_t rc = next_param(a, &cursor, &type, &mode_a);
        if (rc != 0) return rc;
        if (type != LAGM_TCX_PARAM_MODE) return LAGM_ERR_INVALID;
        uint16_t len_b = 0;
        const void *value_b = nullptr;
        uint32_t mode_b = 0;
        if (tlv_aligned_array_find_tlv(b, LAGM_TCX_PARAM_MODE, &len_b, &value_b, 1) != 0 ||
            !param_value(len_b, value_b, &mode_b))
            return LAGM_ERR_INVALID;
        if ((mode_a == kModeOn) != (mode_b == kModeOn)) return LAGM_ERR_INCOMPATIBLE;
    }
    return 0;
}

LAGM_API uint32_t lagm_tcx_get_parameter_info(const void *array, void **list)
{
    if (array == nullptr || list == nullptr) return LAGM_ERR_INVALID;
    int32_t n = tlv_aligned_array_get_num_tlvs(array, 1);
    if (n <= 0) return LAGM_ERR_INVALID;
    uint64_t bytes = LAGM_TCX_PARAM_LIST_SIZE(static_cast<uint64_t>(n));
    *list = bytes <= SIZE_MAX ? malloc(static_cast<size_t>(bytes)) : nullptr;
    if (*list == nullptr) return 1;
    auto *out = static_cast<uint8_t *>(*list);
    memset(out, 0, static_cast<size_t>(bytes));
    lagm::bytes::store<uint32_t>(out, static_cast<uint32_t>(n));

    uint32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t type = 0;
        uint32_t mode = 0;
        uint32_t rc = next_param(array, &cursor, &type, &mode);
        if (rc != 0) return rc;
        lagm_tcx_param_info_t entry;
        memset(&entry, 0, sizeof entry);
        entry.code = LAGM_TCX_PARAM_INFO_CODE;
        entry.param_type = type;
        set_text(entry.component, "Eth LAGM");
        set_text(entry.param_name, "mode");
        set_text(entry.param_value, mode_text(mode));
        memcpy(out + LAGM_TCX_PARAM_LIST_SIZE(static_cast<size_t>(i)), &entry, sizeof entry);
    }
    return 0;
}

}  // extern "C"
