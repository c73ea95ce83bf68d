// SPDX-License-Identifier: MIT
// The hostile inputs of the whole interface in one table: overlong paths and
// lines, NUL and high bytes, negative and huge indices and sizes, and the
// null handles the interface allows. Each case expects the result the header
// documents, or a plain failure, and checks with guard bytes that nothing was
// written outside the caller's buffers.
//
// Every case runs in a forked child, so a crash fails that case by name and
// the rest of the table still runs; the children also keep the library's
// global state (process path, configuration, timer service) to themselves.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/clock_set_recorder.h"
#include "support/file_status.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"
#include "support/bitevent_view.h"
#include "support/child_process.h"

namespace
{

// Guard and fill differ from each other and from zero, so stray writes, terminators and zero
// padding all show up. The fill 0x5A is also the letter 'Z'; keep that letter out of texts written
// to a Guarded buffer, or written() would take it for an unwritten byte.
constexpr unsigned char kGuardByte = 0xA5;
constexpr unsigned char kFillByte = 0x5A;
// Only writes within 16 bytes of either end land in a guard run; anything farther out leaves the
// vector altogether and guards_intact() cannot see it.
constexpr size_t kGuardSize = 16;

// size bytes for the function under test, filled with kFillByte, between two
// runs of guard bytes that nothing may write.
class Guarded
{
public:
    // The whole vector starts as guard bytes and the body then lays the fill over the middle. For
    // size 8 that gives 40 bytes: guards at 0 to 15, the buffer at 16 to 23 and guards at 24 to
    // 39. A size of 0 still works, because the two guard runs then simply meet.
    explicit Guarded(size_t size) : size_(size), bytes_(size + 2 * kGuardSize, kGuardByte)
    {
        memset(data(), kFillByte, size);
    }

    // Gives the same address as bytes(), seen as char. The pointer stays good for the object's
    // whole life because bytes_ is never resized after construction.
    char *data()
    {
        return reinterpret_cast<char *>(&bytes_[kGuardSize]);
    }
    unsigned char *bytes()
    {
        return &bytes_[kGuardSize];
    }
    bool guards_intact() const
    {
        // Both runs are checked in one pass: index i sits in front of the buffer, kGuardSize +
        // size_ + i behind it.
        for (size_t i = 0; i < kGuardSize; ++i) {
            if (bytes_[i] != kGuardByte || bytes_[kGuardSize + size_ + i] != kGuardByte)
                return false;
        }
        return true;
    }
    // No byte of the buffer was written (with anything but the fill).
    bool untouched() const
    {
        return guards_intact() && written() == 0;
    }
    // The number of bytes, from the start, that no longer hold the fill,
    // assuming the function wrote a prefix.
    size_t written() const
    {
        // Keeps the last changed position instead of stopping at the first unchanged one, so a gap
        // in the middle does not hide a later write. "ab" plus its terminator in a buffer of 8
        // gives 3; the same text zero-padded to the end gives 8.
        size_t last = 0;
        for (size_t i = 0; i < size_; ++i) {
            if (bytes_[kGuardSize + i] != kFillByte)
                last = i + 1;
        }
        return last;
    }
    std::string text()
    {
        // strnlen stops at the buffer's end, so an unterminated result comes back as size_
        // characters and does not run on into the guards. A copy that forgot its terminator
        // therefore compares unequal to the expected shorter text.
        return std::string(data(), strnlen(data(), size_));
    }

private:
    size_t size_;
    std::vector<unsigned char> bytes_;
};

// Collects a case's failed expectations; the child sends them to the test.
class Verdict
{
public:
    // A failed expectation is only recorded and the case carries on, so one run can report several
    // failures. Code that follows must not assume that an earlier expectation held.
    void expect(bool holds, const char *what, int line)
    {
        if (!holds)
            failures_ += "  line " + std::to_string(line) + ": " + what + "\n";
    }
    const std::string &failures() const
    {
        return failures_;
    }

private:
    std::string failures_;
};

// Needs a variable named verdict in scope, which is why the cases name their parameter so. The
// condition is evaluated exactly once, so calls with side effects may stand inside it; its source
// text and line number become the failure message.
#define EXPECT_HOLDS(condition) verdict.expect((condition), #condition, __LINE__)

// An aggregate, so a row may leave out the trailing fields and get 0 for both. run is a plain
// function pointer: a case's lambda can convert to it only if it captures nothing, which leaves
// locals and globals for its state.
struct HostileCase {
    const char *name;
    void (*run)(Verdict &verdict);
    // The exit status the documented result is; 0 for a case that returns.
    int exit_status = 0;
    // The signal that ends the process when that is the documented result.
    int end_signal = 0;
};

// Test names: the case's words joined by '_'.
std::string test_name(const ::testing::TestParamInfo<HostileCase> &info)
{
    // A run of other characters becomes a single '_', and none is kept at either end: "capacity 0,
    // -1 and INT_MIN" turns into "capacity_0_1_and_INT_MIN". GoogleTest wants these names
    // non-empty and unique, so two cases must not differ in punctuation alone.
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c) {
        // The cast matters because isalnum is undefined for negative values other than EOF, which
        // a plain char can hold.
        if (isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// listing would show the raw bytes of the struct.
void PrintTo(const HostileCase &hostile, std::ostream *out)
{
    *out << hostile.name;
}

std::string repeated(char ch, size_t count)
{
    return std::string(count, ch);
}

// Orders by subtraction, so the difference of the two values must fit an int, as it does for the
// small numbers searched here.
int compare_ints(const void *a, const void *b)
{
    return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

// Counts calls so that a case can prove a search or sort returned before comparing. Each case sets
// it to 0 just before the calls it measures.
int g_compare_calls = 0;
int counting_compare(const void *a, const void *b)
{
    ++g_compare_calls;
    return compare_ints(a, b);
}

// Counts how often a directory walk calls back; the arguments are ignored, and the cases reset it
// before each walk they measure.
int g_travel_calls = 0;
void count_travel(const char *, const char *)
{
    ++g_travel_calls;
}

// A table loaded from contents in a fresh directory; false if that fails.
bool load_config(const bs_test::TempDir &dir, const std::string &contents)
{
    // Drops any table loaded before, so what the case reads afterwards can only come from the new
    // contents. The path is set ahead of bs_config_init() because the load looks for config.ini
    // there, and a failed write skips the load.
    bs_config_unit();
    bs_set_proccess_path(dir.path().c_str());
    return dir.write_file("config.ini", contents) && bs_config_init() == 0;
}

// Every loaded item keeps its key and value within their fields, terminated
// and zero after the terminator, and the table within its item limit.
bool config_table_within_limits()
{
    if (g_config_num < 0 || g_config_num > BS_CONFIG_MAX_ITEMS)
        return false;
    for (int i = 0; i < g_config_num; ++i) {
        const bs_config_item_t &item = g_config[i];
        const size_t key = strnlen(item.key, sizeof item.key);
        const size_t value = strnlen(item.value, sizeof item.value);
        // strnlen returning the full field size means there is no terminator in the field, which
        // would let later string calls run past it. The loops below then want zeros from the
        // terminator to the field's end.
        if (key == sizeof item.key || value == sizeof item.value)
            return false;
        for (size_t k = key; k < sizeof item.key; ++k)
            if (item.key[k] != '\0')
                return false;
        for (size_t k = value; k < sizeof item.value; ++k)
            if (item.value[k] != '\0')
                return false;
    }
    return true;
}

// Weekday of a Gregorian date from year 1 on, in 64 bits: days since
// 0001-01-01 (a Monday) of the first of the month, plus day - 1.
int weekday_oracle(long long year, int month, long long day)
{
    // Clamped the way the library is expected to clamp, and needed here as well because month - 1
    // indexes the table of days.
    month = month < 1 ? 1 : month > 12 ? 12 : month;
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Whole years before this one. They are kept in 64 bits because y * 365 for a year near
    // INT_MAX is about 7.8 * 10^11.
    const long long y = year - 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The leap day counts only from March on, since the first of January and of February lie
    // before it. For 2024-01-01, y is 2023 and the sum is 738395 + 505 - 20 + 5 = 738885 days.
    long long days = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0);
    days += day - 1;
    // Day 0 is a Monday, and adding 1 makes Sunday 0 and Monday 1: 738886 % 7 is 1, and 2024-01-01
    // was a Monday. The second + 7 and % 7 keep the result in 0..6 if the day count is negative.
    return static_cast<int>(((days + 1) % 7 + 7) % 7);
}

// Compares field by field, as padding bytes in the struct need not match. data is compared as a
// pointer only; whether the block's contents changed is for its Guarded buffer to tell.
bool same_record(const array_buf_t &a, const array_buf_t &b)
{
    return a.capacity_bytes == b.capacity_bytes && a.item_size == b.item_size && a.count == b.count && a.data == b.data;
}

// Rows share no state, since each runs in its own child: a row cannot build on what an earlier one
// set up, and need not undo a changed path, working directory or signal handler.
const HostileCase kCases[] = {
    // ---- process path and configuration
    {"overlong process path is cut to 259 characters",
     [](Verdict &verdict) {
         bs_set_proccess_path(repeated('p', 5000).c_str());
         // Exactly as large as the longest result, 259 characters and a terminator, so a single
         // byte too many falls on a guard.
         Guarded out(BS_PATH_MAX);
         EXPECT_HOLDS(bs_get_proccess_path(out.data()) == 0);
         EXPECT_HOLDS(out.text() == repeated('p', BS_PATH_MAX - 1));
         EXPECT_HOLDS(out.guards_intact());
     }},
    {"process path keeps high bytes and stops at an embedded NUL",
     [](Verdict &verdict) {
         // The literal goes on after its embedded NUL, so "hidden" would show up if the length
         // came from anything but the terminator. The expected path also has no '/' at its end:
         // the setter must not add one.
         const char path[] = "/\xff\x80\xfe/dir\0hidden/";
         bs_set_proccess_path(path);
         EXPECT_HOLDS(strcmp(g_datapath, "/\xff\x80\xfe/dir") == 0);
     }},
    {"GetProcessSelfPath writes nothing for capacity 0, -1 and INT_MIN",
     [](Verdict &verdict) {
         bs_set_proccess_path("/data/");
         for (int capacity : {0, -1, INT_MIN}) {
             // A fresh buffer for each capacity, so a write made for one value is reported for
             // that value. Turned into an unsigned size, the negative ones would become huge.
             Guarded out(8);
             GetProcessSelfPath(out.data(), capacity);
             EXPECT_HOLDS(out.untouched());
         }
     }},
    {"GetProcessSelfPath caps a huge capacity at 260 bytes",
     [](Verdict &verdict) {
         bs_set_proccess_path(repeated('q', 400).c_str());
         // The buffer holds 260 bytes while the call claims INT_MAX, so only the function's own
         // cap keeps the guards whole, even if it pads the rest with zeros.
         Guarded out(BS_PATH_MAX);
         GetProcessSelfPath(out.data(), INT_MAX);
         EXPECT_HOLDS(out.text() == repeated('q', BS_PATH_MAX - 1));
         EXPECT_HOLDS(out.guards_intact());
     }},
    {"GetProcessSelfPath with capacity 1 writes only the terminator",
     [](Verdict &verdict) {
         bs_set_proccess_path("/data/");
         Guarded out(4);
         GetProcessSelfPath(out.data(), 1);
         // written() == 1 also rules out padding after the terminator.
         EXPECT_HOLDS(out.data()[0] == '\0' && out.written() == 1 && out.guards_intact());
     }},
    {"a process path with no room for the file name loads nothing",
     [](Verdict &verdict) {
         // Unloads first, so that the null table checked below can only be the result of the
         // failed load.
         bs_config_unit();
         // The path takes up all 259 characters on its own, leaving none for "config.ini".
         bs_set_proccess_path(repeated('/', BS_PATH_MAX - 1).c_str());
         EXPECT_HOLDS(bs_config_init() == -1);
         EXPECT_HOLDS(g_config == nullptr && g_config_num == 0);
     }},
    {"overlong lines, keys and values in config.ini never make an oversized item",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         // A newline is expected to count towards the same 77 bytes as the value. "fits" has 76
         // characters and a newline, 77 in all, and is kept; "last" has 77 and ends the file
         // without one, and is kept; "long" has 77 and a newline, 78, and is absent. The
         // 16-character key is one over the limit of 15.
         const std::string contents = repeated('k', 300) + "=" + repeated('v', 300) + "\n" + repeated('k', 16) +
                                      "=sixteen\n" + "long=" + repeated('v', 77) + "\n" + "fits=" + repeated('v', 76) +
                                      "\n" + repeated('x', 5000) + "\n" + "last=" + repeated('w', 77);
         EXPECT_HOLDS(load_config(dir, contents));
         EXPECT_HOLDS(config_table_within_limits());
         Guarded out(BS_CONFIG_VALUE_SIZE);
         EXPECT_HOLDS(bs_get_config_string("fits", out.data()) == 0 && out.text() == repeated('v', 76));
         EXPECT_HOLDS(out.guards_intact());
         EXPECT_HOLDS(bs_get_config_string("long", out.data()) == -1);
         EXPECT_HOLDS(bs_get_config_string("last", out.data()) == 0 && out.text() == repeated('w', 77));
         EXPECT_HOLDS(out.guards_intact());
     }},
    {"NUL and high bytes in config.ini stay inside the item fields",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         // The explicit lengths 10 and 9 are needed because std::string would otherwise stop at
         // the first NUL of the literal. They must be recounted when the text changes.
         const std::string contents = std::string("nul=ab\0cd\n", 10) + "\xff\xfe=\x80\x81\r\n" +
                                      std::string("\0\0\0=zero\n", 9) + "=novalue\n" + "plain=ok";
         EXPECT_HOLDS(load_config(dir, contents));
         EXPECT_HOLDS(config_table_within_limits());
         Guarded out(BS_CONFIG_VALUE_SIZE);
         // The line ends in "\r\n", so the exact match also shows that the carriage return is no
         // part of the value.
         EXPECT_HOLDS(bs_get_config_string("\xff\xfe", out.data()) == 0 && out.text() == "\x80\x81");
         EXPECT_HOLDS(bs_get_config_string("plain", out.data()) == 0 && out.text() == "ok");
         EXPECT_HOLDS(out.guards_intact());
     }},
    {"a config.ini of many items keeps the first 100",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         std::string contents;
         // The keys run from k0 to k999, so k99 is the last one kept and k100 the first one
         // dropped.
         for (int i = 0; i < 1000; ++i)
             contents += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
         EXPECT_HOLDS(load_config(dir, contents));
         EXPECT_HOLDS(g_config_num == BS_CONFIG_MAX_ITEMS && config_table_within_limits());
         int value = -1;
         EXPECT_HOLDS(bs_get_config_int("k99", &value) == 0 && value == 99);
         // value still holds 99 from the call before, so the comparison shows that a missing key
         // leaves the output alone.
         EXPECT_HOLDS(bs_get_config_int("k100", &value) == -1 && value == 99);
     }},
    {"an overlong or high-byte key is absent and leaves out untouched",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         EXPECT_HOLDS(load_config(dir, "key=value\n"));
         for (const std::string &key : {repeated('k', 5000), std::string("\xff\x80")}) {
             // The buffer still holding its fill shows that a miss does not even store an empty
             // string.
             Guarded out(BS_CONFIG_VALUE_SIZE);
             EXPECT_HOLDS(bs_get_config_string(key.c_str(), out.data()) == -1);
             EXPECT_HOLDS(out.untouched());
         }
     }},
    {"a '$' expansion beyond 79 characters is refused with out untouched",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         // The stored value is 76 characters with its '$', which a line can hold, so the item does
         // load and only the expanded text is too long. Reading the same key as a number further
         // down tells this refusal from a missing key.
         EXPECT_HOLDS(load_config(dir, "data=$" + repeated('d', 75) + "\n"));
         Guarded out(BS_CONFIG_VALUE_SIZE);
         EXPECT_HOLDS(bs_get_config_string("data", out.data()) == -1);
         EXPECT_HOLDS(out.untouched());
         int present = -1;
         EXPECT_HOLDS(bs_get_config_int("data", &present) == 0); // the key itself is there
     }},
    {"huge and digit-less numbers in config.ini clamp or read as 0",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         // The digits of "none" are written as \x31\x32 because "\xff12" would be read as one long
         // hexadecimal escape. The high byte in front of them means the value does not begin with
         // a digit.
         EXPECT_HOLDS(load_config(dir, "big=99999999999999999999\nsmall=-99999999999999999999\n"
                                       "none=\xff\x31\x32\nempty=\n"));
         int value = 7;
         EXPECT_HOLDS(bs_get_config_int("big", &value) == 0 && value == INT_MAX);
         EXPECT_HOLDS(bs_get_config_int("small", &value) == 0 && value == INT_MIN);
         EXPECT_HOLDS(bs_get_config_int("none", &value) == 0 && value == 0);
         // Set back to 7 because the call before left 0, which would hide an "empty" lookup that
         // writes nothing.
         value = 7;
         EXPECT_HOLDS(bs_get_config_int("empty", &value) == 0 && value == 0);
     }},
    {"trace output is cut at 511 characters",
     [](Verdict &verdict) {
         bs_test::StdoutCapture capture;
         // The long text goes in through "%s", so the cut is tested on the formatted output and
         // not on the length of the format string.
         _bssvc_trace("%s", repeated('t', 5000).c_str());
         EXPECT_HOLDS(capture.take() == repeated('t', 511));
     }},

    // ---- mutexes, events, threads and event-flag groups
    {"null mutex handles are refused",
     [](Verdict &verdict) {
         EXPECT_HOLDS(bs_mutex_lock(nullptr) == -1);
         EXPECT_HOLDS(bs_mutex_unlock(nullptr) == -1);
         EXPECT_HOLDS(bs_mutex_destroy(nullptr) == -1);
     }},
    {"null events are refused",
     [](Verdict &verdict) {
         // These functions take the address of the handle, so the pointer passed is valid and the
         // null is the handle it points to.
         bs_event_t event = nullptr;
         EXPECT_HOLDS(bs_event_set(&event) == -1);
         EXPECT_HOLDS(bs_event_wait(&event, 0) == -1);
         EXPECT_HOLDS(bs_event_destory(&event) == -1);
     }},
    {"thread id 0 is refused and a null priority output is skipped",
     [](Verdict &verdict) {
         // 42 is a marker: it must survive both refused calls, which shows that the output is
         // written only on success.
         int16_t priority = 42;
         EXPECT_HOLDS(bs_thread_destroy(0) == -1);
         EXPECT_HOLDS(bs_thread_get_priority(0, &priority) == -1 && priority == 42);
         EXPECT_HOLDS(bs_thread_set_priority(0, 1, &priority) == -1 && priority == 42);
         EXPECT_HOLDS(bs_thread_get_priority(pthread_self(), nullptr) == 0);
     }},
    {"library priorities outside the round-robin range are refused by the system, not by a crash",
     [](Verdict &verdict) {
         for (int priority : {INT16_MIN, -1, INT16_MAX}) {
             int16_t old = 42;
             // The call is expected to answer 0 even though the priority cannot be applied.
             // pthread_self() and sched_getscheduler(0) both mean the calling thread, so
             // SCHED_OTHER shows that its policy did not change.
             EXPECT_HOLDS(bs_thread_set_priority(pthread_self(), static_cast<int16_t>(priority), &old) == 0);
             EXPECT_HOLDS(sched_getscheduler(0) == SCHED_OTHER);
         }
     }},
    {"a stack below the minimum falls back to the default; a huge one runs or fails cleanly",
     [](Verdict &verdict) {
         for (uint32_t stack_size : {1u, 0xFFFFFFFFu}) {
             // The new thread writes to this local through the param's argument, so on success the
             // loop body waits for the flag before ran goes out of scope.
             std::atomic<bool> ran{false};
             const _bsThreadParam_t param{[](void *flag) -> void * {
                                              static_cast<std::atomic<bool> *>(flag)->store(true);
                                              return nullptr;
                                          },
                                          stack_size, 0, &ran};
             // The system accepts a 4 GiB size for the attribute; only a
             // 64-bit address space can then map it.
             bs_thread_t thread = 0;
             const int result = bs_thread_create(&param, &thread);
             // A size of 1 has to work, through the default stack. For 0xFFFFFFFF either outcome
             // is accepted, but a failure must leave the thread id at 0.
             EXPECT_HOLDS(result == 0 || (stack_size != 1 && result == -1 && thread == 0));
             if (result != 0)
                 continue;
             // A limit of its own, so a thread that never runs fails this expectation with a
             // message and does not use up the much longer bound of the whole case.
             const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             while (!ran.load() && std::chrono::steady_clock::now() < give_up)
                 std::this_thread::yield();
             EXPECT_HOLDS(thread != 0 && ran.load());
         }
     }},
    {"an overlong group name keeps its first 15 characters",
     [](Verdict &verdict) {
         CXosBitsetEvent *group = nullptr;
         EXPECT_HOLDS(bs_bitevent_create(repeated('g', 5000).c_str(), &group) == 0);
         const char *name = bs_test::bitevent_view::name(*group);
         // strnlen with 16 reads one character more than is allowed, so a name stored without its
         // terminator gives 16 characters and compares unequal.
         EXPECT_HOLDS(std::string(name, strnlen(name, 16)) == repeated('g', 15));
         bs_bitevent_destory(group);
     }},
    {"null groups are refused",
     [](Verdict &verdict) {
         unsigned int out = 7;
         // Both calls share one output, and a single check at the end shows that neither wrote to
         // it.
         EXPECT_HOLDS(bs_bitevent_set(BITEVENT_OP_OR, &out, nullptr, 1) == -1);
         EXPECT_HOLDS(bs_bitevent_wait(BITEVENT_WAIT_TIMED, &out, nullptr, 1, 0) == -1);
         EXPECT_HOLDS(bs_bitevent_destory(nullptr) == -1);
         EXPECT_HOLDS(out == 7);
     }},
    {"unknown set operations act as OR and a null output is skipped",
     [](Verdict &verdict) {
         CXosBitsetEvent group("ops");
         unsigned int out = 0;
         // The bits build up over the three calls: 0x5 is ORed into an empty group, 0xA0000000
         // ORed on top gives 0xA0000005, and XOR with 0x1 clears the lowest bit to give
         // 0xA0000004. The last result is read through get_event_bits() because the call itself
         // gets no output.
         EXPECT_HOLDS(group.set_event(0xFFFFFFFFu, 0x5, &out) == 0 && out == 0x5);
         EXPECT_HOLDS(group.set_event(4, 0xA0000000u, &out) == 0 && out == 0xA0000005u);
         EXPECT_HOLDS(group.set_event(BITEVENT_OP_XOR, 0x1, nullptr) == 0 && group.get_event_bits() == 0xA0000004u);
     }},
    {"a timed wait of 0 ms on an unmet mask times out at once",
     [](Verdict &verdict) {
         CXosBitsetEvent group("poll");
         unsigned int out = 7;
         // No bit has been set in the group, so neither mask can be met, with or without
         // BITEVENT_WAIT_ANY. The second mask is the top bit alone, which is the sign bit if the
         // value is ever treated as signed.
         EXPECT_HOLDS(group.wait_event(BITEVENT_WAIT_TIMED, 0xFFFFFFFFu, &out, 0) == BITEVENT_ERR_TIMEOUT);
         EXPECT_HOLDS(group.wait_event(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY, 0x80000000u, &out, 0) ==
                      BITEVENT_ERR_TIMEOUT);
     }},

    // ---- clocks and calendar
    {"weekdays of huge days and years from year 1 on match 64-bit arithmetic",
     [](Verdict &verdict) {
         // The values are picked so that 32-bit sums would overflow, in the day count as well as
         // in the year. INT_MAX / 2 is 1073741823, not a leap year, so its 29 February must count
         // as 1 March, just as the oracle's plain day - 1 has it.
         const struct {
             int year, month, day;
         } dates[] = {
             {2024, 1, INT_MAX}, {2024, 12, INT_MAX - 7}, {INT_MAX, 12, 31}, {INT_MAX / 2, 2, 29}, {1, 1, INT_MAX}};
         for (const auto &date : dates)
             EXPECT_HOLDS(bs_get_day_of_the_week(date.year, date.month, date.day) ==
                          weekday_oracle(date.year, date.month, date.day));
     }},
    {"months outside 1..12 are clamped",
     [](Verdict &verdict) {
         EXPECT_HOLDS(bs_get_day_of_the_week(2024, INT_MIN, 1) == bs_get_day_of_the_week(2024, 1, 1));
         EXPECT_HOLDS(bs_get_day_of_the_week(2024, 0, 1) == bs_get_day_of_the_week(2024, 1, 1));
         EXPECT_HOLDS(bs_get_day_of_the_week(2024, INT_MAX, 1) == bs_get_day_of_the_week(2024, 12, 1));
     }},
    {"extreme local-time fields set the clock once or are refused",
     [](Verdict &verdict) {
         const _bsLocalTime_t extremes[] = {{INT16_MIN, INT8_MIN, INT8_MIN, INT8_MIN, INT8_MIN, INT8_MIN, INT8_MIN},
                                            {INT16_MAX, INT8_MAX, INT8_MAX, INT8_MAX, INT8_MAX, INT8_MAX, INT8_MAX},
                                            {2024, 0, 0, -1, -1, -1, -1}};
         for (const _bsLocalTime_t &fields : extremes) {
             // Cleared for each set of fields, so the count covers only the call that follows.
             bs_test::clock_set::g_call = bs_test::clock_set::Call{};
             const int result = bs_set_local_time(&fields);
             // Either answer is allowed, but it must match what was done: 0 with exactly one clock
             // call, or -1 with none. A refusal after the clock was already set would fail.
             EXPECT_HOLDS((result == 0 && bs_test::clock_set::g_call.calls == 1) ||
                          (result == -1 && bs_test::clock_set::g_call.calls == 0));
         }
     }},
    {"thread time with every output null",
     [](Verdict &verdict) { EXPECT_HOLDS(bs_get_thread_time(nullptr, nullptr, nullptr, nullptr) == 0); }},

    // ---- timer service
    {"timer calls with null arguments",
     [](Verdict &verdict) {
         const _bsTimerParam_t param{10, 0, nullptr, nullptr};
         _bsTimerId_t *timer = nullptr;
         EXPECT_HOLDS(bs_timer_create(&param, &timer) == -1); // the service is down
         bs_timer_global_init();
         EXPECT_HOLDS(bs_timer_create(nullptr, &timer) == -1);
         EXPECT_HOLDS(bs_timer_create(&param, nullptr) == -1);
         EXPECT_HOLDS(bs_timer_run(nullptr) == -1);
         // Stop and destory answer 0 for a null timer while run refuses it, so clean-up code may
         // pass on a handle that was never created.
         EXPECT_HOLDS(bs_timer_stop(nullptr) == 0);
         EXPECT_HOLDS(bs_timer_destory(nullptr) == 0);
         bs_timer_global_uninit();
     }},
    {"a huge interval is capped at 2^31 - 1 ms",
     [](Verdict &verdict) {
         bs_timer_global_init();
         const _bsTimerParam_t param{0xFFFFFFFFu, 1, nullptr, nullptr};
         _bsTimerId_t *timer = nullptr;
         EXPECT_HOLDS(bs_timer_create(&param, &timer) == 0);
         // Held until the deadline has been read, so that code taking this mutex cannot change the
         // timer in between. bs_timer_run() is therefore called with the mutex already locked by
         // this thread.
         bs_mutex_lock(g_bs_timer_mtx);
         const uint32_t before = bs_get_tick_count();
         EXPECT_HOLDS(bs_timer_run(timer) == 0);
         // The unsigned difference is right even when the deadline has wrapped past 2^32 while the
         // tick count has not.
         const uint32_t ahead = timer->deadline - before;
         bs_mutex_unlock(g_bs_timer_mtx);
         // The start tick can only be the same as before or later, so ahead is at least the cap;
         // the excess is the time that passed in between, allowed up to 1000 ms. If 3 ms went by,
         // ahead is 0x80000002 and the excess 3. The first test also keeps the subtraction from
         // wrapping.
         EXPECT_HOLDS(ahead >= 0x7FFFFFFFu && ahead - 0x7FFFFFFFu < 1000);
         bs_timer_destory(timer);
         bs_timer_global_uninit();
     }},

    // ---- allocators
    {"allocator names: null reads as empty, overlong and high-byte names keep 15 bytes",
     [](Verdict &verdict) {
         BSAllocator *unnamed = BS_New_Normal_Allocator(nullptr, 0);
         BSAllocator *overlong = BS_New_Normal_Allocator(repeated('n', 5000).c_str(), 0);
         BSAllocator *high = BS_New_Block_Allocator(repeated('\xff', 40).c_str(), 64);
         EXPECT_HOLDS(unnamed != nullptr && unnamed->name[0] == '\0');
         EXPECT_HOLDS(overlong != nullptr && std::string(overlong->name) == repeated('n', 15));
         EXPECT_HOLDS(high != nullptr && std::string(high->name) == repeated('\xff', 15));
         Guarded name(16);
         // Null counters are allowed, so a caller can ask for the name alone. The 16-byte buffer
         // has room for just 15 characters and the terminator.
         EXPECT_HOLDS(BS_Allocator_Stat(overlong, nullptr, nullptr, name.data()) == 0);
         EXPECT_HOLDS(name.text() == repeated('n', 15) && name.guards_intact());
         BS_Delete_Allocator(unnamed);
         BS_Delete_Allocator(overlong);
         BS_Delete_Allocator(high);
     }},
    {"an arena length that rounds to 0 ends the process with EINVAL",
     [](Verdict &) {
         // The documented result is the process's end; reaching the next line
         // is the failure.
         BS_New_Block_Allocator("huge", 0xFFFFFFFFu);
         // Status 0 differs from the EINVAL given below, so describe_end() reports it. _exit ends
         // the child on the spot, and no verdict is sent.
         _exit(0);
     },
     EINVAL},
    {"null allocators are refused or ignored",
     [](Verdict &verdict) {
         int used = 7;
         int waste = 7;
         Guarded name(16);
         // A stack variable, not a heap block: if a call with a null allocator passed it on to the
         // C library's free or realloc, the child would be likely to abort and the case would fail
         // with that signal.
         int block = 0;
         EXPECT_HOLDS(BS_Malloc(nullptr, 8) == nullptr);
         EXPECT_HOLDS(BS_Realloc(nullptr, &block, 8) == nullptr);
         EXPECT_HOLDS(BS_Malloc_Debug(nullptr, 8) == nullptr);
         EXPECT_HOLDS(BS_Realloc_Debug(nullptr, &block, 8) == nullptr);
         BS_Free(nullptr, &block);
         BS_Free_Debug(nullptr, &block);
         BS_Delete_Allocator(nullptr);
         EXPECT_HOLDS(BS_Allocator_Stat(nullptr, &used, &waste, name.data()) == -1);
         EXPECT_HOLDS(used == 7 && waste == 7 && name.untouched());
         EXPECT_HOLDS(BS_Use_Block2_Allocator(nullptr) == nullptr);
         EXPECT_HOLDS(BS_Unuse_Block2_Allocator(nullptr) == -1);
     }},
    {"huge and boundary arena requests are refused without touching the arena",
     [](Verdict &verdict) {
         BSAllocator *arena = BS_New_Block_Allocator("edge", 64);
         const void *cursor = arena->cursor;
         // Sizes this close to 2^32 wrap once a few bytes are added: 0xFFFFFFFC + 4 is 0 in 32
         // bits, which would seem to fit any arena. The cursor and both counters must stand where
         // they were after all three refusals.
         EXPECT_HOLDS(BS_Malloc(arena, 0xFFFFFFFFu) == nullptr);
         EXPECT_HOLDS(BS_Malloc(arena, 0xFFFFFFFCu) == nullptr);
         EXPECT_HOLDS(BS_Malloc(arena, 60) == nullptr); // would end exactly at the arena's end
         EXPECT_HOLDS(arena->cursor == cursor && arena->used_bytes == 0 && arena->waste_bytes == 0);
         auto *block = static_cast<unsigned char *>(BS_Malloc(arena, 59));
         // 59 is the largest request expected to fit, one less than the size refused above. Its
         // end must lie strictly below the arena's end, not on it.
         EXPECT_HOLDS(block != nullptr && block + 59 < static_cast<unsigned char *>(arena->base) + 64);
         BS_Delete_Allocator(arena);
     }},
    {"a huge reallocation is refused with the old block whole",
     [](Verdict &verdict) {
         BSAllocator *arena = BS_New_Block_Allocator("grow", 256);
         auto *block = static_cast<unsigned char *>(BS_Malloc(arena, 16));
         memset(block, 0x3C, 16);
         EXPECT_HOLDS(BS_Realloc(arena, block, 0xFFFFFFFFu) == nullptr);
         // A refused reallocation must neither give back the old 16 bytes nor count a new block,
         // and the pattern written above must still be there.
         EXPECT_HOLDS(arena->used_bytes == 16);
         bool whole = true;
         for (int i = 0; i < 16; ++i)
             whole = whole && block[i] == 0x3C;
         EXPECT_HOLDS(whole);
         BS_Delete_Allocator(arena);
     }},
    {"a null block is ignored by free and is a fresh block to realloc",
     [](Verdict &verdict) {
         BSAllocator *arena = BS_New_Block_Allocator("null", 64);
         BS_Free(arena, nullptr);
         EXPECT_HOLDS(arena->used_bytes == 0 && arena->waste_bytes == 0);
         // With no old block, realloc is expected to act as a plain allocation, and the 8 bytes
         // show up in the counter.
         EXPECT_HOLDS(BS_Realloc(arena, nullptr, 8) != nullptr && arena->used_bytes == 8);
         BS_Delete_Allocator(arena);
     }},
    {"allocator numbers outside the live range write nothing",
     [](Verdict &verdict) {
         BSAllocator *one = BS_New_Normal_Allocator("one", 0);
         // The count is taken after "one" was created, so BS_Allocator_Stat_Num() is the first
         // number past the live ones, the nearest invalid index there is.
         for (int index : {-1, INT_MIN, INT_MAX, BS_Allocator_Stat_Num()}) {
             int used = 7;
             int waste = 7;
             Guarded name(16);
             EXPECT_HOLDS(BS_Allocator_Stat_Index(index, &used, &waste, name.data()) == -1);
             EXPECT_HOLDS(used == 7 && waste == 7 && name.untouched());
         }
         BS_Delete_Allocator(one);
     }},

    // ---- swap and search
    {"swapping a block with itself or 0 bytes touches nothing",
     [](Verdict &verdict) {
         Guarded a(64);
         Guarded b(64);
         // A swap done with XOR would turn a block given as both operands into zeros, and
         // written() would then be 64.
         Lib_swapMem(a.data(), a.data(), 64);
         Lib_swapMem(a.data(), b.data(), 0);
         EXPECT_HOLDS(a.untouched() && b.untouched());
     }},
    {"searches of empty arrays call no comparison",
     [](Verdict &verdict) {
         const int array[4] = {1, 2, 3, 4};
         const int key = 2;
         // Starts at 7 so that the 0 expected after an empty approximate search must have been
         // stored by the call.
         int out_cmp = 7;
         g_compare_calls = 0;
         EXPECT_HOLDS(Lib_linearSearch(&key, array, 0, sizeof(int), counting_compare) == nullptr);
         EXPECT_HOLDS(Lib_linearSearch(&key, array, 4, 0, counting_compare) == nullptr);
         EXPECT_HOLDS(Lib_binarySearch(&key, array, 0, sizeof(int), counting_compare) == nullptr);
         // Returns a position and not a pointer, so "not found" is -1 here where the other
         // searches give null.
         EXPECT_HOLDS(Lib_binarySearchPos(&key, array, 4, 0, counting_compare) == -1);
         EXPECT_HOLDS(Lib_binarySearchApprox(&key, array, 0, sizeof(int), counting_compare, &out_cmp) == nullptr);
         EXPECT_HOLDS(out_cmp == 0);
         EXPECT_HOLDS(Lib_binarySearchApprox(&key, array, 4, 0, counting_compare, nullptr) == nullptr);
         EXPECT_HOLDS(g_compare_calls == 0);
     }},
    {"an array reaching past the top of the address space is searched as empty",
     [](Verdict &verdict) {
         const int array[4] = {1, 2, 3, 4};
         const int key = 1;
         g_compare_calls = 0;
         // The array would span (2^32 - 1)^2 = 2^64 - 2^33 + 1 bytes, which wraps round when added
         // to a usual 64-bit stack address. The key equals the first element, so a search that
         // started at all would show in the call counter.
         EXPECT_HOLDS(Lib_linearSearch(&key, array, UINT_MAX, UINT_MAX, counting_compare) == nullptr);
         EXPECT_HOLDS(Lib_binarySearch(&key, array, UINT_MAX, UINT_MAX, counting_compare) == nullptr);
         EXPECT_HOLDS(Lib_binarySearchPos(&key, array, UINT_MAX, UINT_MAX, counting_compare) == -1);
         EXPECT_HOLDS(Lib_binarySearchApprox(&key, array, UINT_MAX, UINT_MAX, counting_compare, nullptr) == nullptr);
         EXPECT_HOLDS(g_compare_calls == 0);
     }},
    {"Lib_bsearch with negative or zero counts and sizes calls no comparison",
     [](Verdict &verdict) {
         const int array[4] = {1, 2, 3, 4};
         const int key = 2;
         g_compare_calls = 0;
         // The parameters are signed here, unlike in the searches above; a negative count taken as
         // unsigned would mean billions of elements.
         for (int count : {0, -1, INT_MIN})
             EXPECT_HOLDS(Lib_bsearch(&key, array, count, sizeof(int), counting_compare) == nullptr);
         for (int size : {0, -4, INT_MIN})
             EXPECT_HOLDS(Lib_bsearch(&key, array, 4, size, counting_compare) == nullptr);
         EXPECT_HOLDS(g_compare_calls == 0);
     }},
    {"searchCenter refuses a size of 0 and a reversed range",
     [](Verdict &verdict) {
         int array[16] = {};
         char *first = reinterpret_cast<char *>(array);
         g_compare_calls = 0;
         // The second argument is the address of the last element, not one past it: offset 15 of
         // 16 ints. The next call swaps the ends by one element, the smallest reversed range.
         EXPECT_HOLDS(searchCenter(first, first + 15 * sizeof(int), 0, counting_compare) == nullptr);
         EXPECT_HOLDS(searchCenter(first + sizeof(int), first, sizeof(int), counting_compare) == nullptr);
         EXPECT_HOLDS(g_compare_calls == 0);
     }},
    {"sorts of 0 or 1 elements, or of size 0, return at once",
     [](Verdict &verdict) {
         using Sort = void (*)(void *, unsigned int, unsigned int, Lib_compareFunc);
         // The four sorts have one signature, so a single loop covers them, each with its own
         // buffer and counter.
         for (Sort sort : {Lib_selectSort, Lib_insertSort, Lib_shellSort, Lib_quickSort}) {
             Guarded block(16);
             g_compare_calls = 0;
             sort(block.data(), 0, 4, counting_compare);
             sort(block.data(), 1, 4, counting_compare);
             // With size 0 the elements would all lie at one address, so looking only at the count
             // would mean billions of comparisons.
             sort(block.data(), UINT_MAX, 0, counting_compare);
             EXPECT_HOLDS(g_compare_calls == 0 && block.untouched());
         }
     }},

    // ---- strings
    {"case-insensitive comparison of high bytes and odd limits",
     [](Verdict &verdict) {
         // A negative limit means no limit. High bytes count as unsigned, so 0xC4 against 'a' is
         // 196 - 97 = 99. 0xFF is the exception on the next line: it counts as -1, giving -1 - 97
         // = -98.
         EXPECT_HOLDS(Lib_strnicmp("\xC4", "a", -1) == 99);
         EXPECT_HOLDS(Lib_strnicmp("\xFF", "a", INT_MIN) == -98);
         EXPECT_HOLDS(Lib_strnicmp("abc", "xyz", 0) == 0);
         // The shorter string's terminator is compared with 'c', so the result is 0 - 99.
         EXPECT_HOLDS(Lib_stricmp("ab", "abc") == -99);
         EXPECT_HOLDS(Lib_strnicmp(repeated('a', 5000).c_str(), repeated('A', 5000).c_str(), INT_MAX) == 0);
     }},
    {"bounded copies write exactly n bytes and never split a pair",
     [](Verdict &verdict) {
         Guarded none(8);
         Lib_strncpy(none.data(), "text", 0);
         EXPECT_HOLDS(none.untouched());
         Guarded one(1);
         Lib_strncpy(one.data(), "text", 1);
         EXPECT_HOLDS(one.data()[0] == '\0' && one.guards_intact());
         Guarded cut(8);
         Lib_strncpy(cut.data(), repeated('c', 5000).c_str(), 8);
         EXPECT_HOLDS(cut.text() == repeated('c', 7) && cut.guards_intact());
         Guarded pair(8);
         // 0x81 begins a two-byte character. Of the 8 bytes one is for the terminator, which
         // leaves 7; "abcdef" takes 6 and the pair would need 8 in all, so it is dropped whole and
         // zeros fill the last two bytes.
         Lib_strncpy(pair.data(), "abcdef\x81\x41", 8);
         EXPECT_HOLDS(pair.text() == "abcdef" && pair.data()[7] == '\0' && pair.guards_intact());
         Guarded lead(16);
         // The lead byte has nothing after it and is dropped. written() == 16 shows that the rest
         // of the buffer was filled with zeros.
         Lib_strncpy(lead.data(), "abc\x81", 16);
         EXPECT_HOLDS(lead.text() == "abc" && lead.written() == 16 && lead.guards_intact());
     }},
    {"appends with no room, or a size of 0 or below, leave dst alone",
     [](Verdict &verdict) {
         // dst holds 6 characters. Size 4 ends inside the text and size 7 has room just for the
         // existing terminator, so neither can take anything new. Byte 7, past the terminator,
         // must still hold the fill.
         for (int size : {0, -1, INT_MIN, 4, 7}) {
             Guarded dst(8);
             memcpy(dst.data(), "abcdef", 7);
             Lib_strcatn(dst.data(), "xyz", size);
             EXPECT_HOLDS(memcmp(dst.data(), "abcdef", 7) == 0 && dst.data()[7] == static_cast<char>(kFillByte));
             EXPECT_HOLDS(dst.guards_intact());
         }
     }},
    {"an overlong append fills the room and stops before a split pair",
     [](Verdict &verdict) {
         Guarded dst(8);
         memcpy(dst.data(), "ab", 3);
         // Two characters are there and one byte goes to the terminator, so 5 of the 5000 fit.
         Lib_strcatn(dst.data(), repeated('z', 5000).c_str(), 8);
         EXPECT_HOLDS(dst.text() == "abzzzzz" && dst.guards_intact());
         Guarded split(8);
         memcpy(split.data(), "abcde", 6);
         // 'f' becomes the sixth character. The pair would fill bytes 6 and 7 and leave no room
         // for the terminator, so the append ends before it.
         Lib_strcatn(split.data(), "f\x90\x90", 8);
         EXPECT_HOLDS(split.text() == "abcdef" && split.guards_intact());
     }},
    {"substring removal with empty, overlong and high-byte patterns",
     [](Verdict &verdict) {
         // The literal is split because "\xfeab" would be taken as a single hexadecimal escape,
         // 'a' and 'b' being hex digits.
         char text[] = "ab\xff\xfe"
                       "ab";
         EXPECT_HOLDS(strcmp(Lib_removeString(text, ""), "ab\xff\xfe"
                                                         "ab") == 0);
         EXPECT_HOLDS(strcmp(Lib_removeString(text, repeated('a', 5000).c_str()), "ab\xff\xfe"
                                                                                  "ab") == 0);
         // The text is edited in place, so the calls depend on their order: this one joins the two
         // halves to "abab", and the next removes both pairs and leaves nothing. The two calls
         // before must have changed nothing.
         EXPECT_HOLDS(strcmp(Lib_removeString(text, "\xff\xfe"), "abab") == 0);
         EXPECT_HOLDS(strcmp(Lib_removeString(text, "ab"), "") == 0);
     }},
    {"token extraction into tiny buffers and from a null string",
     [](Verdict &verdict) {
         Guarded none(8);
         // A size of 0 stores nothing, but the position of the next token is still returned, so a
         // caller can skip tokens this way.
         EXPECT_HOLDS(Lib_extractToken("one two", " ", none.data(), 0) != nullptr && none.untouched());
         Guarded one(1);
         Lib_extractToken("one two", " ", one.data(), 1);
         EXPECT_HOLDS(one.data()[0] == '\0' && one.guards_intact());
         Guarded from_null(8);
         EXPECT_HOLDS(Lib_extractToken(nullptr, " ", from_null.data(), 8) == nullptr);
         EXPECT_HOLDS(from_null.data()[0] == '\0' && from_null.written() == 1 && from_null.guards_intact());
         Guarded cut(8);
         // The token reaches the end of the string, so there is no next one and the result is null
         // even though the copy was cut to 7 characters. The temporary string lives until the end
         // of this expression.
         EXPECT_HOLDS(Lib_extractToken(repeated('t', 5000).c_str(), " ", cut.data(), 8) == nullptr);
         EXPECT_HOLDS(cut.text() == repeated('t', 7) && cut.guards_intact());
         Guarded pair(4);
         // Three bytes are free before the terminator. "ab" takes two and the pair would need two
         // more, so the token ends at "ab".
         Lib_extractToken("ab\x81\x41 c", " ", pair.data(), 4);
         EXPECT_HOLDS(pair.text() == "ab" && pair.guards_intact());
     }},
    {"token padding reaches at most the token length plus one",
     [](Verdict &verdict) {
         Guarded out(32);
         // The leading commas are skipped, and the returned pointer stands at the start of the
         // next token, past the comma. Only 3 of the 32 bytes may change, "ab" and its terminator,
         // unlike Lib_strncpy, which pads to the end.
         const char *rest = Lib_extractToken(",,ab,cd", ",", out.data(), 32);
         EXPECT_HOLDS(rest != nullptr && strcmp(rest, "cd") == 0);
         EXPECT_HOLDS(out.text() == "ab" && out.written() <= 3 && out.guards_intact());
         Guarded only_delimiters(8);
         EXPECT_HOLDS(Lib_extractToken(",,,", ",", only_delimiters.data(), 8) == nullptr);
         EXPECT_HOLDS(only_delimiters.data()[0] == '\0' && only_delimiters.guards_intact());
     }},
    {"hex digits are read from the low 8 bits of any int",
     [](Verdict &verdict) {
         EXPECT_HOLDS(Lib_changeCharacterToBinary(-1) == -1);
         EXPECT_HOLDS(Lib_changeCharacterToBinary(INT_MIN) == -1);
         // 0x161 has 0x61 as its low byte, which is 'a', so the answer is 10. The negative value
         // two lines down ends in 'F' in the same way and gives 15.
         EXPECT_HOLDS(Lib_changeCharacterToBinary(0x100 + 'a') == 10);
         EXPECT_HOLDS(Lib_changeCharacterToBinary(INT_MAX) == -1);
         EXPECT_HOLDS(Lib_changeCharacterToBinary(static_cast<int>(0xFFFFFF00u + 'F')) == 15);
     }},
    {"hex decoding never writes more than nbytes",
     [](Verdict &verdict) {
         for (int nbytes : {0, -1, INT_MIN}) {
             Guarded out(4);
             EXPECT_HOLDS(Lib_changeStringsToBinary("abcd", out.bytes(), nbytes) == 0 && out.untouched());
         }
         Guarded two(2);
         // The result counts the characters used, not the bytes written: 2 bytes take 4 of the
         // 5000 digits.
         EXPECT_HOLDS(Lib_changeStringsToBinary(repeated('f', 5000).c_str(), two.bytes(), 2) == 4);
         EXPECT_HOLDS(two.bytes()[0] == 0xFF && two.bytes()[1] == 0xFF && two.guards_intact());
         Guarded odd(4);
         // 0xFF ends the run after three digits. The odd 'c' becomes the high half of the second
         // byte with a low half of 0, hence 0xC0, and 3 characters count as used.
         EXPECT_HOLDS(Lib_changeStringsToBinary("abc\xff", odd.bytes(), 4) == 3);
         EXPECT_HOLDS(odd.bytes()[0] == 0xAB && odd.bytes()[1] == 0xC0 && odd.written() == 2 && odd.guards_intact());
     }},

    // ---- array buffer
    {"a null array buffer is refused",
     [](Verdict &verdict) {
         int item = 0;
         EXPECT_HOLDS(array_buf_get_count(nullptr) == -1);
         EXPECT_HOLDS(array_buf_get_item_size(nullptr) == -1);
         EXPECT_HOLDS(array_buf_get_at(nullptr, 0, &item) == -1);
         EXPECT_HOLDS(array_buf_put_at(nullptr, 0, &item) == -1);
         EXPECT_HOLDS(array_buf_insert_at(nullptr, 0, &item) == -1);
         EXPECT_HOLDS(array_buf_push_back(nullptr, &item) == -1);
         EXPECT_HOLDS(array_buf_remove_at(nullptr, 0, &item) == -1);
         // Clearing is the one call here that accepts a null buffer, answering 0 where the others
         // answer -1.
         EXPECT_HOLDS(array_buf_clear(nullptr) == 0);
     }},
    {"indices outside the range named are refused with record and block unchanged",
     [](Verdict &verdict) {
         Guarded block(16);
         // Capacity 16 bytes, items of 4, count 2: there is room for 4 items and half is used, so
         // a refusal below is due to the index and not to a lack of space.
         array_buf_t buf{16, 4, 2, block.data()};
         int item = 0x11223344;
         // Index 2 is refused here but is missing from the insert loop below: inserting at the
         // count means appending, while reading, replacing and removing need an existing item.
         for (int index : {-1, INT_MIN, INT_MAX, 2, 3}) {
             EXPECT_HOLDS(array_buf_get_at(&buf, index, &item) == -1 && item == 0x11223344);
             EXPECT_HOLDS(array_buf_put_at(&buf, index, &item) == -1);
             EXPECT_HOLDS(array_buf_remove_at(&buf, index, &item) == -1);
         }
         for (int index : {-1, INT_MIN, INT_MAX, 3})
             EXPECT_HOLDS(array_buf_insert_at(&buf, index, &item) == -1);
         EXPECT_HOLDS(array_buf_remove_at(&buf, 0, nullptr) == -1);
         EXPECT_HOLDS(array_buf_put_at(&buf, 0, nullptr) == -1);
         EXPECT_HOLDS(buf.count == 2 && block.untouched());
     }},
    {"inconsistent records are refused with record and block unchanged",
     [](Verdict &verdict) {
         // In order: item sizes of 0 and below, a negative count, 5 * 4 = 20 bytes in a capacity
         // of 16, and a negative capacity. The last three overflow 32 bits: 0x40000000 * 4 and
         // 65536 * 65536 both wrap to 0, and INT_MAX * 2 wraps to -2, so a product taken in int
         // would look small enough.
         const array_buf_t records[] = {{16, 0, 0, nullptr},       {16, -4, 1, nullptr},
                                        {16, 4, -1, nullptr},      {16, 4, 5, nullptr},
                                        {-16, 4, 0, nullptr},      {16, 4, 0x40000000, nullptr},
                                        {16, INT_MAX, 2, nullptr}, {INT_MAX, 1 << 16, 1 << 16, nullptr}};
         for (array_buf_t record : records) {
             Guarded block(16);
             // A real block replaces the null pointer, so that the refusal has to come from the
             // numbers and a write would be seen.
             record.data = block.data();
             const array_buf_t before = record;
             int item = 0x55;
             EXPECT_HOLDS(array_buf_get_at(&record, 0, &item) == -1 && item == 0x55);
             EXPECT_HOLDS(array_buf_put_at(&record, 0, &item) == -1);
             EXPECT_HOLDS(array_buf_insert_at(&record, 0, &item) == -1);
             EXPECT_HOLDS(array_buf_push_back(&record, &item) == -1);
             EXPECT_HOLDS(array_buf_remove_at(&record, 0, &item) == -1);
             EXPECT_HOLDS(same_record(record, before) && block.untouched());
         }
     }},
    {"a full buffer refuses appends and inserts",
     [](Verdict &verdict) {
         Guarded block(8);
         array_buf_t buf{8, 4, 2, block.data()};
         const int item = 1;
         EXPECT_HOLDS(array_buf_push_back(&buf, &item) == -1 && array_buf_insert_at(&buf, 0, &item) == -1);
         EXPECT_HOLDS(buf.count == 2 && block.untouched());
     }},

    // ---- files and directories
    {"overlong and empty paths are refused by the file functions",
     [](Verdict &verdict) {
         const std::string overlong = "/tmp/" + repeated('f', 5000);
         // The same answers are wanted for a path that is too long and for an empty one.
         // bs_file_exists() says 0 for both, as for a file that is not there, while the others
         // fail with -1.
         for (const std::string &path : {overlong, std::string()}) {
             EXPECT_HOLDS(bs_file_exists(path.c_str()) == 0);
             EXPECT_HOLDS(bs_file_delete(path.c_str()) == -1);
             EXPECT_HOLDS(bs_file_remove_dir(path.c_str()) == -1);
             g_travel_calls = 0;
             EXPECT_HOLDS(bs_file_travel_dir("ctx", path.c_str(), 1, 1, count_travel) == -1 && g_travel_calls == 0);
         }
     }},
    {"a directory whose composed path exceeds 259 characters is not created",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         const std::string parent = dir.path().substr(0, dir.path().size() - 1);
         // Parent, '/' and name come to exactly 260 characters, one over the limit: a parent of 15
         // gets a name of 244. Dropping one character of the name, as done below, brings the path
         // to 259, which must work.
         const std::string name = repeated('d', BS_PATH_MAX - parent.size() - 1);
         EXPECT_HOLDS(bs_file_create_dir(parent.c_str(), name.c_str()) == -1);
         EXPECT_HOLDS(bs_test::file_mode(parent + "/" + name, bs_test::Links::follow) == 0);
         EXPECT_HOLDS(bs_file_create_dir(parent.c_str(), name.substr(1).c_str()) == 0);
         EXPECT_HOLDS(bs_file_create_dir(repeated('/', 5000).c_str(), "x") == -1);
     }},
    {"a high-byte directory name is created and walked as it is",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         const std::string parent = dir.path().substr(0, dir.path().size() - 1);
         EXPECT_HOLDS(bs_file_create_dir(parent.c_str(), "\xff\x80") == 0);
         g_travel_calls = 0;
         EXPECT_HOLDS(bs_file_travel_dir(nullptr, parent.c_str(), 1, 0, count_travel) == 0 && g_travel_calls == 1);
     }},
    {"directory removal refuses relative paths and paths without a final '/'",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         EXPECT_HOLDS(dir.write_file("keep", "x"));
         const std::string without_slash = dir.path().substr(0, dir.path().size() - 1);
         // Each path breaks one rule only: this one is absolute but lacks the final '/', the next
         // has the '/' but is relative. The kept file shows that the refusal came before anything
         // was deleted.
         EXPECT_HOLDS(bs_file_remove_dir(without_slash.c_str()) == -1);
         EXPECT_HOLDS(bs_file_remove_dir("relative/") == -1);
         EXPECT_HOLDS(bs_file_exists((dir.path() + "keep").c_str()) == 1);
     }},
    {"a file whose path is too long to compose is kept with its directory",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         // dir.path() already ends in '/', so the composed path is 260 characters, one too many
         // for the library, while the system still accepts it and the file can be made.
         const std::string name = repeated('l', BS_PATH_MAX - dir.path().size());
         EXPECT_HOLDS(dir.write_file(name, "x"));
         EXPECT_HOLDS(bs_file_remove_dir(dir.path().c_str()) == -1);
         EXPECT_HOLDS(bs_test::file_mode(dir.path() + name, bs_test::Links::follow) != 0);
     }},
    {"a directory removal whose target is a link deletes nothing",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         EXPECT_HOLDS(mkdir((dir.path() + "real").c_str(), 0755) == 0 && dir.write_file("real/keep", "x"));
         EXPECT_HOLDS(symlink("real", (dir.path() + "link").c_str()) == 0);
         // A trailing '/' makes the system follow a link in the last component, so the link has to
         // be noticed without it. The doubled '/' checks that stripping a single one is not taken
         // to be enough.
         EXPECT_HOLDS(bs_file_remove_dir((dir.path() + "link/").c_str()) == -1);
         EXPECT_HOLDS(bs_file_remove_dir((dir.path() + "link//").c_str()) == -1);
         EXPECT_HOLDS(bs_file_exists((dir.path() + "real/keep").c_str()) == 1);
     }},
    {"a directory removal leaves the working directory where it is, even inside the removed one",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         const std::string here = dir.path() + "here";
         EXPECT_HOLDS(mkdir(here.c_str(), 0755) == 0 && mkdir((dir.path() + "gone").c_str(), 0755) == 0);
         EXPECT_HOLDS(chdir(here.c_str()) == 0);
         EXPECT_HOLDS(bs_file_remove_dir((dir.path() + "gone/").c_str()) == 0);
         char cwd[BS_PATH_MAX * 2];
         EXPECT_HOLDS(getcwd(cwd, sizeof cwd) != nullptr && here == cwd);
         // Now the working directory itself is removed. The process stays in it, and getcwd then
         // has no path to give and fails with ENOENT; a function that had moved elsewhere would
         // make it succeed.
         EXPECT_HOLDS(bs_file_remove_dir((here + "/").c_str()) == 0);
         EXPECT_HOLDS(getcwd(cwd, sizeof cwd) == nullptr && errno == ENOENT);
     }},
    {"a FIFO or a device named config.ini fails the load at once",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         const std::string config = dir.path() + "config.ini";
         bs_set_proccess_path(dir.path().c_str());
         // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
         // a load that simply opened the file would hang until the case's time limit.
         EXPECT_HOLDS(mkfifo(config.c_str(), 0644) == 0);
         EXPECT_HOLDS(bs_config_init() == -1 && g_config == nullptr);
         for (const char *device : {"/dev/zero", "/dev/null"}) {
             // Removes the FIFO, or the link of the round before, because symlink fails when the
             // name exists.
             unlink(config.c_str());
             EXPECT_HOLDS(symlink(device, config.c_str()) == 0);
             int value = 7;
             EXPECT_HOLDS(bs_get_config_int("key", &value) == -1 && value == 7 && g_config == nullptr);
         }
     }},
    {"bs_file_exists answers at once for a FIFO and a device",
     [](Verdict &verdict) {
         bs_test::TempDir dir;
         EXPECT_HOLDS(mkfifo((dir.path() + "fifo").c_str(), 0644) == 0);
         EXPECT_HOLDS(bs_file_exists((dir.path() + "fifo").c_str()) == 1);
         EXPECT_HOLDS(bs_file_exists("/dev/zero") == 1);
     }},
    {"file placeholders refuse null paths",
     [](Verdict &verdict) {
         EXPECT_HOLDS(bs_delete_file(nullptr) == -1);
         EXPECT_HOLDS(bs_create_dir(nullptr) == -1);
         EXPECT_HOLDS(bs_copy_file(nullptr, nullptr) == -1);
         EXPECT_HOLDS(bs_rename_file_or_dir(nullptr, nullptr) == -1);
     }},

    // ---- sockets
    {"socket calls on descriptor -1 fail with EBADF",
     [](Verdict &verdict) {
         char buffer[4] = {};
         socklen_t length = sizeof buffer;
         const int one = 1;
         // The error is read right after the call, with only && in between, so no other system
         // call can replace it.
         EXPECT_HOLDS(bs_socket_send(-1, buffer, sizeof buffer, 0) == -1 && bs_socket_last_error() == EBADF);
         EXPECT_HOLDS(bs_socket_recv(-1, buffer, sizeof buffer, 0) == -1 && bs_socket_last_error() == EBADF);
         // A real address: qemu-user itself fails on a null one.
         sockaddr_in address{};
         const auto *any = reinterpret_cast<const sockaddr *>(&address);
         EXPECT_HOLDS(bs_socket_bind(-1, any, sizeof address) == -1 && bs_socket_last_error() == EBADF);
         EXPECT_HOLDS(bs_socket_listen(-1, INT_MAX) == -1 && bs_socket_last_error() == EBADF);
         EXPECT_HOLDS(bs_socket_accept(-1, nullptr, &length) == -1);
         EXPECT_HOLDS(bs_socket_connect(-1, any, sizeof address) == -1 && bs_socket_last_error() == EBADF);
         EXPECT_HOLDS(bs_socket_setsockopt(-1, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == -1);
         EXPECT_HOLDS(bs_socket_close(-1) == -1 && bs_socket_last_error() == EBADF);
     }},
    {"nonsense socket arguments are refused by the system",
     [](Verdict &verdict) {
         EXPECT_HOLDS(bs_socket_create(-1, -1, -1) == -1);
         timeval zero{0, 0};
         // The zero timeout makes the call return at once should the system accept the count of
         // -1, and the expectation then fails without a wait.
         EXPECT_HOLDS(bs_socket_select(-1, nullptr, nullptr, nullptr, &zero) == -1 && bs_socket_last_error() == EINVAL);
     }},
    {"a send with flags 0 to a closed peer ends the process with SIGPIPE",
     [](Verdict &verdict) {
         int ends[2];
         EXPECT_HOLDS(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
         bs_socket_close(ends[1]);
         // SIGPIPE is expected to end the child inside this call, so nothing after it runs and the
         // verdict is not sent. If the send returned, the child would exit normally and
         // describe_end() would report the missing signal.
         bs_socket_send(ends[0], "x", 1, 0);
     },
     0, SIGPIPE},
    {"a MSG_NOSIGNAL send to a closed peer fails with EPIPE",
     [](Verdict &verdict) {
         int ends[2];
         EXPECT_HOLDS(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
         bs_socket_close(ends[1]);
         EXPECT_HOLDS(bs_socket_send(ends[0], "x", 1, MSG_NOSIGNAL) == -1 && bs_socket_last_error() == EPIPE);
         bs_socket_close(ends[0]);
     }},
    {"a select interrupted by a signal fails with EINTR",
     [](Verdict &verdict) {
         struct sigaction action {
         };
         // An empty handler is needed: by default SIGUSR1 would end the process, and an ignored
         // signal would not interrupt the wait.
         action.sa_handler = [](int) {};
         EXPECT_HOLDS(sigaction(SIGUSR1, &action, nullptr) == 0); // no SA_RESTART
         int ends[2];
         EXPECT_HOLDS(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
         const pthread_t waiter = pthread_self();
         std::atomic<bool> returned{false};
         std::thread interrupter([&] {
             // Signals are sent over and over because one that arrived before the select began
             // would be lost, and the select would then wait out its ten seconds.
             while (!returned.load()) {
                 pthread_kill(waiter, SIGUSR1);
                 std::this_thread::yield();
             }
         });
         fd_set readable;
         FD_ZERO(&readable);
         FD_SET(ends[0], &readable);
         timeval ten_seconds{10, 0};
         const int result = bs_socket_select(ends[0] + 1, &readable, nullptr, nullptr, &ten_seconds);
         // Read before the store and the join, whose calls could change the error number.
         const int error = bs_socket_last_error();
         // Must come before the join, as the thread loops until it sees this flag.
         returned.store(true);
         interrupter.join();
         EXPECT_HOLDS(result == -1 && error == EINTR);
     }},
    {"malformed and overlong dotted addresses give INADDR_NONE",
     [](Verdict &verdict) {
         for (const std::string &text : {std::string("256.1.1.1"), std::string(""), std::string("1.2.3.4\xff"),
                                         repeated('9', 5000), std::string("\x80\x81")})
             EXPECT_HOLDS(bs_socket_inet_addr(text.c_str()) == 0xFFFFFFFFu);
     }},
};

// Far beyond any case's need, even under a slow tool on a loaded machine
// (valgrind alone spends some 11 s of CPU setting up the 4 GiB thread stack,
// and four times that when the machine is oversubscribed); a case that
// blocks (a FIFO opened, an endless read) fails by name instead of stalling
// the suite.
constexpr std::chrono::seconds kCaseBound{240};

// Compares how the child ended with what the case expects and returns an empty string when they
// agree. The time limit is looked at first, then an end by signal, then the exit status.
std::string describe_end(const bs_test::ChildEnd &end, const HostileCase &hostile)
{
    if (end.timed_out)
        return "  still running after " + std::to_string(kCaseBound.count()) + " s\n";
    if (!end.exited) {
        // The test for 0 keeps a child with no signal recorded from matching a case that expects
        // none, since end_signal is 0 there as well.
        if (end.signal != 0 && end.signal == hostile.end_signal)
            return "";
        return "  crashed with signal " + std::to_string(end.signal) + "\n";
    }
    // The child exited although its case should have ended by a signal, so no exit status, not
    // even 0, can be right.
    if (hostile.end_signal != 0)
        return "  exit status " + std::to_string(end.status) + ", expected signal " +
               std::to_string(hostile.end_signal) + "\n";
    if (end.status != hostile.exit_status)
        return "  exit status " + std::to_string(end.status) + ", expected " + std::to_string(hostile.exit_status) +
               "\n";
    return "";
}

// Runs one case in a child and returns what went wrong, empty if nothing.
// The verdict comes back through a pipe of its own: a case's documented
// result may be a message on standard error.
std::string run_case(const HostileCase &hostile)
{
    int verdict_pipe[2];
    if (pipe(verdict_pipe) != 0)
        return "cannot make a pipe";
    const bs_test::ChildEnd end = bs_test::run_in_child(
        [&] {
            // After the fork both processes hold both ends of the pipe; the child only writes.
            close(verdict_pipe[0]);
            Verdict verdict;
            hostile.run(verdict);
            const std::string &failures = verdict.failures();
            // The parent reads only after the child has ended, so the text must fit the pipe's
            // buffer, 64 KiB by default on Linux; a longer one would block here until the time
            // limit. The result is kept in a variable only to satisfy the compiler.
            ssize_t ignored = write(verdict_pipe[1], failures.data(), failures.size());
            (void)ignored;
            // 0 even when expectations failed: those travel through the pipe, and the status says
            // only that the case returned.
            return 0;
        },
        kCaseBound);
    // The parent's own copy of the write end has to be closed first, or the read loop below would
    // never see the end of the data.
    close(verdict_pipe[1]);
    std::string failures;
    char chunk[512];
    ssize_t got;
    while ((got = read(verdict_pipe[0], chunk, sizeof chunk)) > 0)
        failures.append(chunk, static_cast<size_t>(got));
    close(verdict_pipe[0]);
    // Failed expectations and a wrong ending are reported together, so a case that crashes still
    // shows how it ended although its verdict was lost. Standard error is added only when
    // something went wrong.
    const std::string wrong = failures + describe_end(end, hostile);
    return wrong.empty() ? wrong : wrong + "  standard error:\n" + end.errors;
}

class HostileInput : public ::testing::TestWithParam<HostileCase>
{
};

// One body serves every row of the table: run_case() gives the list of what went wrong, and an
// empty string is a pass.
TEST_P(HostileInput, GivesItsDocumentedResult)
{
    const std::string failures = run_case(GetParam());
    EXPECT_TRUE(failures.empty()) << GetParam().name << ":\n" << failures;
}

// Copies the table into the generator and names each test through test_name, so a single case can
// be picked with a filter such as
// Case/HostileInput.GivesItsDocumentedResult/null_events_are_refused.
INSTANTIATE_TEST_SUITE_P(Case, HostileInput, ::testing::ValuesIn(kCases), test_name);

} // namespace
