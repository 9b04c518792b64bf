// What the store admin client (store_admin_client.cpp) offers besides the
// kvs_admin_* calls of kvs_admin.h.
#ifndef LAGM_TESTS_SUPPORT_STORE_ADMIN_CLIENT_H
#define LAGM_TESTS_SUPPORT_STORE_ADMIN_CLIENT_H

#include <sys/types.h>

namespace lagm_test {

// The process id of this process's store admin server; -1 before its first
// admin call (in a forked child: before the child's own first one).
pid_t store_admin_server_pid();

} // namespace lagm_test

#endif
