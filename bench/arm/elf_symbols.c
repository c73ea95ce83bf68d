// SPDX-License-Identifier: MIT
#include "elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns a 32-bit ELF file into two lookup tables: executable segments, which translate file
// offsets to link-time addresses, and function ranges, which translate addresses to names.
// elf_image_load maps the file read-only, checks its header and fills both tables, testing each
// header or symbol table against the file size before reading it. The function ranges are sorted
// by start because the binary search in elf_image_function_at depends on it. A successful load
// leaves the file mapped, since symbol names point into it.
static const void *map_file(const char *path, size_t *size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat st;
    void *data = MAP_FAILED;
    // A file shorter than the ELF header is refused here, so the caller can read the header
    // without a further size check.
    if (fstat(fd, &st) == 0 && (size_t)st.st_size >= sizeof(Elf32_Ehdr))
        data = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor, so it can be closed on success and failure alike.
    close(fd);
    if (data == MAP_FAILED)
        return NULL;
    *size = (size_t)st.st_size;
    return data;
}

static int by_start(const void *a, const void *b)
{
    const struct elf_function *x = a, *y = b;
    // Comparing instead of subtracting keeps the sign right: two 32-bit addresses can differ by
    // more than an int holds.
    return (x->start > y->start) - (x->start < y->start);
}

static int in_file(size_t size, uint32_t offset, uint32_t length)
{
    // Subtracting after the first test avoids a sum that could wrap. With size 100, offset 90 and
    // length 20, 20 <= 10 fails.
    return offset <= size && length <= size - offset;
}

static int load_segments(struct elf_image *image, const uint8_t *file, size_t size, const Elf32_Ehdr *eh)
{
    if (!in_file(size, eh->e_phoff, (uint32_t)eh->e_phnum * sizeof(Elf32_Phdr)))
        return -1;
    const Elf32_Phdr *ph = (const Elf32_Phdr *)(file + eh->e_phoff);
    image->segments = calloc(eh->e_phnum, sizeof image->segments[0]);
    if (image->segments == NULL)
        return -1;
    for (unsigned i = 0; i < eh->e_phnum; i++)
        if (ph[i].p_type == PT_LOAD && (ph[i].p_flags & PF_X))
            image->segments[image->segment_count++] =
                (struct elf_segment){.offset = ph[i].p_offset, .vaddr = ph[i].p_vaddr, .size = ph[i].p_filesz};
    return 0;
}

static const Elf32_Shdr *find_section(const Elf32_Shdr *sh, unsigned count, uint32_t type)
{
    for (unsigned i = 0; i < count; i++)
        if (sh[i].sh_type == type)
            return &sh[i];
    return NULL;
}

/* The PLT holds no symbols; naming it shows the calls that go through it. */
static void add_plt(struct elf_image *image, const uint8_t *file, size_t size, const Elf32_Shdr *sh, unsigned count,
                    const Elf32_Ehdr *eh)
{
    // Without usable section names the PLT entry is left out and loading goes on.
    if (eh->e_shstrndx >= count || !in_file(size, sh[eh->e_shstrndx].sh_offset, sh[eh->e_shstrndx].sh_size))
        return;
    const char *names = (const char *)file + sh[eh->e_shstrndx].sh_offset;
    for (unsigned i = 0; i < count; i++)
        if (sh[i].sh_name < sh[eh->e_shstrndx].sh_size && strcmp(names + sh[i].sh_name, ".plt") == 0)
            image->functions[image->function_count++] =
                (struct elf_function){.start = sh[i].sh_addr, .end = sh[i].sh_addr + sh[i].sh_size, .name = "(plt)"};
}

static int load_functions(struct elf_image *image, const uint8_t *file, size_t size, const Elf32_Ehdr *eh)
{
    if (!in_file(size, eh->e_shoff, (uint32_t)eh->e_shnum * sizeof(Elf32_Shdr)))
        return -1;
    const Elf32_Shdr *sh = (const Elf32_Shdr *)(file + eh->e_shoff);
    const Elf32_Shdr *table = find_section(sh, eh->e_shnum, SHT_SYMTAB);
    // A stripped file has lost .symtab but may keep the dynamic symbols.
    if (table == NULL)
        table = find_section(sh, eh->e_shnum, SHT_DYNSYM);
    size_t symbol_count = 0;
    if (table != NULL && table->sh_link < eh->e_shnum && in_file(size, table->sh_offset, table->sh_size) &&
        in_file(size, sh[table->sh_link].sh_offset, sh[table->sh_link].sh_size))
        symbol_count = table->sh_size / sizeof(Elf32_Sym);
    // The extra slot is for the "(plt)" entry.
    image->functions = calloc(symbol_count + 1, sizeof image->functions[0]);
    if (image->functions == NULL)
        return -1;
    add_plt(image, file, size, sh, eh->e_shnum, eh);
    // Must come before the table is used, as it may be NULL here.
    if (symbol_count == 0)
        return 0;
    const Elf32_Sym *symbols = (const Elf32_Sym *)(file + table->sh_offset);
    const Elf32_Shdr *strings = &sh[table->sh_link];
    for (size_t i = 0; i < symbol_count; i++) {
        unsigned type = ELF32_ST_TYPE(symbols[i].st_info);
        // Undefined symbols are imports, with no code in this file to cover.
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbols[i].st_shndx == SHN_UNDEF ||
            symbols[i].st_name >= strings->sh_size)
            continue;
        // Bit 0 marks Thumb code and is not part of the address: 0x10401 starts at 0x10400.
        uint32_t start = symbols[i].st_value & ~1u;
        image->functions[image->function_count++] = (struct elf_function){
            .start = start,
            .end = start + symbols[i].st_size,
            .name = (const char *)file + strings->sh_offset + symbols[i].st_name,
        };
    }
    // Sorting comes first because the loop below takes a missing end from the next entry's start.
    qsort(image->functions, image->function_count, sizeof image->functions[0], by_start);
    /* A hand-written function may carry no size: it runs to the next one. */
    for (size_t i = 0; i + 1 < image->function_count; i++)
        if (image->functions[i].end == image->functions[i].start)
            image->functions[i].end = image->functions[i + 1].start;
    return 0;
}

int elf_image_load(struct elf_image *image, const char *path)
{
    memset(image, 0, sizeof *image);
    size_t size;
    const uint8_t *file = map_file(path, &size);
    if (file == NULL)
        return -1;
    const Elf32_Ehdr *eh = (const Elf32_Ehdr *)file;
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS32 ||
        load_segments(image, file, size, eh) != 0 || load_functions(image, file, size, eh) != 0) {
        // Either array may still be NULL, which free accepts, thanks to the memset at the start.
        free(image->segments);
        free(image->functions);
        memset(image, 0, sizeof *image);
        munmap((void *)file, size);
        return -1;
    }
    return 0;
}

uint32_t elf_image_vaddr_of_offset(const struct elf_image *image, uint32_t offset)
{
    for (size_t i = 0; i < image->segment_count; i++) {
        const struct elf_segment *s = &image->segments[i];
        // For a segment at offset 0x1000, address 0x11000 and size 0x800, offset 0x1500 gives
        // 0x11500.
        if (offset >= s->offset && offset - s->offset < s->size)
            return offset - s->offset + s->vaddr;
    }
    return 0;
}

const struct elf_function *elf_image_function_at(const struct elf_image *image, uint32_t vaddr)
{
    // The search ends with low equal to the number of functions starting at or below VADDR, so the
    // nearest candidate is low - 1.
    size_t low = 0, high = image->function_count;
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (image->functions[mid].start <= vaddr)
            low = mid + 1;
        else
            high = mid;
    }
    /* Symbols can nest (an alias, a local label with a size): look back
     * through the ones starting at or below VADDR for one that covers it. */
    for (size_t i = low; i-- > 0;) {
        // With A at 0x100-0x200 and B nested at 0x140-0x150, 0x180 misses B and then finds A.
        if (vaddr < image->functions[i].end)
            return &image->functions[i];
        // Bounds the walk to nine entries, so an address in a gap does not scan the whole table.
        if (low - i > 8)
            break;
    }
    return NULL;
}
