// Cross-chassis consistency parameters of a port-channel: the local side's
// parameter array, the comparison of two arrays and their printable form.
#include <cstdio>
#include <cstdlib>

#include "if_index.h"
#include "query_util.h"
#include "tlv_policy.h"
#include "tlvu.h"

namespace lagm {
namespace {

constexpr uint32_t kParamSize = tlv::kTcxValueBytes;

const char *mode_text(uint32_t mode)
{
    switch (mode) {
    case LAGM_KVS_MODE_LACP_ACTIVE: return "active";
    case LAGM_KVS_MODE_LACP_PASSIVE: return "passive";
    default: return "on";
    }
}

// The mode of array b for the comparison: its first mode element, which
// must hold a 32-bit value; b's other elements are not read.
bool first_mode(const void *b, uint32_t *mode)
{
    uint16_t len = 0;
    const void *value = nullptr;
    if (tlv_aligned_array_find_tlv(b, LAGM_TCX_PARAM_MODE, &len, &value, 1) != 0 || value == nullptr) return false;
    const tlv::Rule *rule = tlv::find_rule(tlv::kTcxParams, LAGM_TCX_PARAM_MODE);
    if (!rule->length.fits(len)) return false;
    *mode = bytes::load<uint32_t>(value);
    return true;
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
    if (tlv_aligned_array_get_num_tlvs(a, 1) != tlv_aligned_array_get_num_tlvs(b, 1)) return LAGM_ERR_INVALID;
    // Every element of a is checked first; the comparison then runs over
    // those before the first bad one, and its first disagreement, or b's
    // missing mode, answers before that element's fault.
    uint32_t verdict = 0;
    const tlv::Parsed p = tlv::parse(tlv::kTcxParams, a, tlv::Others::refused, [&](const tlv::Entry &e) {
        uint32_t mode_b = 0;
        if (!first_mode(b, &mode_b)) verdict = LAGM_ERR_INVALID;
        else if ((bytes::load<uint32_t>(e.value) == LAGM_KVS_MODE_ON) != (mode_b == LAGM_KVS_MODE_ON)) verdict = LAGM_ERR_INCOMPATIBLE;
        return verdict == 0;
    });
    return verdict != 0 ? verdict : p.code;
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

    // Every element is checked before the list is filled; entries up to
    // the first bad element are, and its fault is the answer.
    return tlv::parse(tlv::kTcxParams, array, tlv::Others::taken, [&](const tlv::Entry &e) {
               if (e.index >= static_cast<uint32_t>(n)) return false;
               lagm_tcx_param_info_t entry;
               memset(&entry, 0, sizeof entry);
               entry.code = LAGM_TCX_PARAM_INFO_CODE;
               entry.param_type = e.type;
               set_text(entry.component, "Eth LAGM");
               set_text(entry.param_name, "mode");
               set_text(entry.param_value, mode_text(lagm::bytes::load<uint32_t>(e.value)));
               memcpy(out + LAGM_TCX_PARAM_LIST_SIZE(size_t{e.index}), &entry, sizeof entry);
               return true;
           })
        .code;
}

}  // extern "C"
