/*
 * Publisher client (platform component).
 *
 * Stands in for the platform's database publisher: a process registers the
 * databases it follows, asks for the name of a partition's copy of a
 * database, and finds the database payload inside a publisher notification.
 *
 * Database names: pubr_kvs_get_name(ptn, base) is "<base>_ptn<ptn>", for
 * example "lagm_kvs_ptn0".
 *
 * Notification layout inside a message payload (ipq.h): a publisher header
 * of PUBR_KVS_MSG_HDR_SIZE bytes (magic PUBR_KVS_MSG_MAGIC, then the
 * header's own length; both 32-bit big-endian), then the database payload,
 * which ends where the message payload ends.
 *
 * Settings read from the environment when the component is first used
 * (tests; a process that never sets them gets the behaviour above):
 *   PUBR_TEST_INIT_RESULT  result of pubr_kvs_publisher_lib_init (default 0;
 *                          decimal or 0x hex, anything else is ignored)
 *   PUBR_TEST_NAME         name returned by pubr_kvs_get_name for any partition
 *   PUBR_TEST_NO_NAME=1    pubr_kvs_get_name returns null
 */
#ifndef LAGM_PLATFORM_PUBR_H
#define LAGM_PLATFORM_PUBR_H

#include <stdint.h>

#include "ipq.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Description of one database a process follows. */
typedef struct pubr_kvs_db_desc {
    const char *base_name;  /* "lagm_kvs" */
    uint32_t flags;         /* 1 */
    uint32_t service_id;    /* 0xf805 */
    const uint32_t *msg_ids;/* exactly four message ids, no count */
    uint32_t reserved[4];   /* 0 */
} pubr_kvs_db_desc_t;

/* Registration list handed to pubr_kvs_publisher_lib_init. */
typedef struct pubr_kvs_reg_list {
    uint32_t count;         /* databases described: 1 */
    uint32_t reserved[3];   /* 0 */
    const pubr_kvs_db_desc_t *db;
} pubr_kvs_reg_list_t;

#define PUBR_KVS_MSG_IDS 4u
#define PUBR_KVS_MSG_MAGIC 0x50554252u /* "PUBR" */
#define PUBR_KVS_MSG_HDR_SIZE 8u

#define PUBR_ERR_INVALID 0x40d10001 /* malformed registration */

/* 0: registered. The list is checked and copied, never kept. Refused with
 * PUBR_ERR_INVALID unless: the list is non-null, count 1, reserved words 0;
 * the description is non-null, its reserved words 0, its base name
 * non-null and ending within 64 bytes, its message id list non-null. A
 * well-formed registration gets the injected result (0 by default). */
int pubr_kvs_publisher_lib_init(const pubr_kvs_reg_list_t *reg);

/* Name of the partition's copy of database base; owned by the component,
 * valid for the life of the process (also after the test name changes).
 * Null for a null base, or when no name is set for tests. */
const char *pubr_kvs_get_name(uint32_t ptn_id, const char *base);

/* Start of the database payload inside a notification message, or null
 * when the message holds no complete publisher header. Never points past
 * the end of the message payload. */
void *pubr_kvs_msg_payload_get(const ipq_msg_t *msg);

/* ---- tests and tools --------------------------------------------------- */

/* Builds a notification message around a database payload (free it with
 * ipq_msg_free). */
ipq_msg_t *pubr_kvs_msg_build(const void *db_payload, uint32_t len);

/* What the last pubr_kvs_publisher_lib_init call was handed, refused ones
 * included (fields behind a null pointer stay 0; a base name is cut to 63
 * characters). */
typedef struct pubr_test_registration {
    uint32_t calls;          /* pubr_kvs_publisher_lib_init calls so far */
    pubr_kvs_reg_list_t list;/* copy of the list (db points at desc below) */
    pubr_kvs_db_desc_t desc; /* copy of the description */
    char base_name[64];      /* copy of the base name */
    uint32_t msg_ids[PUBR_KVS_MSG_IDS];
} pubr_test_registration_t;
void pubr_test_get_registration(pubr_test_registration_t *out);

void pubr_test_set_init_result(int result);
/* name: every partition's name from now on; null with no_name 1: no name. */
void pubr_test_set_name(const char *name, int no_name);
/* Back to the start-up settings: the documented names and results, or
 * those the environment set. The registration record stays. */
void pubr_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_PUBR_H */
