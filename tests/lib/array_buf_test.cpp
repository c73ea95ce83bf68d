// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basesvc.h"

namespace
{

// Tests the array_buf functions, which keep fixed-size items in a caller's block of memory
// described by an array_buf_t record. Fixed scenarios use a small integer buffer, a probe feeds in
// records that must be refused, and a random run compares the buffer with a vector of items. The
// shared pattern is to snapshot the record and the bytes, make the call, then compare both with
// what the result code promises. A record holds just a pointer into a GuardedBlock, so the block
// has to outlive the use of the record.
constexpr unsigned char kGuard = 0x5A;
constexpr size_t kGuardBytes = 64;

// A data block with guard bytes on both sides, so a write outside the block
// shows up as a changed guard.
class GuardedBlock
{
public:
    // The data area starts out filled with the guard value too, so a fresh block of the same size
    // serves as the expected image of one that was not written to.
    explicit GuardedBlock(size_t size) : bytes_(size + 2 * kGuardBytes, kGuard), size_(size) {}
    // The vector is not resized after construction, so this pointer holds for the life of the
    // object. A copy of the block has its own address, and a record pointing at the first one
    // would not follow.
    unsigned char *data()
    {
        return bytes_.data() + kGuardBytes;
    }
    // For a 16-byte block the guards are bytes 0..63 and 80..143. A stray write that lands further
    // out than 64 bytes, or that stores the guard value itself, is not noticed here.
    bool guards_intact() const
    {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (bytes_[i] != kGuard || bytes_[kGuardBytes + size_ + i] != kGuard)
                return false;
        return true;
    }
    const std::vector<unsigned char> &all() const
    {
        return bytes_;
    }

private:
    std::vector<unsigned char> bytes_;
    size_t size_;
};

// Compares the data pointer, not the bytes behind it, so callers that need the contents unchanged
// compare the block as well.
bool same_record(const array_buf_t &a, const array_buf_t &b)
{
    return a.capacity_bytes == b.capacity_bytes && a.item_size == b.item_size && a.count == b.count && a.data == b.data;
}

// A 16-byte block of 4-byte items, which gives four slots. The fixture is built anew for each
// test, so no items carry over.
class IntBuffer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        buf_ = {16, 4, 0, block_.data()};
    }
    // A failed ASSERT returns from this helper alone; the test body goes on with fewer items than
    // it asked for.
    void fill(std::initializer_list<int32_t> items)
    {
        for (int32_t item : items)
            ASSERT_EQ(array_buf_push_back(&buf_, &item), 0);
    }
    // Reads the block directly instead of through array_buf_get_at, so it checks the packed layout
    // itself. It relies on count being 0 to 4, since a larger count would copy past the data area.
    std::vector<int32_t> items()
    {
        std::vector<int32_t> out(static_cast<size_t>(buf_.count));
        memcpy(out.data(), block_.data(), out.size() * sizeof(int32_t));
        return out;
    }
    // Takes the operation as a callable so that both snapshots are made before it runs. The byte
    // comparison covers the guards too, but an item passed by the caller is not checked here.
    void expect_untouched_by(const std::function<int()> &call)
    {
        const array_buf_t record = buf_;
        const std::vector<unsigned char> bytes = block_.all();
        EXPECT_EQ(call(), -1);
        EXPECT_TRUE(same_record(buf_, record));
        EXPECT_EQ(block_.all(), bytes);
    }
    GuardedBlock block_{16};
    array_buf_t buf_{};
};

// A fifth item would need 5 * 4 = 20 bytes of the 16, so the push must fail and leave the four
// items alone.
TEST_F(IntBuffer, PushUntilFullThenRefused)
{
    fill({1, 2, 3, 4});
    const int32_t five = 5;
    expect_untouched_by([&] { return array_buf_push_back(&buf_, &five); });
    EXPECT_EQ(items(), (std::vector<int32_t>{1, 2, 3, 4}));
}

// Replacing an item needs no free slot, while inserting does, even at an index that is in range.
TEST_F(IntBuffer, PutOnFullBufferButNoInsert)
{
    fill({1, 2, 3, 4});
    const int32_t nine = 9;
    EXPECT_EQ(array_buf_put_at(&buf_, 0, &nine), 0);
    EXPECT_EQ(items(), (std::vector<int32_t>{9, 2, 3, 4}));
    expect_untouched_by([&] { return array_buf_insert_at(&buf_, 0, &nine); });
}

// Removing index 1 moves 3 and 4 down one place, which vacates slot 3 at byte offset 3 * 4 = 12.
TEST_F(IntBuffer, RemoveDeliversTheItemAndZeroesTheLastSlot)
{
    fill({1, 2, 3, 4});
    int32_t removed = 0;
    EXPECT_EQ(array_buf_remove_at(&buf_, 1, &removed), 0);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(array_buf_get_count(&buf_), 3);
    EXPECT_EQ(items(), (std::vector<int32_t>{1, 3, 4}));
    int32_t last_slot = -1;
    // items() stops at the new count, so the vacated slot has to be read from the block. Starting
    // from -1 shows that the zero really came from there.
    memcpy(&last_slot, block_.data() + 12, sizeof last_slot);
    EXPECT_EQ(last_slot, 0);
    EXPECT_TRUE(block_.guards_intact());
}

// With count 3, put accepts indices 0..2 and insert 0..3. Index 5 is refused although one slot is
// free, because it would leave a gap.
TEST_F(IntBuffer, IndexAtCountAppendsOnlyThroughInsert)
{
    fill({1, 2, 3});
    const int32_t seven = 7;
    expect_untouched_by([&] { return array_buf_put_at(&buf_, 3, &seven); });
    expect_untouched_by([&] { return array_buf_insert_at(&buf_, 5, &seven); });
    EXPECT_EQ(array_buf_insert_at(&buf_, 3, &seven), 0);
    EXPECT_EQ(items(), (std::vector<int32_t>{1, 2, 3, 7}));
}

TEST_F(IntBuffer, GetAtCountRefusedAtLastDelivers)
{
    fill({1, 2, 3});
    int32_t out = 0;
    expect_untouched_by([&] { return array_buf_get_at(&buf_, 3, &out); });
    EXPECT_EQ(out, 0);
    EXPECT_EQ(array_buf_get_at(&buf_, 2, &out), 0);
    EXPECT_EQ(out, 3);
}

// The bytes must stay as they were, unlike after a removal, which zeroes the vacated slot.
TEST_F(IntBuffer, ClearKeepsItemSizeAndBytes)
{
    fill({1, 2, 3});
    const std::vector<unsigned char> bytes = block_.all();
    EXPECT_EQ(array_buf_clear(&buf_), 0);
    EXPECT_EQ(array_buf_get_count(&buf_), 0);
    EXPECT_EQ(array_buf_get_item_size(&buf_), 4);
    EXPECT_EQ(block_.all(), bytes);
}

// Two items leave room for more and index 0 is valid, so in the last five calls the null item is
// the sole reason to refuse. Removal also insists on a place to deliver the item.
TEST_F(IntBuffer, NegativeIndicesAndNullItemsAreRefused)
{
    fill({1, 2});
    int32_t item = 0;
    for (int index : {-1, -2, INT_MIN}) {
        expect_untouched_by([&] { return array_buf_get_at(&buf_, index, &item); });
        expect_untouched_by([&] { return array_buf_put_at(&buf_, index, &item); });
        expect_untouched_by([&] { return array_buf_insert_at(&buf_, index, &item); });
        expect_untouched_by([&] { return array_buf_remove_at(&buf_, index, &item); });
    }
    expect_untouched_by([&] { return array_buf_remove_at(&buf_, 0, nullptr); });
    expect_untouched_by([&] { return array_buf_get_at(&buf_, 0, nullptr); });
    expect_untouched_by([&] { return array_buf_put_at(&buf_, 0, nullptr); });
    expect_untouched_by([&] { return array_buf_insert_at(&buf_, 0, nullptr); });
    expect_untouched_by([&] { return array_buf_push_back(&buf_, nullptr); });
}

// Clearing a null buffer counts as success and returns 0, while the other calls report -1.
TEST(ArrayBuffer, NullBufferIsRefused)
{
    int32_t item = 0;
    EXPECT_EQ(array_buf_get_count(nullptr), -1);
    EXPECT_EQ(array_buf_get_item_size(nullptr), -1);
    EXPECT_EQ(array_buf_get_at(nullptr, 0, &item), -1);
    EXPECT_EQ(array_buf_put_at(nullptr, 0, &item), -1);
    EXPECT_EQ(array_buf_insert_at(nullptr, 0, &item), -1);
    EXPECT_EQ(array_buf_push_back(nullptr, &item), -1);
    EXPECT_EQ(array_buf_remove_at(nullptr, 0, &item), -1);
    EXPECT_EQ(array_buf_clear(nullptr), 0);
}

// Calls that a record refuses must not touch the caller's item, the record or
// the block. The block is small and guarded: trusting a field that lies would
// reach far outside it.
class RefusalProbe
{
public:
    // The shape's own data pointer is replaced by the guarded block. The reference copy is taken
    // after that, or the later comparison would fail on the pointer.
    explicit RefusalProbe(const array_buf_t &shape) : buf_(shape)
    {
        buf_.data = block_.data();
        original_ = buf_;
    }
    array_buf_t *buf()
    {
        return &buf_;
    }
    int32_t *item()
    {
        return &item_;
    }
    // Nothing may be written during a probe, so the block is compared with a freshly built one
    // rather than with a snapshot.
    void expect_untouched(const std::string &what)
    {
        EXPECT_TRUE(same_record(buf_, original_)) << what;
        EXPECT_EQ(item_, kItem) << what;
        EXPECT_EQ(block_.all(), GuardedBlock(16).all()) << what;
    }

private:
    // None of its bytes equals the guard value, so a copy between item and block shows up in
    // whichever of them was written.
    static constexpr int32_t kItem = 0x11223344;
    GuardedBlock block_{16};
    array_buf_t buf_;
    array_buf_t original_{};
    int32_t item_ = kItem;
};

std::string describe(const array_buf_t &record)
{
    return "record {" + std::to_string(record.capacity_bytes) + ", " + std::to_string(record.item_size) + ", " +
           std::to_string(record.count) + "}";
}

// Records whose fields contradict each other, or whose count * item_size
// wraps in 32 bits, are refused by every operation.
TEST(ArrayBuffer, InconsistentRecordsAreRefusedWithoutTouchingMemory)
{
    // The last two products, 0x40000000 * 4 and 0x10000 * 0x10000, are both 2^32, which is 0 in 32
    // bits and would seem to fit the capacity. The null pointers are placeholders that
    // RefusalProbe overwrites.
    const array_buf_t records[] = {
        {16, 0, 0, nullptr},
        {16, -4, 0, nullptr},
        {16, 4, -1, nullptr},
        {16, 4, 5, nullptr},
        {-16, 4, 0, nullptr},
        {16, 4, INT_MIN, nullptr},
        {INT_MAX, 4, 0x40000000, nullptr},
        {INT_MAX, 0x10000, 0x10000, nullptr},
    };
    for (const array_buf_t &record : records) {
        RefusalProbe probe(record);
        const std::string what = describe(record);
        EXPECT_EQ(array_buf_push_back(probe.buf(), probe.item()), -1) << what;
        // With 4-byte items, index 0x40000000 gives a byte offset that wraps to 0 in 32 bits and
        // would look like the first item.
        for (int index : {INT_MIN, -1, 0, 1, record.count, 0x40000000, INT_MAX}) {
            EXPECT_EQ(array_buf_get_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
            EXPECT_EQ(array_buf_put_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
            EXPECT_EQ(array_buf_insert_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
            EXPECT_EQ(array_buf_remove_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
        }
        EXPECT_TRUE(
            same_record(*probe.buf(), {record.capacity_bytes, record.item_size, record.count, probe.buf()->data}))
            << what;
        probe.expect_untouched(what);
    }
}

// Full records whose next item would take (count + 1) * item_size past
// INT_MAX: the room test must not wrap, so appends are refused, and so are
// indices beyond count.
TEST(ArrayBuffer, RoomTestDoesNotWrapOnHugeRecords)
{
    // These records are consistent in themselves. In the first, 536870911 items of 4 bytes take
    // 2147483644 bytes and leave 3 free; one more item makes 2^31, just past INT_MAX. In the
    // second, count + 1 itself would overflow.
    const array_buf_t records[] = {
        {INT_MAX, 4, INT_MAX / 4, nullptr},
        {INT_MAX, 1, INT_MAX, nullptr},
        {INT_MAX, INT_MAX, 1, nullptr},
        {INT_MAX - 1, 0x40000000, 1, nullptr},
    };
    for (const array_buf_t &record : records) {
        RefusalProbe probe(record);
        const std::string what = describe(record);
        EXPECT_EQ(array_buf_push_back(probe.buf(), probe.item()), -1) << what;
        EXPECT_EQ(array_buf_insert_at(probe.buf(), record.count, probe.item()), -1) << what;
        // Index 0 is valid here, so the refusal must come from the room test, before any items are
        // shifted.
        EXPECT_EQ(array_buf_insert_at(probe.buf(), 0, probe.item()), -1) << what;
        // Indices inside count are left out: these records claim far more memory than the 16 bytes
        // behind them, and an accepted access could run beyond the block.
        for (int index : {INT_MIN, -1, record.count, INT_MAX}) {
            EXPECT_EQ(array_buf_get_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
            EXPECT_EQ(array_buf_put_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
            EXPECT_EQ(array_buf_remove_at(probe.buf(), index, probe.item()), -1) << what << " index " << index;
        }
        probe.expect_untouched(what);
    }
}

// A long random sequence of operations, refusals included, run against the
// buffer and against a std::vector of items. After every step the record,
// the stored items, the caller's item and the guards must agree with the
// model; a refused step must leave every byte as it was.
class ModelRun
{
public:
    ModelRun(unsigned seed, int item_size, int capacity_bytes)
        : rng_(seed), item_size_(static_cast<size_t>(item_size)), block_(static_cast<size_t>(capacity_bytes)),
          item_(item_size_ + 2 * kGuardBytes, kGuard)
    {
        buf_ = {capacity_bytes, item_size, 0, block_.data()};
    }

    // An ASSERT that fails inside one_step leaves just that function, so the loop checks for it
    // and stops at the first bad step.
    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            one_step();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
    }

private:
    using Item = std::vector<unsigned char>;

    // Division drops the unusable tail: 31 bytes of 3-byte items give 10 items and 1 spare byte,
    // and a capacity of 0 gives none.
    size_t capacity_items() const
    {
        return static_cast<size_t>(buf_.capacity_bytes) / item_size_;
    }

    // One draw in ten is any negative index and one is anything above count. The other eight stay
    // within two of the valid range, so both of its edges are hit often.
    int random_index()
    {
        const int count = static_cast<int>(model_.size());
        switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
        case 0:
            return std::uniform_int_distribution<int>(INT_MIN, -1)(rng_);
        case 1:
            return std::uniform_int_distribution<int>(count + 1, INT_MAX)(rng_);
        default:
            return std::uniform_int_distribution<int>(-2, count + 2)(rng_);
        }
    }

    Item random_item()
    {
        Item item(item_size_);
        for (unsigned char &byte : item)
            byte = static_cast<unsigned char>(rng_());
        return item;
    }

    unsigned char *item_slot()
    {
        return item_.data() + kGuardBytes;
    }

    void offer(const Item &item)
    {
        memcpy(item_slot(), item.data(), item_size_);
    }

    Item delivered()
    {
        return Item(item_slot(), item_slot() + item_size_);
    }

    // The sign is tested first because a negative index cast to size_t would become a huge number.
    bool in_range(int index, size_t bound)
    {
        return index >= 0 && static_cast<size_t>(index) < bound;
    }

    // Derives the expected outcome from the model before the model changes, then makes the
    // matching call. Insert is allowed at index == count, hence the bound count + 1, and needs
    // room for one more whole item.
    int apply(int op, int index, bool &expect_ok)
    {
        const size_t count = model_.size();
        const bool room = count + 1 <= capacity_items();
        switch (op) {
        case 0:
            expect_ok = in_range(index, count);
            return array_buf_get_at(&buf_, index, item_slot());
        case 1:
            expect_ok = in_range(index, count);
            return array_buf_put_at(&buf_, index, item_slot());
        case 2:
            expect_ok = in_range(index, count + 1) && room;
            return array_buf_insert_at(&buf_, index, item_slot());
        case 3:
            expect_ok = room;
            return array_buf_push_back(&buf_, item_slot());
        case 4:
            expect_ok = in_range(index, count);
            return array_buf_remove_at(&buf_, index, item_slot());
        default:
            expect_ok = true;
            return array_buf_clear(&buf_);
        }
    }

    // Runs after an accepted call, while the model still holds the state before it. That is why
    // get and remove can compare the delivered bytes with the model's item.
    void update_model(int op, int index, const Item &offered)
    {
        // Only the indexed operations succeed with an index in range.
        const auto at = [&] { return model_.begin() + index; };
        // The iterator is formed inside the cases that use it; push and clear may come with a wild
        // index, for which model_.begin() + index would be invalid.
        switch (op) {
        case 0:
            ASSERT_EQ(delivered(), *at());
            break;
        case 1:
            *at() = offered;
            break;
        case 2:
            model_.insert(at(), offered);
            break;
        case 3:
            model_.push_back(offered);
            break;
        case 4:
            ASSERT_EQ(delivered(), *at());
            model_.erase(at());
            // After the erase, the model's size is the index of the slot just vacated: with 5
            // items before, slot 4 must now be zero.
            ASSERT_EQ(Item(slot(model_.size()), slot(model_.size()) + item_size_), Item(item_size_, 0));
            break;
        default:
            model_.clear();
        }
    }

    unsigned char *slot(size_t index)
    {
        return block_.data() + index * item_size_;
    }

    void one_step()
    {
        // Clearing is rare so that the buffer spends time full.
        const int op = std::uniform_int_distribution<int>(0, 40)(rng_) == 0 ? 5 : static_cast<int>(rng_() % 5);
        // Drawn for push and clear as well, which ignore it.
        const int index = random_index();
        const Item offered = random_item();
        offer(offered);
        // The snapshots must follow offer(), which itself changes item_.
        const array_buf_t record = buf_;
        const std::vector<unsigned char> block_before = block_.all();
        const std::vector<unsigned char> item_before = item_;
        bool expect_ok = false;
        const int result = apply(op, index, expect_ok);
        ASSERT_EQ(result, expect_ok ? 0 : -1) << "op " << op << " index " << index << " count " << model_.size();
        // A refused step ends here, so the model stays as it was too.
        if (!expect_ok) {
            ASSERT_TRUE(same_record(buf_, record));
            ASSERT_EQ(block_.all(), block_before);
            ASSERT_EQ(item_, item_before);
            return;
        }
        update_model(op, index, offered);
        ASSERT_EQ(array_buf_get_count(&buf_), static_cast<int>(model_.size()));
        ASSERT_EQ(buf_.capacity_bytes, record.capacity_bytes);
        ASSERT_EQ(buf_.item_size, record.item_size);
        ASSERT_EQ(buf_.data, record.data);
        for (size_t i = 0; i < model_.size(); ++i)
            ASSERT_EQ(Item(slot(i), slot(i) + item_size_), model_[i]) << "item " << i;
        ASSERT_TRUE(block_.guards_intact());
        // The two guards are checked apart from the middle, which get and remove rightly
        // overwrite.
        ASSERT_TRUE(
            std::all_of(item_.begin(), item_.begin() + kGuardBytes, [](unsigned char b) { return b == kGuard; }));
        ASSERT_TRUE(std::all_of(item_.end() - kGuardBytes, item_.end(), [](unsigned char b) { return b == kGuard; }));
    }

    std::mt19937 rng_;
    // Must stay declared before item_, whose initializer reads it; members are initialized in
    // declaration order.
    size_t item_size_;
    GuardedBlock block_;
    std::vector<unsigned char> item_;
    array_buf_t buf_{};
    std::vector<Item> model_;
};

TEST(ArrayBuffer, MatchesVectorModelOverRandomOperations)
{
    struct Shape {
        int item_size;
        int capacity_bytes;
    };
    // Capacities that are not a multiple of the item size leave a tail that
    // no item may use; 0 and one-item blocks test the edges.
    const Shape shapes[] = {{1, 7}, {3, 31}, {4, 64}, {8, 0}, {8, 8}, {24, 250}, {300, 1000}};
    // Each shape gets its own fixed seed, 11 to 17, so a failing run can be repeated.
    unsigned seed = 11;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE("item_size " + std::to_string(shape.item_size) + " capacity " +
                     std::to_string(shape.capacity_bytes));
        ModelRun(seed++, shape.item_size, shape.capacity_bytes).run(4000);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
