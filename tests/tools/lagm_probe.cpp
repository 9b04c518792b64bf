// A client process of the library for the multi-process tool tests; its
// store comes from LAGM_KVS_BACKEND and LAGM_KVS_DIR like any client's.
//
//   lagm_probe idle           reads once (the version-2 marker), writes one
//                             byte to standard output, then holds the
//                             library open until its standard input ends
//   lagm_probe pc-info N PTN  reads port-channel N of partition PTN
//                             (lagm_get_pc_info) and prints its result code
//   lagm_probe lacp-count     counts the LACP port-channels
//                             (lagm_get_num_lacp_pcs, which prints a line)
//                             and prints the count and the result code
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "if_index.h"
#include "lagm_kvs.h"

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "idle") == 0) {
        (void)lagm_check_global_version_2_key_exists();
        if (::write(STDOUT_FILENO, "r", 1) != 1) return 1;
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "pc-info") == 0) {
        lagm_kvs_info_t rec;
        std::memset(&rec, 0, sizeof rec);
        uint32_t pc_if_index = 0;
        if (if_index_eth_port_channel_init(&pc_if_index, uint16_t(std::atoi(argv[2]))) != 0) return 2;
        rec.pc_if_index = pc_if_index;
        rec.ptn_id = uint16_t(std::atoi(argv[3]));
        std::printf("0x%x\n", unsigned(lagm_get_pc_info(&rec)));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "lacp-count") == 0) {
        uint32_t count = 0;
        const uint32_t rc = lagm_get_num_lacp_pcs(&count);
        std::printf("%u 0x%x\n", unsigned(count), unsigned(rc));
        std::fprintf(stderr, "lagm_probe: %u LACP port-channels\n", unsigned(count));
        return rc == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: lagm_probe idle | pc-info CHANNEL PARTITION | lacp-count\n");
    return 2;
}
