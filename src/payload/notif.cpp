// Notification parse and build operations: the channel record updates'
// parsers, three thin calls of record operations, and the
// interface-changed summary, which regroups the notification's entry list
// by entry kind.
#include <cstdlib>
#include <cstring>

#include "ipq.h"
#include "lagm_bytes.h"
#include "lagm_notif.h"
#include "lagm_payload.h"
#include "payload_codec.h"
#include "pubr.h"

namespace {

using lagm::bytes::load;
using Notif = lagm_ipq_interface_changed_internal_pld_t;
using Entry = lagm_ipq_interface_changed_internal_list_t;
using Summary = lagm_notif_interface_changed_t;

constexpr uint32_t kRefused = LAGM_ERR_NOMEM;
constexpr uint32_t kEngineProvides = 0;

// The notification's fields that the summary takes over at the same
// offsets and widths; byte 7 is padding in both.
struct CopiedField {
    uint32_t offset;
    uint32_t width;
};
constexpr CopiedField kCopiedFields[] = {
    {0, 4}, {4, 2}, {6, 1}, {8, 4}, {12, 8}, {20, 4}, {24, 4}, {28, 4},
};
constexpr uint32_t kFixedBytes = 36;  // the notification before its entry list
constexpr uint32_t kEntryCountOffset = 32;
static_assert(sizeof(Notif) == kFixedBytes && sizeof(Entry) == 8);
static_assert(offsetof(Summary, kind1_count) == kEntryCountOffset);

// Appends value to a list of LAGM_NOTIF_KIND_SLOTS slots; a full list
// keeps its first entries.
void append(uint32_t *count, uint32_t *values, uint32_t value)
{
    if (*count < LAGM_NOTIF_KIND_SLOTS) values[(*count)++] = value;
}

void summarise(const uint8_t *rec, uint32_t entries, Summary *s)
{
    uint8_t *out = reinterpret_cast<uint8_t *>(s);
    for (const CopiedField &f : kCopiedFields) std::memcpy(out + f.offset, rec + f.offset, f.width);
    s->kind1_count = s->kind2_count = s->kind3_count = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t *entry = rec + kFixedBytes + size_t{i} * sizeof(Entry);
        const uint32_t value = load<uint32_t>(entry);
        switch (load<uint32_t>(entry + 4)) {
        case 1: append(&s->kind1_count, s->kind1_values, value); break;
        case 2: append(&s->kind2_count, s->kind2_values, value); break;
        case 3: append(&s->kind3_count, s->kind3_values, value); break;
        default: break;
        }
    }
}

// The database payload of a publisher notification: from the end of the
// publisher's header to the end of the message payload. False when the
// message holds no payload byte there.
bool notification_payload(const ipq_msg_t *msg, const uint8_t **start, uint32_t *len)
{
    const auto *body = static_cast<const uint8_t *>(ipq_payload_get(msg));
    const auto *db = static_cast<const uint8_t *>(pubr_kvs_msg_payload_get(msg));
    if (body == nullptr || db == nullptr) return false;
    uintptr_t begin = reinterpret_cast<uintptr_t>(body);
    uintptr_t end = begin + ipq_payload_size(msg);
    uintptr_t at = reinterpret_cast<uintptr_t>(db);
    if (at < begin || at >= end) return false;
    *start = db;
    *len = static_cast<uint32_t>(end - at);
    return true;
}

}  // namespace

extern "C" {

LAGM_API uint32_t lagm_parse_pc_info_update(const struct ipq_msg *msg, lagm_kvs_info_t **record)
{
    if (msg == nullptr || record == nullptr) return LAGM_ERR_INVALID;
    const uint8_t *start = nullptr;
    uint32_t len = 0;
    if (!notification_payload(msg, &start, &len)) return LAGM_ERR_INVALID;
    return lagm_kvs_info_to_struct(record, start, len, 0);
}

LAGM_API uint32_t lagm_parse_pc_info_update_v2(const struct ipq_msg *msg, void **unpacked)
{
    if (msg == nullptr || unpacked == nullptr || *unpacked != nullptr) return LAGM_ERR_INVALID;
    const uint8_t *start = nullptr;
    uint32_t len = 0;
    if (!notification_payload(msg, &start, &len)) return LAGM_ERR_INVALID;
    uint32_t size = 0;
    return lagm::payload::kvs_info_decode(start, len, unpacked, &size, nullptr);
}

uint32_t lagm_build_fpc_minlink_cond_upd(const lagm_ipq_fpc_minlink_cond_upd_pld_t *rec,
                                         uint8_t **buf, uint32_t *len)
{
    uint32_t written = 0;
    return lagm_ipq_fpc_minlink_cond_upd_pld_to_tlv(rec, buf, len, 0, &written, kEngineProvides);
}

uint32_t lagm_parse_fpc_minlink_cond_upd(const void *bytes, uint32_t len,
                                         lagm_ipq_fpc_minlink_cond_upd_pld_t **out)
{
    return lagm_ipq_fpc_minlink_cond_upd_pld_to_struct(out, bytes, len, kEngineProvides);
}

uint32_t lagm_parse_notif_interface_changed_internal_v2(
    const void *bytes, uint32_t len, lagm_ipq_interface_changed_internal_pld_t **out)
{
    return lagm_ipq_interface_changed_internal_pld_to_struct(out, bytes, len, kEngineProvides);
}

uint32_t lagm_parse_notif_interface_changed_v2(const void *bytes, uint32_t len, Summary **out)
{
    if (out == nullptr || bytes == nullptr || len == 0) return kRefused;
    Summary *summary = static_cast<Summary *>(std::malloc(sizeof(Summary)));
    if (summary == nullptr) return kRefused;
    // Cleared so that slots past each count read 0 rather than whatever the
    // allocation held.
    std::memset(summary, 0, sizeof(Summary));
    Notif *rec = nullptr;
    const uint32_t rc = lagm_parse_notif_interface_changed_internal_v2(bytes, len, &rec);
    if (rc != 0) {
        std::free(summary);
        return rc;
    }
    // A decoded record holds exactly the entries its count field names.
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(rec);
    summarise(raw, load<uint32_t>(raw + kEntryCountOffset), summary);
    std::free(rec);
    *out = summary;
    return 0;
}

}  // extern "C"
