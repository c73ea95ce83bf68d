// SPDX-License-Identifier: MIT
/* The function symbols of a 32-bit ARM ELF file, for symbols.c. */
#ifndef BENCH_ARM_ELF_SYMBOLS_H
#define BENCH_ARM_ELF_SYMBOLS_H

#include <stddef.h>
#include <stdint.h>

struct elf_function {
    uint32_t start, end; /* link-time addresses, the Thumb bit cleared */
    const char *name;    /* points into the file, which stays mapped */
};

struct elf_image {
    struct elf_function *functions; /* sorted by start */
    size_t function_count;
    struct elf_segment {
        uint32_t offset, vaddr, size;
    } * segments; /* the executable PT_LOAD segments */
    size_t segment_count;
};

/* Reads PATH's symbols (.symtab, else .dynsym); 0 on success, -1 when it is
 * no 32-bit ELF file or cannot be read. */
int elf_image_load(struct elf_image *image, const char *path);
/* The link-time address of file offset OFFSET, or 0 outside the code. */
uint32_t elf_image_vaddr_of_offset(const struct elf_image *image, uint32_t offset);
/* The function containing link-time address VADDR, or NULL. */
const struct elf_function *elf_image_function_at(const struct elf_image *image, uint32_t vaddr);

#endif
