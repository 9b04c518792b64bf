// Interposed allocator for tests; see malloc_fault.h.
#include "malloc_fault.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn next_malloc;
calloc_fn next_calloc;
realloc_fn next_realloc;
free_fn next_free;

// dlsym may allocate before the real calloc is known: serve it from here.
alignas(16) unsigned char bootstrap[4096];
size_t bootstrap_used;
bool resolving;

bool from_bootstrap(const void *p)
{
    auto *b = static_cast<const unsigned char *>(p);
    return b >= bootstrap && b < bootstrap + sizeof bootstrap;
}

// Under a sanitizer the runtime's own allocator is reached through its
// interceptor symbols; asking dlsym would recurse into the runtime while it
// starts. Without one, the next definition is libc's.
extern "C" void *__interceptor_malloc(size_t) __attribute__((weak));
extern "C" void *__interceptor_calloc(size_t, size_t) __attribute__((weak));
extern "C" void *__interceptor_realloc(void *, size_t) __attribute__((weak));
extern "C" void __interceptor_free(void *) __attribute__((weak));

void resolve()
{
    if (next_free != nullptr || resolving) return;
    if (__interceptor_malloc != nullptr && __interceptor_free != nullptr) {
        next_malloc = __interceptor_malloc;
        next_calloc = __interceptor_calloc;
        next_realloc = __interceptor_realloc;
        next_free = __interceptor_free;
        return;
    }
    resolving = true;
    next_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    next_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    next_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    next_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

// Only the armed thread's allocations are counted and failed.
thread_local bool t_armed;
thread_local long t_fail_at = -1;
thread_local long t_calls_made;
thread_local long t_live_blocks;
thread_local size_t t_last_size;
thread_local bool t_fired;

// True when this allocation is to fail.
bool next_fails()
{
    if (!t_armed) return false;
    long n = t_calls_made++;
    if (n == t_fail_at) {
        t_fired = true;
        return true;
    }
    return false;
}

void *note(void *p, size_t size)
{
    if (t_armed && p != nullptr) {
        ++t_live_blocks;
        t_last_size = size;
    }
    return p;
}

}  // namespace

extern "C" {

void *malloc(size_t size)
{
    resolve();
    if (next_malloc == nullptr) {
        size_t rounded = (size + 15) & ~size_t{15};
        if (bootstrap_used + rounded > sizeof bootstrap) return nullptr;
        void *p = bootstrap + bootstrap_used;
        bootstrap_used += rounded;
        return p;
    }
    if (next_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return note(next_malloc(size), size);
}

void *calloc(size_t n, size_t size)
{
    resolve();
    if (next_calloc == nullptr) {
        if (size != 0 && n > SIZE_MAX / size) return nullptr;
        void *p = malloc(n * size);
        if (p != nullptr) memset(p, 0, n * size);
        return p;
    }
    if (next_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return note(next_calloc(n, size), n * size);
}

void *realloc(void *old, size_t size)
{
    resolve();
    if (from_bootstrap(old)) {
        void *p = malloc(size);
        if (p != nullptr) memcpy(p, old, size);
        return p;
    }
    if (next_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *p = next_realloc(old, size);
    if (t_armed && p != nullptr && old == nullptr) ++t_live_blocks;
    if (t_armed && p != nullptr) t_last_size = size;
    return p;
}

void free(void *p)
{
    if (p == nullptr || from_bootstrap(p)) return;
    resolve();
    if (t_armed) --t_live_blocks;
    next_free(p);
}

}  // extern "C"

namespace lagm_test {

MallocFault::MallocFault(long nth)
{
    t_fail_at = nth;
    t_calls_made = 0;
    t_live_blocks = 0;
    t_last_size = 0;
    t_fired = false;
    t_armed = true;
}

MallocFault::~MallocFault()
{
    t_armed = false;
    t_fail_at = -1;
}

long MallocFault::live() const { return t_live_blocks; }
long MallocFault::calls() const { return t_calls_made; }
size_t MallocFault::last_size() const { return t_last_size; }
bool MallocFault::fired() const { return t_fired; }

}  // namespace lagm_test
