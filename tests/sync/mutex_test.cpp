// SPDX-License-Identifier: MIT
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "basesvc.h"

namespace
{

// Asks another thread whether it can take the mutex now, and gives it back if
// it could.
bool other_thread_can_take(bs_mutex_t mutex)
{
    bool taken = false;
    // A separate thread is needed because the owner can relock the mutex, so a try from the owner
    // would prove nothing. The join completes before taken is read.
    std::thread([&] {
        taken = pthread_mutex_trylock(mutex) == 0;
        if (taken)
            pthread_mutex_unlock(mutex);
    }).join();
    return taken;
}

TEST(Mutex, OwnerRelocksAndOthersWaitForEveryUnlock)
{
    bs_mutex_t mutex = nullptr;
    ASSERT_EQ(bs_mutex_create("m", &mutex), 0);
    ASSERT_NE(mutex, nullptr);

    EXPECT_TRUE(other_thread_can_take(mutex));
    // Two locks need two unlocks: after the first unlock the count is still one and other threads
    // are kept out.
    ASSERT_EQ(bs_mutex_lock(mutex), 0);
    ASSERT_EQ(bs_mutex_lock(mutex), 0);
    EXPECT_FALSE(other_thread_can_take(mutex));
    ASSERT_EQ(bs_mutex_unlock(mutex), 0);
    EXPECT_FALSE(other_thread_can_take(mutex));
    ASSERT_EQ(bs_mutex_unlock(mutex), 0);
    EXPECT_TRUE(other_thread_can_take(mutex));

    EXPECT_EQ(bs_mutex_destroy(mutex), 0);
}

TEST(Mutex, BlockedLockerGetsItAfterTheLastUnlock)
{
    bs_mutex_t mutex = nullptr;
    ASSERT_EQ(bs_mutex_create(nullptr, &mutex), 0);
    ASSERT_EQ(bs_mutex_lock(mutex), 0);
    ASSERT_EQ(bs_mutex_lock(mutex), 0);

    // The locker also locks twice, to show that ownership with relocking passes to it, and unlocks
    // as often so that the mutex is free when destroyed.
    auto locker = std::async(std::launch::async, [mutex] {
        const int locked = bs_mutex_lock(mutex);
        const int relocked = bs_mutex_lock(mutex);
        bs_mutex_unlock(mutex);
        bs_mutex_unlock(mutex);
        return locked == 0 && relocked == 0;
    });
    ASSERT_EQ(bs_mutex_unlock(mutex), 0);
    // One of the two locks is still held, so the locker must not finish within 50 ms.
    EXPECT_EQ(locker.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(bs_mutex_unlock(mutex), 0);
    // The 20 second limit only bounds a failure; a locker that gets the mutex finishes sooner.
    ASSERT_EQ(locker.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(locker.get());

    EXPECT_EQ(bs_mutex_destroy(mutex), 0);
}

TEST(Mutex, NullHandleFailsEveryOperation)
{
    EXPECT_EQ(bs_mutex_lock(nullptr), -1);
    EXPECT_EQ(bs_mutex_unlock(nullptr), -1);
    EXPECT_EQ(bs_mutex_destroy(nullptr), -1);
}

} // namespace
