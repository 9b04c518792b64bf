// The partition service's test settings (supv_test_* of supv.h) for a test
// process whose partition service is the contract-only one, which exports
// supv_ptn_get and supv_ptn_srv_type_get alone. The test executable
// defines both, so that the library binds to them: a setting made here
// answers, otherwise the call goes on to the partition service. The state
// is constant-initialised, since the library asks at its own load, before
// the executable's constructors run.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "supv.h"

namespace {

using Fn = uint32_t (*)(void);

Fn next(const char *name)
{
    Fn f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    if (f == nullptr) std::abort();  // no partition service below the test process
    return f;
}

std::atomic<uint32_t> g_srv_type_calls{0};

struct Settings {
    std::mutex mu;
    bool ptn_set = false;
    uint32_t ptn = 0;
    // Types to hand out in turn, the last of them for good; none: the
    // service's own answer.
    std::vector<uint32_t> srv_types;
    size_t next = 0;
};

Settings &settings()
{
    static Settings s;  // first used after start-up: the library asks through the service then
    return s;
}

// Whether any setting was made; before that no lock or static is touched,
// so the library's load-time calls go straight to the service.
std::atomic<bool> g_settings_used{false};

}  // namespace

extern "C" {
#pragma GCC visibility push(default)

uint32_t supv_ptn_get(void)
{
    static const Fn service = next("supv_ptn_get");
    if (g_settings_used.load()) {
        Settings &s = settings();
        std::lock_guard lock(s.mu);
        if (s.ptn_set) return s.ptn;
    }
    return service();
}

uint32_t supv_ptn_srv_type_get(void)
{
    static const Fn service = next("supv_ptn_srv_type_get");
    ++g_srv_type_calls;
    if (g_settings_used.load()) {
        Settings &s = settings();
        std::lock_guard lock(s.mu);
        if (!s.srv_types.empty()) {
            const uint32_t type = s.srv_types[s.next];
            if (s.next + 1 < s.srv_types.size()) ++s.next;
            return type;
        }
    }
    return service();
}

void supv_test_set_ptn(uint32_t ptn_id)
{
    Settings &s = settings();
    std::lock_guard lock(s.mu);
    s.ptn_set = true;
    s.ptn = ptn_id;
    g_settings_used.store(true);
}

void supv_test_set_srv_type_sequence(const uint32_t *types, uint32_t n)
{
    Settings &s = settings();
    std::lock_guard lock(s.mu);
    s.srv_types.assign(types, types + (types != nullptr ? n : 0));
    s.next = 0;
    g_settings_used.store(true);
}

void supv_test_set_srv_type(uint32_t srv_type)
{
    supv_test_set_srv_type_sequence(&srv_type, 1);
}

uint32_t supv_test_srv_type_calls(void)
{
    return g_srv_type_calls.load();
}

void supv_test_reset(void)
{
    Settings &s = settings();
    std::lock_guard lock(s.mu);
    s.ptn_set = false;
    s.srv_types.clear();
    s.next = 0;
    g_srv_type_calls.store(0);
}

#pragma GCC visibility pop
}
