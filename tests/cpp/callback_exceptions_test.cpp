// SPDX-License-Identifier: MIT
// An application's exception thrown from a callback that a library function
// calls on the caller's thread (a search's or a sort's comparator, a
// directory walk's callback) passes through the library's frames to the
// application's catch around the call, on every target: the library carries
// unwind tables although it is built without exceptions.
#include <gtest/gtest.h>

#if defined(__cpp_exceptions)

#include <array>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <unistd.h>

#include "basesvc.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace
{

struct thrown_from_callback {
    int call;
};

// The comparator throws on this call, counted from 1; earlier calls order
// ints as usual.
constexpr int kThrowingCall = 3;
int g_calls = 0;

int compare_then_throw(const void *a, const void *b)
{
    if (++g_calls == kThrowingCall)
        throw thrown_from_callback{g_calls};
    const int left = *static_cast<const int *>(a);
    const int right = *static_cast<const int *>(b);
    return (left > right) - (left < right);
}

// Enough elements for every function to call the comparator more than
// kThrowingCall times (quicksort partitions ranges of 12 or more), and a key
// that is not among them, so the searches go on probing.
constexpr unsigned int kCount = 40;
struct sample {
    std::array<int, kCount> values;
    int missing_key = 1;

    sample()
    {
        for (unsigned int i = 0; i < kCount; ++i)
            values[i] = static_cast<int>(2 * ((i * 7) % kCount));
    }
    void *base()
    {
        return values.data();
    }
};

struct comparator_case {
    const char *name;
    std::function<void(sample &)> call;
};

const comparator_case kComparatorCases[] = {
    {"Lib_linearSearch",
     [](sample &s) { Lib_linearSearch(&s.missing_key, s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"Lib_binarySearchPos",
     [](sample &s) { Lib_binarySearchPos(&s.missing_key, s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"Lib_binarySearch",
     [](sample &s) { Lib_binarySearch(&s.missing_key, s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"Lib_binarySearchApprox",
     [](sample &s) {
         int last = 0;
         Lib_binarySearchApprox(&s.missing_key, s.base(), kCount, sizeof(int), compare_then_throw, &last);
     }},
    {"Lib_bsearch",
     [](sample &s) {
         Lib_bsearch(&s.missing_key, s.base(), static_cast<int>(kCount), sizeof(int), compare_then_throw);
     }},
    {"Lib_selectSort", [](sample &s) { Lib_selectSort(s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"Lib_insertSort", [](sample &s) { Lib_insertSort(s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"Lib_shellSort", [](sample &s) { Lib_shellSort(s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"Lib_quickSort", [](sample &s) { Lib_quickSort(s.base(), kCount, sizeof(int), compare_then_throw); }},
    {"searchCenter",
     [](sample &s) {
         char *first = static_cast<char *>(s.base());
         searchCenter(first, first + (kCount - 1) * sizeof(int), sizeof(int), compare_then_throw);
     }},
};

class ComparatorThrows : public testing::TestWithParam<comparator_case>
{
};

TEST_P(ComparatorThrows, ReachesTheCallersCatch)
{
    sample s;
    g_calls = 0;
    int caught_on = 0;
    try {
        GetParam().call(s);
    } catch (const thrown_from_callback &thrown) {
        caught_on = thrown.call;
    }
    EXPECT_EQ(caught_on, kThrowingCall) << GetParam().name << " did not pass the comparator's exception on";
    // Nothing ran on after the throw.
    EXPECT_EQ(g_calls, kThrowingCall);
}

INSTANTIATE_TEST_SUITE_P(EveryComparatorCaller, ComparatorThrows, testing::ValuesIn(kComparatorCases),
                         [](const testing::TestParamInfo<comparator_case> &info) { return info.param.name; });

void walk_then_throw(const char *, const char *name)
{
    throw std::string(name);
}

// The walk cannot clean up after an exception (the library has no handlers
// of its own): it stays in the walked directory and leaves its directory
// stream and a descriptor open, as the header says. So it runs in a child,
// which takes the working directory and the descriptor with it, and closes
// the stream, which it sees as the library opens it.
DIR *g_last_opened = nullptr;

} // namespace

extern "C" DIR *opendir(const char *name)
{
    using opendir_fn = DIR *(*)(const char *);
    static const auto real = reinterpret_cast<opendir_fn>(dlsym(RTLD_NEXT, "opendir"));
    g_last_opened = real(name);
    return g_last_opened;
}

namespace
{

TEST(WalkCallbackThrows, ReachesTheCallersCatch)
{
    bs_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const char *name : {"a", "b", "c"})
        ASSERT_TRUE(dir.write_file(name, "x"));

    const bs_test::ChildEnd end = bs_test::run_in_child([&] {
        std::string caught;
        try {
            bs_file_travel_dir(nullptr, dir.path().c_str(), 0, 1, walk_then_throw);
        } catch (const std::string &name) {
            caught = name;
        }
        if (g_last_opened != nullptr)
            closedir(g_last_opened);
        if (caught != "a" && caught != "b" && caught != "c")
            return 1;
        char standing_in[4096];
        if (getcwd(standing_in, sizeof standing_in) == nullptr || std::string(standing_in) + "/" != dir.path())
            return 2;
        return 0;
    });
    EXPECT_TRUE(end.exited) << end.errors;
    EXPECT_EQ(end.status, 0) << "1: the exception did not reach the catch; 2: not left in the walked directory";
}

} // namespace

#else

TEST(CallbackExceptions, NeedExceptions)
{
    GTEST_SKIP() << "built without exceptions";
}

#endif
