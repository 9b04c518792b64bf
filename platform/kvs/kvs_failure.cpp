// Failure causes: the calling thread's last one, for kvs_last_error.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kvs.h"
#include "kvs_backend.h"

namespace lagm::kvs {
namespace {

// Plain data, so that the thread_local needs no destructor.
constexpr size_t kCauseRoom = 512;
thread_local char t_cause[kCauseRoom];

void write_cause(size_t at, const char *format, va_list args)
{
    if (at >= kCauseRoom - 1) return;
    std::vsnprintf(t_cause + at, kCauseRoom - at, format, args);
    for (char *c = t_cause + at; *c != '\0'; ++c)
        if (*c == '\n' || *c == '\r') *c = ' ';
}

} // namespace

int failure(int code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_cause(0, format, args);
    va_end(args);
    return code;
}

void failure_append(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_cause(std::strlen(t_cause), format, args);
    va_end(args);
}

int no_memory()
{
    return failure(KVS_ERR_BACKEND, "out of memory in the store");
}

} // namespace lagm::kvs

extern "C" const char *kvs_last_error(void)
{
    return lagm::kvs::t_cause;
}
