// Partition service: the own partition id and the partition service type,
// taken from the environment on first use and changeable by tests.
#include "supv.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDefaultPtn = 0;
constexpr uint32_t kDefaultSrvType = 2;

// A whole unsigned 32-bit number: decimal digits (no leading zero, which
// another parser might read as octal), or 0x and hex digits. Nothing else,
// so that a mistyped setting cannot turn into a random partition.
bool parse_u32(const char *text, uint32_t &out)
{
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    if (*digits == '\0' || (!hex && digits[0] == '0' && digits[1] != '\0')) return false;
    uint64_t v = 0;
    for (const char *p = digits; *p != '\0'; ++p) {
        const char c = *p;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        if (v > UINT32_MAX) return false;
    }
    out = uint32_t(v);
    return true;
}

// The setting's value, else the fallback; faulty := whether it is set but
// not a number (also when empty).
uint32_t env_u32(const char *var, uint32_t fallback, bool &faulty)
{
    const char *text = std::getenv(var);
    uint32_t v = fallback;
    faulty = text != nullptr && !parse_u32(text, v);
    return faulty ? fallback : v;
}

struct State {
    std::mutex mu;
    bool loaded = false;
    uint32_t start_ptn = kDefaultPtn;
    uint32_t start_srv_type = kDefaultSrvType;
    uint32_t ptn = kDefaultPtn;
    // Types still to hand out before steady_srv_type, which stays for good.
    std::vector<uint32_t> pending_srv_types;
    size_t next_pending = 0;
    uint32_t steady_srv_type = kDefaultSrvType;
    uint32_t srv_type_calls = 0;
    bool ptn_faulty = false;
    std::string ptn_setting;  // LAGM_PTN_ID's text when ptn_faulty

    // Caller holds mu.
    void load()
    {
        if (loaded) return;
        loaded = true;
        start_ptn = env_u32("LAGM_PTN_ID", kDefaultPtn, ptn_faulty);
        try {
            if (ptn_faulty) ptn_setting = std::getenv("LAGM_PTN_ID");
        } catch (const std::bad_alloc &) {
            // No room for the text: the fault is still reported, without it.
        }
        bool ignored = false;
        start_srv_type = env_u32("LAGM_PTN_SRV_TYPE", kDefaultSrvType, ignored);
        restart();
    }
    void restart()
    {
        ptn = start_ptn;
        pending_srv_types.clear();
        next_pending = 0;
        steady_srv_type = start_srv_type;
        srv_type_calls = 0;
    }
};

// Never destroyed, so that exit-time code of other libraries may still ask.
alignas(State) unsigned char g_state_room[sizeof(State)];
State &g_state = *new (g_state_room) State; // made when the library is loaded

State &state()
{
    return g_state;
}

} // namespace

extern "C" {

uint32_t supv_ptn_get(void)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    return s.ptn;
}

uint32_t supv_ptn_srv_type_get(void)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    ++s.srv_type_calls;
    if (s.next_pending < s.pending_srv_types.size()) return s.pending_srv_types[s.next_pending++];
    return s.steady_srv_type;
}

const char *supv_ptn_setting_fault(void)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    return s.ptn_faulty ? s.ptn_setting.c_str() : nullptr;
}

void supv_test_set_ptn(uint32_t ptn_id)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.ptn = ptn_id;
}

void supv_test_set_srv_type(uint32_t srv_type)
{
    supv_test_set_srv_type_sequence(&srv_type, 1);
}

void supv_test_set_srv_type_sequence(const uint32_t *types, uint32_t n)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.pending_srv_types.clear();
    s.next_pending = 0;
    if (types == nullptr || n == 0) {
        s.steady_srv_type = s.start_srv_type;
        return;
    }
    s.steady_srv_type = types[n - 1];
    try {
        s.pending_srv_types.assign(types, types + (n - 1));
    } catch (const std::bad_alloc &) {
        // No memory for the lead-in: the last type alone still holds.
    }
}

uint32_t supv_test_srv_type_calls(void)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.srv_type_calls;
}

void supv_test_reset(void)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.load();
    s.restart();
}

} // extern "C"
