// SPDX-License-Identifier: MIT
/*
 * Names the function a guest instruction belongs to, for count_plugin.c.
 * In qemu-user the guest's code is mapped into the qemu process itself, so
 * the host address of an instruction, looked up in /proc/self/maps, names
 * the file and offset it comes from (the program, its dynamic linker or a
 * library), and that file's ELF symbol table names the function. Functions
 * get small dense ids; id 0 is "unknown".
 */
#ifndef BENCH_ARM_SYMBOLS_H
#define BENCH_ARM_SYMBOLS_H

#include <stdint.h>

/* Room for MAX_FUNCTIONS names; 0 on success. */
int symbols_init(uint32_t max_functions);
/* The function of the instruction at host address HADDR; QEMU_SYMBOL, qemu's
 * own name for it, serves where no mapped file covers it. */
uint32_t symbols_function_at(const void *haddr, const char *qemu_symbol);
/* One past the highest id handed out so far. */
uint32_t symbols_function_count(void);
const char *symbols_function_name(uint32_t function);

#endif
