// SPDX-License-Identifier: MIT
#include "cyclictest.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// The histogram's range; later wake-ups count as overflows.
constexpr uint32_t kHistogramUs = 20000;

struct Histogram {
    std::vector<uint64_t> counts = std::vector<uint64_t>(kHistogramUs, 0);
    uint64_t overflows = 0;
    uint64_t samples = 0;
    double max_us = 0;
};

bool read_histogram(const std::string &path, Histogram &histogram)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long first = 0;
        unsigned long long second = 0;
        if (std::sscanf(line.c_str(), "# Histogram Overflows: %llu", &first) == 1)
            histogram.overflows = first;
        else if (std::sscanf(line.c_str(), "# Max Latencies: %llu", &first) == 1)
            histogram.max_us = static_cast<double>(first);
        else if (line[0] != '#' && std::sscanf(line.c_str(), "%llu %llu", &first, &second) == 2 && first < kHistogramUs)
            histogram.counts[first] = second;
    }
    for (uint64_t count : histogram.counts)
        histogram.samples += count;
    histogram.samples += histogram.overflows;
    return histogram.samples != 0;
}

// The sample at this fraction of the sorted samples, chosen as the library's
// own lateness log chooses it; an overflow reads as the histogram's range.
double percentile_us(const Histogram &histogram, double fraction)
{
    const uint64_t index = static_cast<uint64_t>(fraction * static_cast<double>(histogram.samples - 1));
    uint64_t below = 0;
    for (uint32_t us = 0; us < kHistogramUs; ++us) {
        below += histogram.counts[us];
        if (below > index)
            return us;
    }
    return kHistogramUs;
}

// --secaligned starts the measuring thread at the next full second, so its
// wake-ups fall on whole milliseconds, as the service thread's do. The kernel
// serves those instants later than others (a bare clock_nanosleep loop at
// SCHED_RR 80 woke 2-3 us later at p50 on whole milliseconds than half-way
// between them), so a reference at another phase would be kinder than what
// the library faces. The slack is written during that first wait.
std::vector<std::string> arguments(bench::LoopClass loop_class, uint32_t interval_us, uint64_t loops,
                                   const std::string &histfile)
{
    std::vector<std::string> args = {"cyclictest",
                                     "-m",
                                     "-q",
                                     "--default-system",
                                     "--secaligned",
                                     "-i",
                                     std::to_string(interval_us),
                                     "-l",
                                     std::to_string(loops),
                                     "-h",
                                     std::to_string(kHistogramUs),
                                     "--histfile=" + histfile};
    if (loop_class == bench::LoopClass::round_robin_80) {
        args.insert(args.end(), {"--policy=rr", "-p", std::to_string(bench::kRoundRobinPriority)});
    } else {
        args.insert(args.end(), {"--policy=other"});
    }
    return args;
}

// Its output other than the histogram is not needed.
pid_t spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // scripts/bench.sh reserves static TLS room for the privately loaded
    // jemalloc; with it cyclictest's small thread stacks cannot be created.
    unsetenv("GLIBC_TUNABLES");
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
}
bool write_slack(const std::string &task)
{
    std::ofstream slack("/proc/" + task + "/timerslack_ns");
    slack << 1;
    slack.close();
    std::ifstream check("/proc/" + task + "/timerslack_ns");
    unsigned long value = 0;
    return static_cast<bool>(check >> value) && value == 1;
}

// cyclictest sets its policy before it starts its measuring thread, and
// setting a time-shared policy puts the timer slack back to the default
// 50 us, whatever the slack it was started with. So each of its tasks gets
// 1 ns once the measuring thread exists, which then still sleeps towards the
// next full second. Waits up to a second for the thread.
bool give_least_slack(pid_t pid)
{
    const std::string tasks_dir = "/proc/" + std::to_string(pid) + "/task";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::vector<std::string> tasks;
        if (DIR *dir = opendir(tasks_dir.c_str())) {
            while (dirent *entry = readdir(dir)) {
                if (entry->d_name[0] != '.')
                    tasks.push_back(entry->d_name);
            }
            closedir(dir);
        }
        if (tasks.size() >= 2) {
            bool all = true;
            for (const std::string &task : tasks)
                all = write_slack(task) && all;
            return all;
        }
        usleep(1000);
    }
    return false;
}
} // namespace

bool bench::run_cyclictest(LoopClass loop_class, uint32_t interval_us, uint64_t loops, KernelLateness &out,
                           std::string &error)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string histfile = std::string(tmp != nullptr ? tmp : "/tmp") + "/cyclictest-XXXXXX";
    const int fd = mkstemp(&histfile[0]);
    if (fd < 0) {
        error = "no temporary file for the histogram";
        return false;
    }
    close(fd);
    const pid_t pid = spawn(arguments(loop_class, interval_us, loops, histfile));
    const bool slack_set = pid > 0 && (loop_class == LoopClass::round_robin_80 || give_least_slack(pid));
    int status = 0;
    const bool ran = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!slack_set) {
        unlink(histfile.c_str());
        error = "could not give cyclictest's threads 1 ns of timer slack";
        return false;
    }
    Histogram histogram;
    const bool read = ran && read_histogram(histfile, histogram);
    unlink(histfile.c_str());
    if (!read) {
        error =
            ran ? "cyclictest wrote no histogram" : "cyclictest did not run (rt-tests installed? SCHED_RR allowed?)";
        return false;
    }
    out.p50_us = percentile_us(histogram, 0.50);
    out.p99_us = percentile_us(histogram, 0.99);
    out.max_us = histogram.max_us;
    out.samples = histogram.samples;
    return true;
}
