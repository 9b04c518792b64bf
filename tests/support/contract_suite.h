// The contract-only suite (LAGM_CONTRACT_SUITE, the contract presets): the
// library's tests run over a platform that offers the contract's calls
// alone. A test of what an extension of our platform adds skips there and
// names the extension.
#ifndef LAGM_TESTS_SUPPORT_CONTRACT_SUITE_H
#define LAGM_TESTS_SUPPORT_CONTRACT_SUITE_H

#include <gtest/gtest.h>

#ifndef LAGM_CONTRACT_SUITE
#define LAGM_CONTRACT_SUITE 0
#endif

// Skips the test in the contract-only suite: what it checks is the work of
// the named extension of our platform (docs/platform-contract.md).
#define LAGM_SKIP_WITHOUT_EXTENSION(extension)                                           \
    do {                                                                                 \
        if (LAGM_CONTRACT_SUITE)                                                         \
            GTEST_SKIP() << "checks what " extension " of our platform adds; the "       \
                            "contract-only platform lacks it";                           \
    } while (0)

#endif
