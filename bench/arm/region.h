// SPDX-License-Identifier: MIT
/*
 * Region marks for the ARM counting benchmarks. A program brackets the code
 * it wants counted with arm_region_begin(id) and arm_region_end(id); under
 * qemu-arm with count_plugin.so the plugin reports the instructions, loads
 * and stores the calling thread executed in between, per function.
 *
 * A mark is a system call with a number no kernel assigns: the plugin sees
 * it on the way in and qemu answers ENOSYS, so a program also runs unchanged
 * without the plugin. The programs are meant for qemu-user only.
 *
 * Regions do not nest: a begin starts the thread's region afresh, and an end
 * with another id than the open region's is ignored.
 *
 * The marks themselves cost a few instructions inside the region; a figure
 * takes the difference of a region over 2n and one over n iterations, in
 * which they cancel.
 */
#ifndef BENCH_ARM_REGION_H
#define BENCH_ARM_REGION_H

/* Below the ARM private range (0xf0000), which qemu handles before any plugin
 * sees the call, and far above any assigned number. */
#define ARM_REGION_SYSCALL 0x7c0de
#define ARM_REGION_OP_BEGIN 1
#define ARM_REGION_OP_END 2

#if defined(__arm__)
/* r7 carries the call number but may be Thumb's frame pointer, so it is
 * saved around the call instead of being named as an operand. */
static inline void arm_region_mark(long op, long id)
{
    register long r0 __asm__("r0") = op;
    register long r1 __asm__("r1") = id;
    register long number __asm__("r2") = ARM_REGION_SYSCALL;
    __asm__ volatile("push {r7}\n\t"
                     "mov r7, %[number]\n\t"
                     "svc #0\n\t"
                     "pop {r7}"
                     : "+r"(r0)
                     : "r"(r1), [number] "r"(number)
                     : "memory");
}

static inline void arm_region_begin(long id)
{
    arm_region_mark(ARM_REGION_OP_BEGIN, id);
}

static inline void arm_region_end(long id)
{
    arm_region_mark(ARM_REGION_OP_END, id);
}
#endif

#endif
