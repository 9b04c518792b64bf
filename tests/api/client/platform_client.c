/* A client process that calls the installed platform components itself,
 * with their headers included by their own names. */
#include <stdio.h>

#include "if_index.h"
#include "supv.h"

int main(void)
{
    uint32_t if_index = 0;
    char name[32];
    if (if_index_eth_port_channel_init(&if_index, 10) != 0 || if_index_to_name(if_index, name, sizeof name) != 0)
        return 1;
    printf("ptn=%u name=%s\n", (unsigned)supv_ptn_get(), name);
    return 0;
}
