// Record defaults: the default-init callbacks that tables name and the
// defaults of the 170-byte channel record.
#include <cstring>

#include "lagm_bytes.h"
#include "lagm_kvs_records.h"
#include "lagm_schema_callbacks.h"

using lagm::bytes::store;

extern "C" {

int lagm_tlv_default_init(void *)
{
    return 0;
}

// tag28 := 0, tag29 := 1, in native order: on the big-endian target that
// is bytes 0-6 zero and byte 7 one.
int liod_decision_payload_default_init(void *rec)
{
    store<uint32_t>(rec, 0, 0);
    store<uint32_t>(rec, 4, 1);
    return 0;
}

// tag26 := 0, tag27 := 2; bytes 5-7 carry nothing and are left alone.
int lagm_port_state_default_init(void *rec)
{
    store<uint32_t>(rec, 0, 0);
    static_cast<unsigned char *>(rec)[4] = 2;
    return 0;
}

int lagm_kvs_info_init(void *rec)
{
    if (rec == nullptr) return 0;
    // Copied whole from a constant: a copy compiles to plain moves, where
    // clearing 170 bytes becomes a slow string store on x86.
    static constexpr lagm_kvs_info_t kDefaults = [] {
        lagm_kvs_info_t d{};
        d.tag12 = LAGM_KVS_INFO_DEFAULT_TAG12;
        d.tag13 = LAGM_KVS_INFO_DEFAULT_TAG13;
        d.tag14 = LAGM_KVS_INFO_DEFAULT_TAG14;
        return d;
    }();
    std::memcpy(rec, &kDefaults, sizeof kDefaults);
    return 0;
}

}  // extern "C"
