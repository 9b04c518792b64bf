/*
 * liblagm_kvs: common definitions shared by every public header, and the
 * list of every result code the library's calls return (below, "Result
 * codes").
 *
 * How each call is described: every call in these headers has a comment of
 * one form. First what the call does, in a sentence or two, then:
 *
 *   arguments    one "param" line each, marked [in], [out] or [in,out]:
 *                what it must point at, whether null is allowed, what a
 *                size counts;
 *   result       a "return" line, and one "retval" line for every code the
 *                call can return, with its meaning there;
 *   Ownership    who owns what the call hands back, how it is released
 *                (free, for everything the library allocates) and how long
 *                a pointer into memory that is not the caller's stays
 *                valid.
 *
 * The record operations and the v2 payload functions are generated from
 * one pattern each: the pattern is described once, in this form, where its
 * macro is defined (LAGM_RECORD_OPS_DECLARE in lagm_record_ops.h,
 * LAGM_PAYLOAD_V2_DECLARE in lagm_payload.h), with the rule that names each
 * record's or family's functions.
 *
 * The library allocates with malloc only; a caller releases what it is
 * handed with free. Nothing it hands out points into a buffer of its own
 * that a later call could change.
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

/*
 * Result codes.
 *
 * A call that returns a status returns a uint32_t: LAGM_OK (0) on success,
 * otherwise a code. The library has four codes of its own; every other code
 * comes from a platform component and is passed up unchanged. Each call's
 * comment lists the codes it can return and what they mean there.
 *
 * The library's own codes:
 *
 *   LAGM_OK                0           success; also a query that found
 *                                      nothing (its comment says how the
 *                                      answer tells "nothing")
 *   LAGM_ERR_NOMEM         1           memory ran out. Also the one
 *                                      refusal code of the v2 payload codec
 *                                      (lagm_payload.h: a null argument, a
 *                                      buffer that is too small) and of
 *                                      lagm_parse_notif_interface_changed_v2,
 *                                      and the "record read failed" answer
 *                                      of lagm_get_pc_mbr_ifidx_from_rbh and
 *                                      lagm_get_tcx_operational_param
 *   LAGM_ERR_INVALID       0x402b0004  a bad argument (a null pointer where
 *                                      one is needed), or stored data that
 *                                      does not match the request
 *                                      (malformed, of another channel)
 *   LAGM_ERR_INCOMPATIBLE  0x402b0027  lagm_tcx_compat_check only: the two
 *                                      sides' cross-chassis parameters
 *                                      disagree
 *
 * The key-value store's codes (the store client, kvs.h), from every call
 * that reads the database. The two "absent" codes are the ones the library
 * relies on; the others are listed with the values of our platform's store
 * (platform/kvs/kvs.h); another platform's store may return codes of its
 * own, which pass up the same way.
 *
 *   KVS_ERR_NO_ENTRY       0x40480003  the key is absent
 *   KVS_ERR_NO_MORE        0x411a0007  the key is absent / a walk is over
 *   KVS_ERR_INVALID_ARG    0x411a0001  the store refused an argument
 *   KVS_ERR_NO_DB          0x411a0002  no database of that name (as when
 *                                      lagm_kvs_name is empty)
 *   KVS_ERR_BACKEND        0x411a0003  the store's backend failed
 *   KVS_ERR_NO_WALK        0x411a0004  a walk step without a walk
 *   KVS_ERR_NO_BACKEND     0x411a0005  the store has no usable backend
 *
 * The TLV engine's codes (tlvu.h), from the record operations and from the
 * calls built on them (payloads, notifications, record parses) and the TLV
 * array walks; values of our platform's engine (platform/tlv/tlvu.h):
 *
 *   TLVU_ERR_NULL          0x40c10001  a required pointer is null
 *   TLVU_ERR_TRUNCATED     0x40c10002  the input ends inside a field
 *   TLVU_ERR_TAG           0x40c10003  a field's tag is not the expected one
 *   TLVU_ERR_LENGTH        0x40c10004  a field's length is not the expected one
 *   TLVU_ERR_COUNT         0x40c10005  counted elements disagree with their count
 *   TLVU_ERR_OVERFLOW      0x40c10006  a size does not fit in 32 bits
 *   TLVU_ERR_NOMEM         0x40c10007  the engine's allocation failed
 *   TLVU_ERR_NOSPACE       0x40c10008  the output does not fit the room given
 *   TLVU_ERR_TABLE         0x40c10009  a schema table breaks the format's rules
 *   TLVU_ERR_NOT_FOUND     0x40c1000a  no such field or array entry
 *   TLVU_ERR_END           0x40c1000b  an iteration is past its last entry
 *   TLVU_ERR_ARG           0x40c1000c  a flag or reserved argument has a value
 *                                      the call does not accept
 *
 * The store's and the engine's names are not defined here: a client that
 * compares with them includes the platform's kvs.h or tlvu.h (installed in
 * include/lagm_kvs/platform, pkg-config lagm_kvs_platform).
 */
#define LAGM_OK 0u
/* Memory ran out; in the payload codec and the interface-changed summary
 * also a refused argument or buffer. */
#define LAGM_ERR_NOMEM 1u
/* A bad argument, or stored data that does not match the request. */
#define LAGM_ERR_INVALID 0x402b0004u
/* The two sides' cross-chassis parameters disagree. */
#define LAGM_ERR_INCOMPATIBLE 0x402b0027u

#endif /* LAGM_KVS_COMMON_H */
