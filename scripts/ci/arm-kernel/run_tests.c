/* SPDX-License-Identifier: MIT */
/*
 * Runs a cross-built test tree inside the booted ARM guest, which has no
 * CTest: the list (written on the host from CTest's own view of the tree by
 * guest_test_list.py) gives each test's name, time limit, working directory,
 * environment and command. Up to JOBS tests run at once, each in a process
 * group of its own that is killed when its time is up.
 *
 *   run_tests LIST JOBS LABEL
 *
 * The host reads the results from the console, one line per test:
 *   @@result LABEL NAME passed|failed SECONDS [why]
 * a failing test's output between "@@output LABEL NAME" and "@@end", each
 * case a passing GoogleTest program skipped as "@@skipped LABEL NAME CASE",
 * and at the end "@@summary LABEL: N passed, M failed in S s". Exit status 0
 * only when every test passed.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxArgs = 64, kMaxEnv = 32, kMaxTests = 512, kMaxJobs = 32, kOutputTailBytes = 6000 };

struct test {
    char *name;
    char *dir;
    long timeout_seconds;
    char *args[kMaxArgs + 1];
    int arg_count;
    char *env[kMaxEnv];
    int env_count;
};

struct job {
    const struct test *test;
    pid_t pid;
    double started;
    int timed_out;
};

static struct test tests[kMaxTests];
static int test_count;

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void die(const char *what, const char *detail)
{
    fprintf(stderr, "run_tests: %s: %s\n", what, detail);
    exit(2);
}

/* Lines of "KEY VALUE"; "test NAME" opens a test, "run" closes it. */
static void read_list(const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == NULL)
        die(path, strerror(errno));
    char *line = NULL;
    size_t size = 0;
    struct test *current = NULL;
    while (getline(&line, &size, file) > 0) {
        line[strcspn(line, "\n")] = '\0';
        char *value = strchr(line, ' ');
        if (value != NULL)
            *value++ = '\0';
        if (strcmp(line, "test") == 0 && value != NULL) {
            if (test_count == kMaxTests)
                die(path, "too many tests");
            current = &tests[test_count++];
            current->name = strdup(value);
        } else if (current == NULL) {
            die(path, "entry before the first test");
        } else if (strcmp(line, "timeout") == 0 && value != NULL) {
            current->timeout_seconds = atol(value);
        } else if (strcmp(line, "dir") == 0 && value != NULL) {
            current->dir = strdup(value);
        } else if (strcmp(line, "env") == 0 && value != NULL && current->env_count < kMaxEnv) {
            current->env[current->env_count++] = strdup(value);
        } else if (strcmp(line, "arg") == 0 && current->arg_count < kMaxArgs) {
            current->args[current->arg_count++] = strdup(value != NULL ? value : "");
        } else if (strcmp(line, "run") == 0 && current->arg_count > 0) {
            current = NULL;
        } else {
            die(path, line);
        }
    }
    free(line);
    fclose(file);
    if (current != NULL)
        die(path, "last test not closed by \"run\"");
}

static void output_path(const struct test *test, char *path, size_t size)
{
    snprintf(path, size, "%s/%s.out", getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp", test->name);
}

static pid_t start(const struct test *test)
{
    char path[512];
    output_path(test, path, sizeof path);
    const pid_t pid = fork();
    /* Both sides set the group, so that a kill of the group cannot come
     * before the child's own call. */
    if (pid != 0) {
        setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0)
        _exit(126);
    close(out);
    if (test->dir != NULL && chdir(test->dir) != 0) {
        perror(test->dir);
        _exit(126);
    }
    for (int i = 0; i < test->env_count; ++i)
        putenv(test->env[i]);
    execv(test->args[0], test->args);
    perror(test->args[0]);
    _exit(127);
}

/* The end of a failing test's output: what it said last explains it. */
static void print_output_tail(const char *label, const struct test *test)
{
    char path[512];
    output_path(test, path, sizeof path);
    FILE *file = fopen(path, "r");
    printf("@@output %s %s\n", label, test->name);
    if (file != NULL) {
        if (fseek(file, -kOutputTailBytes, SEEK_END) != 0)
            rewind(file);
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
            fwrite(chunk, 1, got, stdout);
        fclose(file);
    }
    printf("\n@@end\n");
}

/* A check that skips where it cannot run must say so where it can: the
 * log shows which cases the guest skipped. */
static void print_skipped_cases(const char *label, const struct test *test)
{
    static const char kSkipped[] = "[  SKIPPED ] ";
    char path[512];
    output_path(test, path, sizeof path);
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return;
    char line[512];
    while (fgets(line, sizeof line, file) != NULL) {
        /* The per-case lines end with the time taken; the summary's do not. */
        if (strncmp(line, kSkipped, sizeof kSkipped - 1) == 0 && strstr(line, " ms)") != NULL)
            printf("@@skipped %s %s %s", label, test->name, line + sizeof kSkipped - 1);
    }
    fclose(file);
}

static int finish(const char *label, const struct job *job, int status)
{
    const double took = now_seconds() - job->started;
    const int passed = !job->timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    char why[64] = "";
    if (job->timed_out)
        snprintf(why, sizeof why, " timeout after %ld s", job->test->timeout_seconds);
    else if (WIFSIGNALED(status))
        snprintf(why, sizeof why, " signal %d", WTERMSIG(status));
    else if (!passed)
        snprintf(why, sizeof why, " exit %d", WEXITSTATUS(status));
    printf("@@result %s %s %s %.1f%s\n", label, job->test->name, passed ? "passed" : "failed", took, why);
    if (passed)
        print_skipped_cases(label, job->test);
    else
        print_output_tail(label, job->test);
    fflush(stdout);
    return passed;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        die("usage", "run_tests LIST JOBS LABEL");
    read_list(argv[1]);
    const int jobs = atoi(argv[2]) < 1 ? 1 : atoi(argv[2]) > kMaxJobs ? kMaxJobs : atoi(argv[2]);
    const char *label = argv[3];

    /* SIGCHLD stays blocked so that sigtimedwait can wait for the next exit
     * and the time limits alike. */
    sigset_t child_exits;
    sigemptyset(&child_exits);
    sigaddset(&child_exits, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_exits, NULL);

    struct job running[kMaxJobs] = {{0}};
    int next = 0, active = 0, passed = 0;
    const double suite_started = now_seconds();
    while (next < test_count || active > 0) {
        for (int slot = 0; slot < jobs && next < test_count; ++slot) {
            if (running[slot].test != NULL)
                continue;
            running[slot] = (struct job){&tests[next], start(&tests[next]), now_seconds(), 0};
            ++next;
            ++active;
        }
        const struct timespec tick = {0, 200 * 1000 * 1000};
        sigtimedwait(&child_exits, NULL, &tick);
        for (int slot = 0; slot < jobs; ++slot) {
            struct job *job = &running[slot];
            if (job->test == NULL)
                continue;
            int status = 0;
            if (waitpid(job->pid, &status, WNOHANG) == job->pid) {
                passed += finish(label, job, status);
                job->test = NULL;
                --active;
            } else if (!job->timed_out && now_seconds() - job->started > (double)job->test->timeout_seconds) {
                job->timed_out = 1;
                kill(-job->pid, SIGKILL);
            }
        }
    }
    printf("@@summary %s: %d passed, %d failed in %.0f s\n", label, passed, test_count - passed,
           now_seconds() - suite_started);
    fflush(stdout);
    return passed == test_count ? 0 : 1;
}
