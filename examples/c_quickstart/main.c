/* SPDX-License-Identifier: MIT */
/* The C quick start: reads two settings from the config.ini beside the
 * program, takes a block from an arena allocator and shows its statistics,
 * then runs a one-shot timer whose callback, on the timer service thread,
 * sets a bit of an event-flag group that the main thread waits for. */
#include <stdio.h>
#include <string.h>

#include <basesvc.h>

#define TIMER_FIRED 0x1u

static void on_timer(_bsTimerId_t *timer, void *user_data)
{
    (void)timer;
    bs_bitevent_set(BITEVENT_OP_OR, NULL, (CXosBitsetEvent *)user_data, TIMER_FIRED);
}

/* config.ini is read from the process path: the program's directory, with
 * its trailing '/'. */
static void use_program_directory(const char *argv0)
{
    char dir[BS_PATH_MAX] = "./";
    const char *slash = strrchr(argv0, '/');
    if (slash != NULL && (size_t)(slash - argv0) + 1 < sizeof dir) {
        memcpy(dir, argv0, (size_t)(slash - argv0) + 1);
        dir[slash - argv0 + 1] = '\0';
    }
    bs_set_proccess_path(dir);
}

static void print_arena(const char *when, BSAllocator *arena)
{
    int used = 0;
    int waste = 0;
    BS_Allocator_Stat(arena, &used, &waste, NULL);
    printf("arena %s: %d bytes used, %d wasted\n", when, used, waste);
}

int main(int argc, char **argv)
{
    char name[BS_CONFIG_VALUE_SIZE];
    int tick_ms = 0;
    use_program_directory(argc > 0 ? argv[0] : "");
    if (bs_get_config_string("device_name", name) != 0 || bs_get_config_int("tick_ms", &tick_ms) != 0) {
        fprintf(stderr, "config.ini lacks device_name or tick_ms\n");
        return 1;
    }
    printf("%s: one timer of %d ms\n", name, tick_ms);

    BSAllocator *arena = BS_New_Block_Allocator("quickstart", 4096);
    char *block = BS_Malloc(arena, 64);
    if (block == NULL)
        return 1;
    print_arena("after a 64-byte block", arena);
    BS_Free(arena, block);
    print_arena("after freeing it", arena);

    CXosBitsetEvent *events = NULL;
    if (bs_bitevent_create("quickstart", &events) != 0)
        return 1;
    bs_timer_global_init();
    const _bsTimerParam_t param = {(uint32_t)tick_ms, 0, events, on_timer};
    _bsTimerId_t *timer = NULL;
    unsigned int seen = 0;
    if (bs_timer_create(&param, &timer) == 0 && bs_timer_run(timer) == 0)
        bs_bitevent_wait(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_CLEAR, &seen, events, TIMER_FIRED, 5000);
    printf("%s\n", seen == TIMER_FIRED ? "timer fired" : "timer did not fire within 5 s");

    bs_timer_destory(timer);
    bs_timer_global_stop();
    bs_timer_global_uninit();
    bs_bitevent_destory(events);
    BS_Delete_Allocator(arena);
    return seen == TIMER_FIRED ? 0 : 1;
}
