// SPDX-License-Identifier: MIT
#include "symbols.h"

#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "count_plugin_api.h"
#include "elf_symbols.h"

enum { kMaxMappings = 512, kMaxFiles = 256 };

/* A file mapping of the qemu process (so of the guest too: in qemu-user a
 * guest address is a host address less a fixed base): [start, end) shows
 * IMAGE from file offset OFFSET. NAME prefixes its functions' names, empty
 * for the program itself. */
struct mapping {
    uintptr_t start, end;
    uint64_t offset;
    const struct elf_image *image;
    const char *name;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct mapping mappings[kMaxMappings];
static size_t mapping_count;
static char program[PATH_MAX];
/* Every file seen once, loaded or not (the qemu process maps its own host
 * libraries too, which are no 32-bit ARM files). */
static struct known_file {
    char *path;
    int loaded;
    struct elf_image image;
} files[kMaxFiles];
static size_t file_count;

static const char **names;
static uint32_t name_count, name_capacity;
static int overflowed;  /* a name went to the last id, the catch-all */
static uint32_t *slots; /* open addressing over names, 0 = empty, else id + 1 */
static uint32_t slot_mask;

static uint32_t hash(const char *s)
{
    uint32_t h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (uint8_t)*s) * 16777619u;
    return h;
}

/* The id of NAME, added if new; the last id stands for every name beyond
 * the table's capacity. Called with the lock held. */
static uint32_t intern(const char *name)
{
    for (uint32_t i = hash(name) & slot_mask;; i = (i + 1) & slot_mask) {
        if (slots[i] == 0) {
            if (name_count + 1 >= name_capacity) {
                overflowed = 1;
                return name_capacity - 1;
            }
            const char *copy = strdup(name);
            if (copy == NULL)
                return 0;
            names[name_count] = copy;
            slots[i] = ++name_count;
            return name_count - 1;
        }
        if (strcmp(names[slots[i] - 1], name) == 0)
            return slots[i] - 1;
    }
}

int symbols_init(uint32_t max_functions)
{
    uint32_t slot_count = 1;
    while (slot_count < 2 * max_functions)
        slot_count <<= 1;
    names = calloc(max_functions, sizeof names[0]);
    slots = calloc(slot_count, sizeof slots[0]);
    if (names == NULL || slots == NULL)
        return -1;
    slot_mask = slot_count - 1;
    name_capacity = max_functions;
    names[max_functions - 1] = "(more functions than the table holds)";
    intern("?");
    return 0;
}

/* The loaded file at PATH, or NULL when it is no 32-bit ELF file. */
static const struct known_file *elf_file(const char *path)
{
    for (size_t i = 0; i < file_count; i++)
        if (strcmp(files[i].path, path) == 0)
            return files[i].loaded ? &files[i] : NULL;
    if (file_count == kMaxFiles)
        return NULL;
    struct known_file *file = &files[file_count];
    file->path = strdup(path);
    if (file->path == NULL)
        return NULL;
    file_count++;
    file->loaded = elf_image_load(&file->image, path) == 0;
    return file->loaded ? file : NULL;
}

static const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

/* Rereads the process's file mappings; a code address is looked up here
 * when it was not mapped at the last reading. */
static void read_mappings(void)
{
    if (program[0] == '\0') {
        const char *path = qemu_plugin_path_to_binary();
        if (path == NULL || realpath(path, program) == NULL)
            program[0] = '\0';
    }
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL)
        return;
    mapping_count = 0;
    char line[PATH_MAX + 128], path[PATH_MAX];
    while (mapping_count < kMaxMappings && fgets(line, sizeof line, maps) != NULL) {
        unsigned long start, end;
        unsigned long long offset;
        if (sscanf(line, "%lx-%lx %*s %llx %*s %*s %4095s", &start, &end, &offset, path) != 4 || path[0] != '/')
            continue;
        const struct known_file *file = elf_file(path);
        if (file != NULL)
            mappings[mapping_count++] =
                (struct mapping){.start = start,
                                 .end = end,
                                 .offset = offset,
                                 .image = &file->image,
                                 .name = strcmp(path, program) == 0 ? "" : base_name(file->path)};
    }
    fclose(maps);
}

static const struct mapping *mapping_at(uintptr_t haddr)
{
    for (size_t i = 0; i < mapping_count; i++)
        if (haddr >= mappings[i].start && haddr < mappings[i].end)
            return &mappings[i];
    return NULL;
}

static uint32_t function_in_file(uintptr_t haddr)
{
    const struct mapping *m = mapping_at(haddr);
    if (m == NULL) {
        read_mappings();
        m = mapping_at(haddr);
    }
    if (m == NULL)
        return UINT32_MAX;
    uint32_t offset = (uint32_t)(haddr - m->start + m->offset);
    const struct elf_function *f = elf_image_function_at(m->image, elf_image_vaddr_of_offset(m->image, offset));
    char name[256];
    snprintf(name, sizeof name, "%s%s%s", m->name, *m->name ? ":" : "", f != NULL ? f->name : "?");
    return intern(name);
}

uint32_t symbols_function_at(const void *haddr, const char *qemu_symbol)
{
    pthread_mutex_lock(&lock);
    uint32_t function = haddr != NULL ? function_in_file((uintptr_t)haddr) : UINT32_MAX;
    if (function == UINT32_MAX)
        function = qemu_symbol != NULL && *qemu_symbol ? intern(qemu_symbol) : 0;
    pthread_mutex_unlock(&lock);
    return function;
}

uint32_t symbols_function_count(void)
{
    return overflowed ? name_capacity : name_count;
}

const char *symbols_function_name(uint32_t function)
{
    return function < name_capacity && names[function] != NULL ? names[function] : "?";
}
