// Failure causes: the calling thread's last one, for kvs_last_error.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kvs.h"
#include "kvs_backend.h"
#include "kvs_thread.h"

namespace lagm::kvs {
namespace {

// Writes from offset at, cutting the text to the room left and always ending it with a zero byte.
void write_cause(char *cause, size_t at, const char *format, va_list args)
{
    // With only the terminator's byte left, the cause already there stays as it is.
    if (at >= kCauseRoom - 1) return;
    std::vsnprintf(cause + at, kCauseRoom - at, format, args);
    // Paths and names in the arguments may hold line breaks; the cause stays one line.
    for (char *c = cause + at; *c != '\0'; ++c)
        if (*c == '\n' || *c == '\r') *c = ' ';
}

} // namespace

int failure(int code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_cause(store_thread().cause, 0, format, args);
    va_end(args);
    return code;
}

// Continues after the thread's current cause, so it belongs after failure().
void failure_append(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *const cause = store_thread().cause;
    write_cause(cause, std::strlen(cause), format, args);
    va_end(args);
}

int no_memory()
{
    return failure(KVS_ERR_BACKEND, "out of memory in the store");
}

} // namespace lagm::kvs

extern "C" const char *kvs_last_error(void)
{
    return lagm::kvs::store_thread().cause;
}
