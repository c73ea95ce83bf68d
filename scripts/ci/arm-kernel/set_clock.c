/* SPDX-License-Identifier: MIT */
/*
 * Sets the booted guest's wall clock to the given count of seconds since
 * 1970 and prints it back, read in 64 bits. Built with a 64-bit time_t: the
 * guest's busybox has a 32-bit one and cannot name a date past 2038.
 *
 *   set_clock SECONDS
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: set_clock SECONDS\n");
        return 2;
    }
    const struct timespec wanted = {(time_t)strtoll(argv[1], NULL, 10), 0};
    if (clock_settime(CLOCK_REALTIME, &wanted) != 0) {
        fprintf(stderr, "set_clock: %s\n", strerror(errno));
        return 1;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char text[64];
    struct tm fields;
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", gmtime_r(&now.tv_sec, &fields));
    printf("guest clock set to %s\n", text);
    return 0;
}
