// Message library under exhausted memory.
#include <gtest/gtest.h>

#include "ipq.h"
#include "malloc_fault.h"

namespace {

// Fails each allocation of message creation in turn and checks that no block stays live and no
// message is returned.
TEST(MessageAllocation, NoMemoryGivesNoMessageAndLeaksNothing)
{
    const char bytes[] = "payload";
    long allocations = lagm_test::for_each_allocation_failure(
        [&] { ipq_msg_free(ipq_msg_new(bytes, sizeof bytes)); },
        [](long n, const lagm_test::MallocFault &fault) {
            EXPECT_EQ(fault.live(), 0) << "allocation " << n;
        });
    EXPECT_EQ(allocations, 2);
    // Index 0 fails the first allocation, 1 the second, after one has succeeded.
    for (long n = 0; n < 2; ++n) {
        lagm_test::MallocFault fault(n);
        EXPECT_EQ(ipq_msg_new(bytes, sizeof bytes), nullptr) << n;
    }
}

}  // namespace
