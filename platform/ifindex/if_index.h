/*
 * Interface-index functions (platform component).
 *
 * Stands in for the platform's ifIndex library. An ifIndex is 32 bits:
 *
 *   bits 31..24  interface type
 *   bits 23..10  unit, by type:
 *                  Ethernet port (IF_TYPE_ETH):  slot 23..17, port 16..10
 *                  hif port (IF_TYPE_HIF):       sat slot 23..16, port 15..10
 *                  port-channel (IF_TYPE_PORT_CHANNEL): channel 21..10
 *   bits  9..0   sub-interface number (0 = the main interface)
 *
 * Names: "Ethernet<slot>/<port>", "Ethernet<satslot>/1/<port>" (hif),
 * "port-channel<channel>", each optionally ".<sub-interface>".
 * Every function returns 0 on success and IF_INDEX_ERR_INVALID otherwise.
 * Every field may be 0. A constructor given a field out of range sets the
 * ifIndex to 0, which is no interface. An ifIndex is well-formed when its
 * type is one of the three and its unused unit bits are 0.
 */
#ifndef LAGM_PLATFORM_IF_INDEX_H
#define LAGM_PLATFORM_IF_INDEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IF_TYPE_ETH 0x06u
#define IF_TYPE_PORT_CHANNEL 0x16u
#define IF_TYPE_HIF 31u

#define IF_INDEX_MAX_SLOT 127u
#define IF_INDEX_MAX_PORT 127u
#define IF_INDEX_MAX_SAT_SLOT 255u
#define IF_INDEX_MAX_SAT_PORT 63u
#define IF_INDEX_MAX_CHANNEL 4095u
#define IF_INDEX_MAX_SUBINTF 1023u

#define IF_INDEX_ERR_INVALID 0x40e10001

/* *type := the interface type; unknown or null ifIndex: error, *type 0. */
int if_index_get_type(uint32_t if_index, uint8_t *type);
int if_index_eth_port_channel_init(uint32_t *if_index, uint16_t channel);
int if_index_phy_ethernet_init(uint32_t *if_index, uint32_t slot, uint8_t port,
                               uint32_t subintf);
int if_index_sat_phy_eth_port_init_from_slot_port_subintf(uint32_t *if_index,
                                                          uint32_t slot,
                                                          uint8_t port,
                                                          uint32_t subintf);
/* 1 when if_index is a sub-interface, else 0. */
int if_index_is_sub_intf(uint32_t if_index);
/* The main interface of a sub-interface (if_index itself otherwise). */
uint32_t if_index_get_mainintf_from_subintf(uint32_t if_index);

/* ---- tools and readable output ---------------------------------------- */
int if_index_port_channel_subintf_init(uint32_t *if_index, uint16_t channel,
                                       uint32_t subintf);
/* Unit fields of an ifIndex (any output may be null). */
int if_index_decode(uint32_t if_index, uint8_t *type, uint32_t *slot,
                    uint32_t *port, uint32_t *subintf);
/* Writes the name into buf (NUL-terminated, cut to size). An ifIndex that
 * is not well-formed is written as "ifindex-0x<8 hex digits>", with
 * IF_INDEX_ERR_INVALID. */
int if_index_to_name(uint32_t if_index, char *buf, size_t size);
/* Parses a name; case of the type word is ignored. Refused (and *if_index
 * left as it was): anything else, trailing text, fields out of range, ".0". */
int if_index_from_name(const char *name, uint32_t *if_index);

#ifdef __cplusplus
}
#endif

#endif /* LAGM_PLATFORM_IF_INDEX_H */
