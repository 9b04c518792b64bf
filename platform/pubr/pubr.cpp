// Publisher client: checks and records registrations, names the databases
// of the partitions and finds the database payload of a notification.
#include "pubr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "lagm_bytes.h"

namespace {

using lagm::bytes::load_be;
using lagm::bytes::store_be;

constexpr size_t kBaseNameRoom = sizeof(pubr_test_registration_t{}.base_name);

// Length of s when a NUL comes within `room` bytes, else room. Reads no
// byte after the NUL.
size_t bounded_strlen(const char *s, size_t room)
{
    size_t n = 0;
    while (n < room && s[n] != '\0') ++n;
    return n;
}

bool all_zero(const uint32_t *words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (words[i] != 0) return false;
    return true;
}

// Key of a partition's name: heterogeneous, so that a lookup needs no copy
// of the base name.
struct NameKey {
    uint32_t ptn;
    std::string base;
};
struct NameKeyView {
    uint32_t ptn;
    std::string_view base;
};
struct NameKeyLess {
    using is_transparent = void;
    static NameKeyView view(const NameKey &k) { return {k.ptn, k.base}; }
    static NameKeyView view(const NameKeyView &k) { return k; }
    template <class A, class B> bool operator()(const A &a, const B &b) const
    {
        NameKeyView x = view(a), y = view(b);
        return x.ptn != y.ptn ? x.ptn < y.ptn : x.base < y.base;
    }
};

struct State {
    std::mutex mu;
    bool loaded = false;

    // Start-up settings (environment) and the current ones.
    int start_init_result = 0;
    const char *start_name = nullptr; // interned
    bool start_no_name = false;
    int init_result = 0;
    const char *fixed_name = nullptr; // interned; null: the documented names
    bool no_name = false;

    // Every name ever handed out; entries are never removed, so returned
    // pointers stay valid for the life of the process.
    std::map<NameKey, std::string, NameKeyLess> names;
    std::set<std::string, std::less<>> fixed_names;

    // What the last registration call was handed (pointers not fixed up).
    pubr_test_registration_t reg{};

    // Caller holds mu.
    const char *intern_fixed(std::string_view name)
    {
        auto it = fixed_names.find(name);
        if (it == fixed_names.end()) it = fixed_names.emplace(name).first;
        return it->c_str();
    }

    void load()
    {
        if (loaded) return;
        loaded = true;
        if (const char *v = std::getenv("PUBR_TEST_INIT_RESULT"); v != nullptr && *v != '\0') {
            errno = 0;
            char *end = nullptr;
            long long r = std::strtoll(v, &end, 0);
            // Codes are 32-bit words; 0x40d10001 and -1 are both welcome.
            if (errno == 0 && *end == '\0' && r >= INT32_MIN && r <= UINT32_MAX)
                start_init_result = int(uint32_t(r));
        }
        if (const char *v = std::getenv("PUBR_TEST_NAME"); v != nullptr) {
            try {
                start_name = intern_fixed(v);
            } catch (const std::bad_alloc &) {
                start_name = nullptr;
            }
        }
        if (const char *v = std::getenv("PUBR_TEST_NO_NAME"); v != nullptr)
            start_no_name = std::strcmp(v, "1") == 0;
        restart();
    }

    void restart()
    {
        init_result = start_init_result;
        fixed_name = start_name;
        no_name = start_no_name;
    }

    // Copies what can be read safely of a registration.
    void record(const pubr_kvs_reg_list_t *list)
    {
        const uint32_t calls = reg.calls + 1;
        reg = pubr_test_registration_t{};
        reg.calls = calls;
        if (list == nullptr) return;
        reg.list = *list;
        if (list->db == nullptr) return;
        reg.desc = *list->db;
        if (const char *base = list->db->base_name; base != nullptr) {
            size_t n = bounded_strlen(base, kBaseNameRoom - 1);
            std::memcpy(reg.base_name, base, n);
        }
        if (list->db->msg_ids != nullptr)
            std::memcpy(reg.msg_ids, list->db->msg_ids, sizeof reg.msg_ids);
    }
};

// Never destroyed: names handed out stay valid until the process is gone,
// also during other libraries' exit-time code.
alignas(State) unsigned char g_state_room[sizeof(State)];
State &g_state = *new (g_state_room) State; // made when the library is loaded

State &state()
{
    return g_state;
}

bool registration_is_valid(const pubr_kvs_reg_list_t *list)
{
    if (list == nullptr || list->count != 1 || list->db == nullptr) return false;
    if (!all_zero(list->reserved, sizeof list->reserved / sizeof list->reserved[0])) return false;
    const pubr_kvs_db_desc_t &db = *list->db;
    if (db.base_name == nullptr || db.msg_ids == nullptr) return false;
    if (!all_zero(db.reserved, sizeof db.reserved / sizeof db.reserved[0])) return false;
    // The base name must end within the room a registration keeps for it.
    return bounded_strlen(db.base_name, kBaseNameRoom) < kBaseNameRoom;
}

} // namespace

extern "C" {

int pubr_kvs_publisher_lib_init(const pubr_kvs_reg_list_t *reg)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.record(reg);
    if (!registration_is_valid(reg)) return PUBR_ERR_INVALID;
    return s.init_result;
}

const char *pubr_kvs_get_name(uint32_t ptn_id, const char *base)
{
    if (base == nullptr) return nullptr;
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    if (s.no_name) return nullptr;
    if (s.fixed_name != nullptr) return s.fixed_name;
    const NameKeyView key{ptn_id, base};
    auto it = s.names.find(key);
    if (it != s.names.end()) return it->second.c_str();
    try {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_ptn%u", unsigned(ptn_id));
        std::string name = std::string(base) + suffix;
        it = s.names.emplace(NameKey{ptn_id, std::string(base)}, std::move(name)).first;
        return it->second.c_str();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *pubr_kvs_msg_payload_get(const ipq_msg_t *msg)
{
    auto *payload = static_cast<unsigned char *>(ipq_payload_get(msg));
    const uint32_t size = ipq_payload_size(msg);
    if (payload == nullptr || size < PUBR_KVS_MSG_HDR_SIZE) return nullptr;
    if (load_be<uint32_t>(payload) != PUBR_KVS_MSG_MAGIC) return nullptr;
    const uint32_t hdr_len = load_be<uint32_t>(payload + 4);
    if (hdr_len < PUBR_KVS_MSG_HDR_SIZE || hdr_len > size) return nullptr;
    return payload + hdr_len;
}

ipq_msg_t *pubr_kvs_msg_build(const void *db_payload, uint32_t len)
{
    if (db_payload == nullptr && len != 0) return nullptr;
    if (len > UINT32_MAX - PUBR_KVS_MSG_HDR_SIZE) return nullptr;
    const uint32_t total = PUBR_KVS_MSG_HDR_SIZE + len;
    auto *buf = static_cast<unsigned char *>(std::malloc(total));
    if (buf == nullptr) return nullptr;
    store_be<uint32_t>(buf, PUBR_KVS_MSG_MAGIC);
    store_be<uint32_t>(buf + 4, PUBR_KVS_MSG_HDR_SIZE);
    if (len != 0) std::memcpy(buf + PUBR_KVS_MSG_HDR_SIZE, db_payload, len);
    ipq_msg_t *msg = ipq_msg_new(buf, total);
    std::free(buf);
    return msg;
}

void pubr_test_get_registration(pubr_test_registration_t *out)
{
    if (out == nullptr) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    *out = s.reg;
    // Point the copies at each other rather than at the caller's originals.
    if (out->list.db != nullptr) out->list.db = &out->desc;
    if (out->desc.base_name != nullptr) out->desc.base_name = out->base_name;
    if (out->desc.msg_ids != nullptr) out->desc.msg_ids = out->msg_ids;
}

void pubr_test_set_init_result(int result)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.init_result = result;
}

void pubr_test_set_name(const char *name, int no_name)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.no_name = name == nullptr && no_name != 0;
    s.fixed_name = nullptr;
    if (name == nullptr) return;
    try {
        s.fixed_name = s.intern_fixed(name);
    } catch (const std::bad_alloc &) {
        s.no_name = true; // no memory for the name: report none rather than a wrong one
    }
}

void pubr_test_reset(void)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.restart();
}

} // extern "C"
