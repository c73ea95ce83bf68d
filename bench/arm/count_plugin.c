// SPDX-License-Identifier: MIT
/*
 * A qemu-user TCG plugin that counts, per guest thread, the instructions the
 * guest executes and the memory accesses it makes (loads and stores) between
 * two region marks, and which functions they fall in.
 *
 * A load or store is one memory access as qemu makes it: an ldm, stm, ldrd
 * or strd makes one per core register, a VFP transfer one per register (a
 * 64-bit one included). An instruction whose condition fails counts as
 * executed and accesses nothing.
 *
 * A guest marks a region with a system call whose number no kernel knows
 * (region.h): the plugin sees it on the way in, qemu answers ENOSYS. Counts
 * are per vCPU, and qemu-user gives every guest thread a vCPU of its own, so
 * a region counts the marking thread only.
 *
 * Usage: qemu-arm -plugin count_plugin.so,out=FILE program
 * Without out= the report goes to standard error.
 */
#include <inttypes.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "count_plugin_api.h"
#include "region.h"
#include "symbols.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum { kMaxVcpus = 512, kMaxFunctions = 16384 };

/* One function's counts within the region a vCPU is in. */
struct function_counts {
    uint64_t insns, loads, stores;
};

struct vcpu_state {
    bool active;
    int64_t region;
    uint64_t insns, loads, stores;
    struct function_counts *functions; /* kMaxFunctions entries */
};

static struct vcpu_state *vcpus[kMaxVcpus];
static FILE *report;
static pthread_mutex_t report_lock = PTHREAD_MUTEX_INITIALIZER;

static struct vcpu_state *vcpu(unsigned int index)
{
    return index < kMaxVcpus ? vcpus[index] : NULL;
}

/* A run of instructions of one function inside a translation block, packed
 * into the callback's user data: the function in the high bits, the length in
 * the low 16 (a block never holds more than 512 instructions). */
static void *pack_run(uint32_t function, uint32_t length)
{
    return (void *)(((uintptr_t)function << 16) | length);
}

static void on_run(unsigned int index, void *udata)
{
    struct vcpu_state *state = vcpu(index);
    if (state == NULL || !state->active)
        return;
    uintptr_t run = (uintptr_t)udata;
    uint64_t length = run & 0xffff;
    state->insns += length;
    state->functions[run >> 16].insns += length;
}

static void on_memory(unsigned int index, qemu_plugin_meminfo_t info, uint64_t vaddr, void *udata)
{
    (void)vaddr;
    struct vcpu_state *state = vcpu(index);
    if (state == NULL || !state->active)
        return;
    struct function_counts *function = &state->functions[(uintptr_t)udata];
    if (qemu_plugin_mem_is_store(info)) {
        state->stores++;
        function->stores++;
    } else {
        state->loads++;
        function->loads++;
    }
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t count = qemu_plugin_tb_n_insns(tb);
    size_t run_start = 0;
    uint32_t run_function = 0;
    for (size_t i = 0; i < count; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        uint32_t function = symbols_function_at(qemu_plugin_insn_haddr(insn), qemu_plugin_insn_symbol(insn));
        if (i == 0 || function != run_function) {
            if (i > 0)
                qemu_plugin_register_vcpu_insn_exec_cb(qemu_plugin_tb_get_insn(tb, run_start), on_run,
                                                       QEMU_PLUGIN_CB_NO_REGS,
                                                       pack_run(run_function, (uint32_t)(i - run_start)));
            run_start = i;
            run_function = function;
        }
        qemu_plugin_register_vcpu_mem_cb(insn, on_memory, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW,
                                         (void *)(uintptr_t)function);
    }
    if (count > 0)
        qemu_plugin_register_vcpu_insn_exec_cb(qemu_plugin_tb_get_insn(tb, run_start), on_run, QEMU_PLUGIN_CB_NO_REGS,
                                               pack_run(run_function, (uint32_t)(count - run_start)));
}

static int by_insns_descending(const void *a, const void *b)
{
    const struct function_counts *x = *(const struct function_counts *const *)a;
    const struct function_counts *y = *(const struct function_counts *const *)b;
    return (x->insns < y->insns) - (x->insns > y->insns);
}

/* Writes one region: a total line, then one line per function that ran in
 * it, the busiest first. */
static void write_region(unsigned int index, const struct vcpu_state *state)
{
    static const struct function_counts *order[kMaxFunctions];
    FILE *out = report != NULL ? report : stderr;
    pthread_mutex_lock(&report_lock);
    fprintf(out, "region %" PRId64 " thread %u insns %" PRIu64 " loads %" PRIu64 " stores %" PRIu64 "\n", state->region,
            index, state->insns, state->loads, state->stores);
    size_t used = 0;
    for (uint32_t f = 0; f < symbols_function_count(); f++)
        if (state->functions[f].insns != 0 || state->functions[f].loads != 0 || state->functions[f].stores != 0)
            order[used++] = &state->functions[f];
    qsort(order, used, sizeof order[0], by_insns_descending);
    for (size_t i = 0; i < used; i++)
        fprintf(out, "  %" PRIu64 " %" PRIu64 " %" PRIu64 " %s\n", order[i]->insns, order[i]->loads, order[i]->stores,
                symbols_function_name((uint32_t)(order[i] - state->functions)));
    fflush(out);
    pthread_mutex_unlock(&report_lock);
}

static void on_region_mark(unsigned int index, uint64_t op, int64_t region)
{
    struct vcpu_state *state = vcpu(index);
    if (state == NULL)
        return;
    if (op == ARM_REGION_OP_BEGIN) {
        state->insns = state->loads = state->stores = 0;
        memset(state->functions, 0, kMaxFunctions * sizeof state->functions[0]);
        state->region = region;
        state->active = true;
    } else if (op == ARM_REGION_OP_END && state->active && state->region == region) {
        state->active = false;
        write_region(index, state);
    }
}

static void on_syscall(qemu_plugin_id_t id, unsigned int index, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id;
    (void)a3;
    (void)a4;
    (void)a5;
    (void)a6;
    (void)a7;
    (void)a8;
    if (num == ARM_REGION_SYSCALL)
        on_region_mark(index, a1, (int64_t)(int32_t)a2);
}

/* qemu-user gives a new thread the lowest free vCPU index, so a state can be
 * a thread's that exited inside a region: the new thread starts outside. */
static void on_vcpu_init(qemu_plugin_id_t id, unsigned int index)
{
    (void)id;
    if (index >= kMaxVcpus)
        return;
    if (vcpus[index] != NULL) {
        vcpus[index]->active = false;
        return;
    }
    struct vcpu_state *state = calloc(1, sizeof *state);
    if (state == NULL)
        return;
    state->functions = calloc(kMaxFunctions, sizeof state->functions[0]);
    if (state->functions == NULL) {
        free(state);
        return;
    }
    vcpus[index] = state;
}

static void on_plugin_exit(qemu_plugin_id_t id, void *udata)
{
    (void)id;
    (void)udata;
    if (report != NULL)
        fclose(report);
    report = NULL;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    if (info->system_emulation) {
        fprintf(stderr, "count_plugin: qemu-user only\n");
        return -1;
    }
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            report = fopen(argv[i] + 4, "a");
            if (report == NULL) {
                perror(argv[i] + 4);
                return -1;
            }
        } else {
            fprintf(stderr, "count_plugin: unknown option %s\n", argv[i]);
            return -1;
        }
    }
    if (symbols_init(kMaxFunctions) != 0)
        return -1;
    qemu_plugin_register_vcpu_init_cb(id, on_vcpu_init);
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, on_plugin_exit, NULL);
    return 0;
}
