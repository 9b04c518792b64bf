// Allocation fault injection for test binaries that link lagm_test_malloc_fault.
//
// The test binary defines malloc, calloc, realloc and free; they forward to
// the next definition (libc, or the sanitizer runtime) and can be told to
// fail the n-th allocation from now on. Because an executable's definitions
// come first in symbol lookup, the library's own calls go through them too.
//
//   MallocFault fault(0);            // the next allocation fails
//   EXPECT_EQ(op(...), 1u);
//   EXPECT_EQ(fault.live(), 0);      // every block allocated since was freed
#ifndef LAGM_TESTS_MALLOC_FAULT_H
#define LAGM_TESTS_MALLOC_FAULT_H

#include <cstddef>
#include <cstdint>

namespace lagm_test {

// Arms a failure of allocation number `nth` (0 = the next one) for the life
// of the object; nth < 0 arms none and only counts.
class MallocFault {
public:
    explicit MallocFault(long nth = -1);
    ~MallocFault();
    MallocFault(const MallocFault &) = delete;
    MallocFault &operator=(const MallocFault &) = delete;

    // Blocks allocated since construction and not freed yet (net count of
    // this thread's allocations minus frees of any block).
    long live() const;
    // Allocation calls since construction (failed ones included).
    long calls() const;
    // Size asked for by the most recent successful allocation.
    size_t last_size() const;
    // Whether the armed failure has happened.
    bool fired() const;
};

// Runs op() with allocation n failing, for n = 0, 1, ... until op() makes no
// more allocations than n; calls check(n) after each failing run. Returns
// the number of allocations op() makes when nothing fails.
template <class Op, class Check>
long for_each_allocation_failure(Op op, Check check)
{
    for (long n = 0;; ++n) {
        bool fired;
        {
            MallocFault fault(n);
            op();
            fired = fault.fired();
            if (fired) check(n, fault);
        }
        if (!fired) return n;
    }
}

}  // namespace lagm_test

#endif
