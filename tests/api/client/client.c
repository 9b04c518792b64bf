/* A client process that links the installed library. */
#include <stdio.h>

#include "lagm_kvs.h"

int main(void)
{
    printf("init_done=%u name=%s key=%llx\n", lagm_kvs_init_done, lagm_kvs_name,
           (unsigned long long)lagm_compose_kvs_key_pc_info_v2(10));
    return lagm_kvs_init_done == 1 ? 0 : 1;
}
