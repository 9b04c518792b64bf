// What the contract-side store hooks (contract_store_hooks.cpp) offer the
// other test support code besides the calls of kvs.h and kvs_admin.h.
#ifndef LAGM_TESTS_SUPPORT_CONTRACT_STORE_HOOKS_H
#define LAGM_TESTS_SUPPORT_CONTRACT_STORE_HOOKS_H

namespace lagm_test {

// Ends this process's walk of one database / of every database, as a clear
// of the store does: the next kvs_getnext of such a name fails with
// KVS_ERR_NO_WALK until a walk of it starts again. The store admin client
// calls them after its clears, which its server performs.
void forget_walks(const char *name);
void forget_all_walks();

} // namespace lagm_test

#endif
