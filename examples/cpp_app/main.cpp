// SPDX-License-Identifier: MIT
// The C++ example: the same library through basesvc.hpp. It reads its
// settings from config.ini beside it, samples at a fixed rate on the timer
// service into an arena-backed std::pmr::vector, guards the samples with a
// bs::mutex, signals the main thread through an event-flag group, and lets
// every object clean up after itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <basesvc.hpp>

namespace
{
using namespace std::chrono_literals;

constexpr unsigned int kSamplingDone = 0x1;
constexpr unsigned int kWatchdogFired = 0x2;

struct Sample {
    std::uint32_t tick; // bs_get_tick_count() when taken
    std::uint64_t cpu;  // the service thread's CPU time so far, 100 ns units
};

// The directory of the running executable, with the trailing '/' that a
// process path needs; empty when it cannot be read.
std::string own_directory()
{
    std::vector<char> exe(BS_PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (length <= 0)
        return {};
    const std::string path(exe.data(), static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

int run()
{
    bs_set_proccess_path(own_directory().c_str());
    const std::string name = bs::config_string("device_name").value_or("unnamed");
    const long sample_ms = bs::config_int("sample_ms").value_or(50);
    const long wanted = bs::config_int("samples").value_or(5);
    std::printf("%s: %ld samples, one every %ld ms\n", name.c_str(), wanted, sample_ms);

    bs::timer_service service;
    bs::arena_resource arena("samples", 16 * 1024);
    bs::event_group flags("cpp_app");
    bs::mutex samples_lock;
    std::pmr::vector<Sample> samples(&arena);
    samples.reserve(static_cast<std::size_t>(wanted));

    bs::timer sampler(
        std::chrono::milliseconds(sample_ms),
        [&] {
            std::scoped_lock lock(samples_lock);
            Sample sample{bs_get_tick_count(), 0};
            bs_get_thread_time(&sample.cpu, nullptr, nullptr, nullptr);
            samples.push_back(sample);
            if (samples.size() == static_cast<std::size_t>(wanted))
                flags.set(kSamplingDone);
        },
        bs::timer::fixed_rate);
    // Fires only if sampling takes far longer than it should.
    bs::timer watchdog(std::chrono::milliseconds(sample_ms * wanted) + 2s, [&] { flags.set(kWatchdogFired); });

    sampler.start();
    watchdog.start();
    const auto outcome = flags.wait_any(kSamplingDone | kWatchdogFired, 10s);
    sampler.stop();
    watchdog.stop();
    if (!outcome || (*outcome & kSamplingDone) == 0) {
        std::printf("sampling did not finish\n");
        return EXIT_FAILURE;
    }

    std::scoped_lock lock(samples_lock);
    const std::uint32_t span = samples.back().tick - samples.front().tick;
    std::printf("%zu samples over %u ms (ideal %ld ms)\n", samples.size(), span, sample_ms * (wanted - 1));
    const bs::allocator_stats usage = arena.stats();
    std::printf("arena %s: %zu bytes used, %zu wasted\n", arena.name().c_str(), usage.used, usage.waste);
    return EXIT_SUCCESS;
}
} // namespace

int main()
{
#if defined(__cpp_exceptions)
    try {
        return run();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cpp_app: %s\n", error.what());
        return EXIT_FAILURE;
    }
#else
    // Built without exceptions, what the layer would throw ends the process
    // with its message on standard error.
    return run();
#endif
}
