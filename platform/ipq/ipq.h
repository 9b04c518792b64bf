/*
 * Message library (platform component).
 *
 * Stands in for the platform's inter-process message queue library: a
 * received message and its payload bytes.
 */
#ifndef LAGM_PLATFORM_IPQ_H
#define LAGM_PLATFORM_IPQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ipq_msg ipq_msg_t;

/* Payload of a message and its length in bytes (null / 0 for a null msg). */
void *ipq_payload_get(const ipq_msg_t *msg);
uint32_t ipq_payload_size(const ipq_msg_t *msg);

/* ---- building messages (tests and tools) ------------------------------- */
/* A message whose payload is a copy of len bytes (null on no memory). */
ipq_msg_t *ipq_msg_new(const void *payload, uint32_t len);
void ipq_msg_free(ipq_msg_t *msg);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_IPQ_H */
