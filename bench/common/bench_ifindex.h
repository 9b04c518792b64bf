// ifIndex values for the benchmarks' content: port-channel c, and port p
// of slot s.
#ifndef LAGM_BENCH_IFINDEX_H
#define LAGM_BENCH_IFINDEX_H

#include <cstdint>

#include "if_index.h"

namespace lagm_bench {

inline uint32_t channel_if(uint32_t c)
{
    uint32_t v = 0;
    if_index_eth_port_channel_init(&v, static_cast<uint16_t>(c));
    return v;
}

inline uint32_t eth_if(uint32_t slot, uint32_t port)
{
    uint32_t v = 0;
    if_index_phy_ethernet_init(&v, slot, static_cast<uint8_t>(port), 0);
    return v;
}

}  // namespace lagm_bench

#endif
