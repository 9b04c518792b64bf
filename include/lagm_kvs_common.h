/*
 * liblagm_kvs: common definitions shared by every public header.
 *
 * Status codes are unsigned 32-bit: 0 is success (also for a query that
 * found nothing), LAGM_ERR_INVALID a bad argument or stored data that does
 * not match the request, 1 exhausted memory. Codes of the store and of the
 * TLV engine pass through unchanged.
 */
#ifndef LAGM_KVS_COMMON_H
#define LAGM_KVS_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define LAGM_EXTERN_C_BEGIN extern "C" {
#define LAGM_EXTERN_C_END }
#else
#define LAGM_EXTERN_C_BEGIN
#define LAGM_EXTERN_C_END
#endif

/* Marks a name that liblagm_kvs.so exports; everything else is hidden. */
#if defined(LAGM_KVS_BUILDING)
#define LAGM_API __attribute__((visibility("default")))
#else
#define LAGM_API
#endif

/* Byte-packed record layout (fields at odd offsets, no padding). */
#define LAGM_PACKED __attribute__((packed))

/*
 * Marks a record type declared with a GNU extension that ISO C or ISO C++
 * does not have: a flexible array member (ISO C++ has none) or a struct
 * that ends in one nested as the last member of another struct (neither
 * language allows it). It stands before the typedef, so that it covers the
 * whole declaration: GCC and clang then keep -pedantic quiet for that
 * declaration alone and compile it exactly as without it (same layout,
 * same sizeof). Empty for a compiler that is not GCC or clang (__GNUC__
 * undefined), which must support these constructs on its own. A tool that
 * parses the headers itself, a binding generator say, may define
 * LAGM_EXTENSION empty before it includes them.
 */
#ifndef LAGM_EXTENSION
#if defined(__GNUC__)
#define LAGM_EXTENSION __extension__
#else
#define LAGM_EXTENSION
#endif
#endif

/* Compile-time layout checks usable from C99 and C++. */
#ifdef __cplusplus
#define LAGM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* gcc and clang accept the C11 keyword in C99 mode as well. */
#define LAGM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#define LAGM_ASSERT_SIZE(type, size) \
    LAGM_STATIC_ASSERT(sizeof(type) == (size), "size of " #type)
#define LAGM_ASSERT_OFFSET(type, field, off) \
    LAGM_STATIC_ASSERT(offsetof(type, field) == (off), "offset of " #type "." #field)

#define LAGM_OK 0u
/* Exhausted memory (and, in the payload codec, a bad argument). */
#define LAGM_ERR_NOMEM 1u
/* Bad argument, or stored data that does not match the request. */
#define LAGM_ERR_INVALID 0x402b0004u
/* The two sides' cross-chassis parameters disagree. */
#define LAGM_ERR_INCOMPATIBLE 0x402b0027u

#endif /* LAGM_KVS_COMMON_H */
