// SPDX-License-Identifier: MIT
/*
 * Loops of known length for checking the counter
 * (tests/bench/arm_counter_test.sh): each loop is hand-written in assembly,
 * so its instructions, loads and stores per iteration are known exactly,
 * whatever the compiler does around it.
 * Region 2k counts loop k over n iterations, region 2k + 1 over 2n, and a
 * second thread counts loop 0 in regions of its own while the main thread
 * runs, to show that a region counts its own thread only.
 *
 * Usage: known_loops N
 */
#include <pthread.h>
#include <stdlib.h>

#include "region.h"

/* Each loop takes its iteration count in r0 and a scratch buffer of 16
 * words in r1, on a doubleword boundary (ARMv5TE's ldrd needs one). */
typedef void loop_fn(long iterations, unsigned *buffer);
loop_fn loop_alu, loop_load_store, loop_multiple, loop_doubleword, loop_condition_fails, loop_thumb;

__asm__(".text\n"
        ".arm\n"
        ".balign 4\n"
        /* 4 instructions, no access */
        ".globl loop_alu\n"
        ".type loop_alu, %function\n"
        "loop_alu:\n"
        "1: add r2, r2, #1\n"
        "   add r3, r3, #1\n"
        "   subs r0, r0, #1\n"
        "   bne 1b\n"
        "   bx lr\n"
        ".size loop_alu, .-loop_alu\n"
        /* 5 instructions, 2 loads, 1 store */
        ".globl loop_load_store\n"
        ".type loop_load_store, %function\n"
        "loop_load_store:\n"
        "1: ldr r2, [r1]\n"
        "   ldrb r3, [r1, #5]\n"
        "   str r2, [r1, #8]\n"
        "   subs r0, r0, #1\n"
        "   bne 1b\n"
        "   bx lr\n"
        ".size loop_load_store, .-loop_load_store\n"
        /* 4 instructions, 4 loads, 4 stores: one access per register */
        ".globl loop_multiple\n"
        ".type loop_multiple, %function\n"
        "loop_multiple:\n"
        "   push {r4, r5}\n"
        "1: ldm r1, {r2, r3, r4, r5}\n"
        "   stmib r1, {r2, r3, r4, r5}\n"
        "   subs r0, r0, #1\n"
        "   bne 1b\n"
        "   pop {r4, r5}\n"
        "   bx lr\n"
        ".size loop_multiple, .-loop_multiple\n"
        /* 4 instructions, 2 loads, 2 stores: a doubleword transfer is one
         * access per register too */
        ".globl loop_doubleword\n"
        ".type loop_doubleword, %function\n"
        "loop_doubleword:\n"
        "1: ldrd r2, r3, [r1]\n"
        "   strd r2, r3, [r1, #8]\n"
        "   subs r0, r0, #1\n"
        "   bne 1b\n"
        "   bx lr\n"
        ".size loop_doubleword, .-loop_doubleword\n"
        /* 5 instructions, the conditional load and store skipped: an
         * instruction whose condition fails is executed, it accesses
         * nothing */
        ".globl loop_condition_fails\n"
        ".type loop_condition_fails, %function\n"
        "loop_condition_fails:\n"
        "   cmp r0, #0\n"
        "1: ldreq r2, [r1]\n"
        "   streq r2, [r1, #4]\n"
        "   sub r0, r0, #1\n"
        "   cmp r0, #0\n"
        "   bne 1b\n"
        "   bx lr\n"
        ".size loop_condition_fails, .-loop_condition_fails\n"
        /* 4 instructions, 1 load, 1 store, in Thumb (16-bit encodings that
         * ARMv5TE has too) */
        ".thumb\n"
        ".syntax unified\n"
        ".balign 4\n"
        ".globl loop_thumb\n"
        ".type loop_thumb, %function\n"
        ".thumb_func\n"
        "loop_thumb:\n"
        "1: ldr r2, [r1]\n"
        "   str r2, [r1, #4]\n"
        "   subs r0, r0, #1\n"
        "   bne 1b\n"
        "   bx lr\n"
        ".size loop_thumb, .-loop_thumb\n"
        ".arm\n"
        ".syntax divided\n");

static loop_fn *const loops[] = {loop_alu,        loop_load_store,      loop_multiple,
                                 loop_doubleword, loop_condition_fails, loop_thumb};
enum { kLoops = sizeof loops / sizeof loops[0], kThreadRegion = 100 };

struct run {
    long iterations;
    long region;
};

/* Both regions of a pair run this one function, so that everything but the
 * loop's iterations is the same in the two. */
__attribute__((noinline)) static void count(loop_fn *loop, long iterations, long region)
{
    static unsigned buffer[16] __attribute__((aligned(8)));
    arm_region_begin(region);
    loop(iterations, buffer);
    arm_region_end(region);
}

static void count_pair(loop_fn *loop, long iterations, long region)
{
    count(loop, iterations, region);
    count(loop, 2 * iterations, region + 1);
}

static void *other_thread(void *arg)
{
    const struct run *run = arg;
    count_pair(loop_alu, run->iterations, run->region);
    return NULL;
}

int main(int argc, char **argv)
{
    long n = argc > 1 ? atol(argv[1]) : 1000;
    struct run run = {.iterations = 3 * n, .region = kThreadRegion};
    pthread_t thread;
    if (pthread_create(&thread, NULL, other_thread, &run) != 0)
        return 1;
    for (long k = 0; k < kLoops; k++)
        count_pair(loops[k], n, 2 * k);
    return pthread_join(thread, NULL) != 0;
}
