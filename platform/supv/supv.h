/*
 * Partition service (platform component).
 *
 * Stands in for the platform's partition supervisor: the caller's own
 * partition and the partition service type (1: a request names the
 * database of the partition in its record; any other value: the own
 * database; 0 also means "ask again").
 *
 * Settings read from the environment when the component is first used:
 *   LAGM_PTN_ID        own partition id (default 0)
 *   LAGM_PTN_SRV_TYPE  partition service type (default 2)
 * Values are whole unsigned 32-bit numbers: decimal digits without a
 * leading zero, or 0x and hex digits; no sign, no spaces. Anything else
 * leaves the default, and supv_ptn_setting_fault reports it for
 * LAGM_PTN_ID. These are the start-up settings.
 */
#ifndef LAGM_PLATFORM_SUPV_H
#define LAGM_PLATFORM_SUPV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t supv_ptn_get(void);
uint32_t supv_ptn_srv_type_get(void);
/* The text of LAGM_PTN_ID when it is set but is not such a number (the own
 * partition is then the default, 0, which the setting did not ask for);
 * null when it is unset or valid. */
const char *supv_ptn_setting_fault(void);

/* ---- tests ------------------------------------------------------------- */
void supv_test_set_ptn(uint32_t ptn_id);
/* The next calls return these types in turn, then the last one for good;
 * no types (null or n 0): the start-up type. */
void supv_test_set_srv_type(uint32_t srv_type);
void supv_test_set_srv_type_sequence(const uint32_t *types, uint32_t n);
/* supv_ptn_srv_type_get calls so far. */
uint32_t supv_test_srv_type_calls(void);
/* Back to the start-up settings; the call count starts again at 0. */
void supv_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_SUPV_H */
