// SPDX-License-Identifier: MIT
// The loaded library says which build options it was made with, and what it
// says is what its objects do: a mutex it creates inherits priority exactly
// when it reports BASESVC_FEATURE_PRIORITY_INHERITANCE.
#include <gtest/gtest.h>

#include <pthread.h>

#include "basesvc.h"

namespace
{

// glibc marks a priority-inheriting mutex in its kind word
// (PTHREAD_MUTEX_PRIO_INHERIT_NP); the library's mutex is read back there.
constexpr int kGlibcPrioInheritKind = 32;

bool created_mutex_inherits_priority(bool &created)
{
    bs_mutex_t mutex = nullptr;
    created = bs_mutex_create("features", &mutex) == 0;
    if (!created)
        return false;
    const bool inherits = (mutex->__data.__kind & kGlibcPrioInheritKind) != 0;
    bs_mutex_destroy(mutex);
    return inherits;
}

TEST(BuildFeatures, NamesOnlyKnownOptions)
{
    EXPECT_EQ(bs_build_features() & ~static_cast<unsigned int>(BASESVC_FEATURE_PRIORITY_INHERITANCE), 0u);
}

TEST(BuildFeatures, PriorityInheritanceIsWhatTheMutexesDo)
{
    bool created = false;
    const bool inherits = created_mutex_inherits_priority(created);
    const bool reported = (bs_build_features() & BASESVC_FEATURE_PRIORITY_INHERITANCE) != 0;
    if (!created) {
        // Only a priority-inheriting mutex can be refused by the system.
        EXPECT_TRUE(reported);
        GTEST_SKIP() << "the system refuses a priority-inheriting mutex";
    }
    EXPECT_EQ(reported, inherits);
}

} // namespace
