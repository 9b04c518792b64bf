/* Loads liblagm_kvs with dlopen and reports what its start-up did. A start-up
 * that aborts is reported as "aborted". */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kvs.h"
#include "pubr.h"

static void on_abort(int sig)
{
    static const char msg[] = "aborted\n";
    (void)sig;
    if (write(STDOUT_FILENO, msg, sizeof msg - 1) < 0) _exit(3);
    _exit(0);
}

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    signal(SIGABRT, on_abort);
    void *lib = dlopen(argv[1], RTLD_NOW);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    const unsigned *init_done = (const unsigned *)dlsym(lib, "lagm_kvs_init_done");
    const char *name = (const char *)dlsym(lib, "lagm_kvs_name");
    int (*version2)(void) = (int (*)(void))dlsym(lib, "lagm_check_global_version_2_key_exists");
    if (init_done == NULL || name == NULL || version2 == NULL) return 2;

    pubr_test_registration_t reg;
    pubr_test_get_registration(&reg);
    printf("init_done=%u name=[%s] registrations=%u version2=%d", *init_done, name, reg.calls,
           version2());
    if (name[0] == '\0') {
        /* With no name, reads must fail with a store code, not crash. */
        unsigned char key[8] = {0x42, 0, 0, 0, 0xab, 0xbc, 0xcd, 0xda};
        kvs_datum_t datum = {key, sizeof key};
        int err = 0;
        (void)kvs_read(name, &datum, &err);
        printf(" read_err=0x%x", (unsigned)err);
    }
    printf("\n");
    return 0;
}
