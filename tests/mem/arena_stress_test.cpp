// SPDX-License-Identifier: MIT
// Many arenas at once, created and deleted among seeded random allocations,
// frees and reallocations for BASESVC_STRESS_SECONDS (default 1 s). After
// every operation the arena's counts add up and every live block keeps its
// bytes; every deletion gives the arena's pages back, as /proc/self/maps shows
// right before and after it.
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "mem/allocator_fixture.h"
#include "support/stress.h"

namespace
{

constexpr size_t kMostArenas = 48;
constexpr uint32_t kLargestArena = 1u << 20;

// The process's mappings as address ranges, read without allocating, so that
// nothing the reading does can map or unmap memory between the deletion and
// the check.
class Mappings
{
public:
    // False when the file cannot be read whole into the buffer.
    bool read()
    {
        count_ = 0;
        const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        size_t length = 0;
        ssize_t got;
        while ((got = ::read(fd, text_ + length, sizeof text_ - 1 - length)) > 0)
            length += static_cast<size_t>(got);
        close(fd);
        if (got < 0 || length >= sizeof text_ - 1)
            return false;
        text_[length] = '\0';
        return parse();
    }

    // Every byte of [low, high) lies in some mapping. The file lists the
    // mappings in address order, so one pass suffices.
    bool covers(uintptr_t low, uintptr_t high) const
    {
        for (size_t i = 0; i < count_ && low < high; ++i) {
            if (ranges_[i].low <= low && low < ranges_[i].high)
                low = ranges_[i].high;
        }
        return low >= high;
    }

    bool touches(uintptr_t low, uintptr_t high) const
    {
        for (size_t i = 0; i < count_; ++i) {
            if (ranges_[i].low < high && low < ranges_[i].high)
                return true;
        }
        return false;
    }

private:
    struct Range {
        uintptr_t low;
        uintptr_t high;
    };

    // Each line starts "low-high " in hexadecimal.
    bool parse()
    {
        for (char *line = text_; *line != '\0' && count_ < kMostRanges;) {
            char *end = nullptr;
            ranges_[count_].low = static_cast<uintptr_t>(strtoull(line, &end, 16));
            if (*end != '-')
                return false;
            ranges_[count_].high = static_cast<uintptr_t>(strtoull(end + 1, &end, 16));
            ++count_;
            char *next = strchr(end, '\n');
            line = next == nullptr ? end + strlen(end) : next + 1;
        }
        return true;
    }

    static constexpr size_t kMostRanges = 65536;
    char text_[1 << 22];
    Range ranges_[kMostRanges];
    size_t count_ = 0;
};

struct Block {
    unsigned char *at;
    uint32_t size; // the size in its header
    unsigned char pattern;
};

struct Arena {
    BSAllocator *allocator;
    std::vector<Block> blocks;
};

struct Counts {
    unsigned long creations = 0;
    unsigned long deletions = 0;
    unsigned long allocations = 0;
    unsigned long refusals = 0;
    unsigned long frees = 0;
    unsigned long reallocations = 0;
};

uintptr_t page_size()
{
    return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
}

uintptr_t mapping_low(const BSAllocator *allocator)
{
    return reinterpret_cast<uintptr_t>(allocator->base);
}

uintptr_t mapping_high(const BSAllocator *allocator)
{
    return (mapping_low(allocator) + allocator->length + page_size() - 1) & ~(page_size() - 1);
}

// Whether a request is served follows from the cursor alone: the header goes
// at the next multiple of 4 and block and header must end strictly before the
// arena's end.
bool should_fit(const BSAllocator *allocator, uint32_t size)
{
    const uintptr_t header = (reinterpret_cast<uintptr_t>(allocator->cursor) + 3) & ~uintptr_t{3};
    const uintptr_t end = mapping_low(allocator) + allocator->length;
    return header < end && end - header > 4 && size < end - header - 4;
}

uint32_t random_size(std::mt19937 &random, uint32_t arena_length)
{
    switch (random() % 32) {
    case 0:
        return random() % (arena_length + 8);
    case 1:
        return 0;
    default:
        return random() % 200;
    }
}

// The offset of the first byte of [at, at + size) that is not pattern, or
// size when there is none.
uint32_t first_other_byte(const unsigned char *at, uint32_t size, unsigned char pattern)
{
    uint32_t i = 0;
    while (i < size && at[i] == pattern)
        ++i;
    return i;
}

class ArenaStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        baseline_live_ = BS_Allocator_Stat_Num();
        ASSERT_TRUE(maps_.read());
    }

    void TearDown() override
    {
        while (!arenas_.empty())
            delete_arena(arenas_.size() - 1);
        EXPECT_EQ(BS_Allocator_Stat_Num(), baseline_live_);
    }

    void step();
    void create_arena();
    void delete_arena(size_t which);
    void allocate(Arena &arena);
    void release(Arena &arena);
    void reallocate(Arena &arena);
    void check(const Arena &arena);
    void check_bytes(const Block &block);
    void check_registry();

    std::mt19937 random_{20240611};
    std::vector<Arena> arenas_;
    Counts counts_;
    Mappings maps_;
    int baseline_live_ = 0;
    unsigned long next_name_ = 0;
};

void ArenaStress::create_arena()
{
    const uint32_t length = random_() % 4 == 0 ? 1 + random_() % kLargestArena : 1 + random_() % 8192;
    // Names beyond 15 characters are cut to their first 15.
    const std::string name = "stress-arena-" + std::to_string(next_name_++);
    BSAllocator *allocator = BS_New_Block_Allocator(name.c_str(), length);
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(allocator->length, (length + 3) & ~3u);
    EXPECT_EQ(std::string(allocator->name), name.substr(0, 15));
    ASSERT_TRUE(maps_.read());
    EXPECT_TRUE(maps_.covers(mapping_low(allocator), mapping_high(allocator))) << "a new arena is not mapped";
    arenas_.push_back(Arena{allocator, {}});
    ++counts_.creations;
}

void ArenaStress::delete_arena(size_t which)
{
    check(arenas_[which]);
    for (const Block &block : arenas_[which].blocks)
        check_bytes(block);
    BSAllocator *allocator = arenas_[which].allocator;
    const uintptr_t low = mapping_low(allocator);
    const uintptr_t high = mapping_high(allocator);
    ASSERT_TRUE(maps_.read());
    EXPECT_TRUE(maps_.covers(low, high)) << "a live arena lost its mapping";
    BS_Delete_Allocator(allocator);
    ASSERT_TRUE(maps_.read());
    EXPECT_FALSE(maps_.touches(low, high)) << "a deleted arena left its mapping behind";
    arenas_.erase(arenas_.begin() + static_cast<long>(which));
    ++counts_.deletions;
}

void ArenaStress::allocate(Arena &arena)
{
    const uint32_t size = random_size(random_, arena.allocator->length);
    const bool fits = should_fit(arena.allocator, size);
    auto *at = static_cast<unsigned char *>(BS_Malloc(arena.allocator, size));
    ASSERT_EQ(at != nullptr, fits) << "size " << size << " in an arena of " << arena.allocator->length;
    if (at == nullptr) {
        ++counts_.refusals;
        return;
    }
    const auto pattern = static_cast<unsigned char>(random_());
    memset(at, pattern, size);
    arena.blocks.push_back(Block{at, size, pattern});
    ++counts_.allocations;
}

void ArenaStress::release(Arena &arena)
{
    if (arena.blocks.empty())
        return;
    const size_t which = random_() % arena.blocks.size();
    check_bytes(arena.blocks[which]);
    BS_Free(arena.allocator, arena.blocks[which].at);
    arena.blocks.erase(arena.blocks.begin() + static_cast<long>(which));
    ++counts_.frees;
}

// A shrink keeps the block as it is; a growth moves the bytes to a fresh
// block, or is refused with the old block kept whole.
void ArenaStress::reallocate(Arena &arena)
{
    if (arena.blocks.empty())
        return;
    Block &block = arena.blocks[random_() % arena.blocks.size()];
    const uint32_t size = random_size(random_, arena.allocator->length);
    const bool fits = size <= block.size || should_fit(arena.allocator, size);
    auto *at = static_cast<unsigned char *>(BS_Realloc(arena.allocator, block.at, size));
    ASSERT_EQ(at != nullptr, fits) << "size " << size << " from " << block.size;
    ++counts_.reallocations;
    if (at == nullptr || at == block.at) {
        EXPECT_TRUE(at == nullptr || size <= block.size) << "a growth kept the block in place";
        return;
    }
    ASSERT_EQ(first_other_byte(at, block.size, block.pattern), block.size) << "a moved block lost a byte";
    memset(at + block.size, block.pattern, size - block.size);
    block.at = at;
    block.size = size;
}

void ArenaStress::check_bytes(const Block &block)
{
    ASSERT_EQ(first_other_byte(block.at, block.size, block.pattern), block.size) << "a live block lost a byte";
}

// Counts and placement after every step; the bytes of a block are checked
// when it is freed, moved or deleted with its arena.
void ArenaStress::check(const Arena &arena)
{
    const BSAllocator *allocator = arena.allocator;
    ASSERT_TRUE(bs_test::arena_accounts(allocator));
    uint32_t used = 0;
    for (const Block &block : arena.blocks) {
        used += block.size;
        ASSERT_GE(bs_test::arena_offset(allocator, block.at), 4u);
        ASSERT_LE(bs_test::arena_offset(allocator, block.at) + block.size, bs_test::cursor_offset(allocator));
    }
    ASSERT_EQ(static_cast<uint32_t>(allocator->used_bytes), used);
}

// The registry numbers live allocators in creation order; ours are the last
// ones, after whatever the process had before the test.
void ArenaStress::check_registry()
{
    ASSERT_EQ(BS_Allocator_Stat_Num(), baseline_live_ + static_cast<int>(arenas_.size()));
    for (size_t i = 0; i < arenas_.size(); ++i) {
        int used = -1;
        int waste = -1;
        char name[16];
        ASSERT_EQ(BS_Allocator_Stat_Index(baseline_live_ + static_cast<int>(i), &used, &waste, name), 0);
        EXPECT_EQ(used, arenas_[i].allocator->used_bytes);
        EXPECT_EQ(waste, arenas_[i].allocator->waste_bytes);
        EXPECT_STREQ(name, arenas_[i].allocator->name);
    }
}

void ArenaStress::step()
{
    const unsigned int pick = random_() % 1000;
    if (arenas_.empty() || (pick < 10 && arenas_.size() < kMostArenas))
        return create_arena();
    const size_t which = random_() % arenas_.size();
    if (pick < 18)
        return delete_arena(which);
    Arena &arena = arenas_[which];
    if (pick < 550)
        allocate(arena);
    else if (pick < 800)
        release(arena);
    else
        reallocate(arena);
    check(arena);
}

TEST_F(ArenaStress, CountsAddUpBlocksKeepTheirBytesAndDeletionUnmaps)
{
    const bs_test::Watchdog watchdog("arena stress");
    const auto end = std::chrono::steady_clock::now() + bs_test::stress_duration();
    for (unsigned long steps = 1; !HasFatalFailure(); ++steps) {
        step();
        if (steps % 1024 == 0) {
            check_registry();
            if (std::chrono::steady_clock::now() >= end)
                break;
        }
    }
    EXPECT_GT(counts_.deletions, 0u);
    EXPECT_GT(counts_.refusals, 0u);
    bs_test::report_operations(
        "arena", std::to_string(counts_.creations) + " arenas created, " + std::to_string(counts_.deletions) +
                     " deleted, " + std::to_string(counts_.allocations) + " allocations (" +
                     std::to_string(counts_.refusals) + " refused), " + std::to_string(counts_.frees) + " frees, " +
                     std::to_string(counts_.reallocations) + " reallocations");
}

} // namespace
