// SPDX-License-Identifier: MIT
/** \file basesvc.h
 * \brief Base services for device applications: the whole interface.
 *
 * One header, one section per family; each section is a group of the
 * reference that states the family's threading rules. Every function reports
 * failure by its result only; nothing throws across this interface. Unless a
 * function says otherwise a status is 0 for success and -1 for failure, and a
 * null handle is a failure.
 *
 * errno: a failure the library detects itself (a null handle, a refused
 * argument, a full arena, a service that is down) leaves errno as it was.
 * Where a failure comes from the platform, the errno paragraph of the
 * family's group says whether errno then holds the cause; read it right
 * after the call. A successful call may change errno.
 *
 * Ownership: a handle belongs to the library from its create call to its
 * destroy call. Records and buffers passed in stay the caller's; the library
 * keeps no pointer to them after the call returns unless the entry says so.
 *
 * The plain-symbol part of this header compiles as C11. The classes, the
 * functions with C++ linkage and the allocator registry are C++ only; C sees
 * the class handles as opaque struct pointers.
 *
 * Calls the library makes to its own exported functions go through their
 * symbols, so an application may interpose one (bs_trace, Lib_swapMem),
 * with three exceptions: the library starts its threads, and its quicksort
 * picks pivots, through internal functions to which the exported
 * thread_func, bs_timer_thread_func and searchCenter only forward. Those
 * names are generic enough that an application may define a function of
 * its own with one of them, which then replaces the exported symbol for
 * every caller that names it, but never the library's own use.
 *
 * Exported data (g_bs_init_flag, g_datapath, g_config, g_config_num, the
 * timer globals and gg_*) stays interposable on purpose: a program that
 * reads such an object directly usually gets its own copy of it from the
 * linker (a copy relocation), and the library then works on that copy, so
 * both see one object. The hazards that come with it: the copy has the size
 * the program was linked with, so no exported object ever changes size; and
 * a program that defines an object of one of these names replaces the
 * library's, which then works on the program's.
 *
 * Records marked "crosses the interface" have a fixed layout that device
 * applications are built against. Their 32-bit layout is pinned by the
 * assertions at the end of this file: do not reorder or resize their fields.
 */
#ifndef BASESVC_H
#define BASESVC_H

/* The library's version, the same as its CMake package's and pkg-config
 * module's: major.minor.patch, where the major number is the SONAME's. */
/** Major version: changes with the SONAME, when the interface breaks. */
#define BASESVC_VERSION_MAJOR 0
/** Minor version: grows when the interface gains something. */
#define BASESVC_VERSION_MINOR 3
/** Patch version: grows with fixes that leave the interface as it is. */
#define BASESVC_VERSION_PATCH 0
/** The whole version as "major.minor.patch". */
#define BASESVC_VERSION_STRING "0.3.0"
/** The whole version as one number, (major << 16) | (minor << 8) | patch, so
 *  versions compare as numbers: 0.3.0 is 0x000300. bs_version() returns the
 *  loaded library's. */
#define BASESVC_VERSION_HEX ((BASESVC_VERSION_MAJOR << 16) | (BASESVC_VERSION_MINOR << 8) | BASESVC_VERSION_PATCH)

#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#ifdef __cplusplus
#include <vector>
#endif

/** Marks a declaration as part of the exported interface: default symbol
 *  visibility, while everything else in the library is hidden. */
#define BS_API __attribute__((visibility("default")))

/** Marks a printf-like function: parameter fmt_index (counting from 1) is a
 *  printf format and the arguments it converts start at parameter
 *  first_arg, so GCC and Clang check every call against its format
 *  (-Wformat, part of -Wall). Expands to nothing on other compilers. */
#if defined(__GNUC__)
#define BS_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define BS_PRINTF_LIKE(fmt_index, first_arg)
#endif

/** Marks the pointer parameters, by position counting from 1 (a member
 *  function's object is 1), that the interface requires to be non-null:
 *  GCC and Clang warn on a call that passes null (-Wnonnull, part of
 *  -Wall). The attribute also lets a compiler assume the pointer is not null
 *  inside the function, so it is left out while the library itself is
 *  built, which keeps the library's own checks. Expands to nothing there and
 *  on other compilers. */
#if defined(__GNUC__) && !defined(BASESVC_BUILDING_LIBRARY)
#define BS_NONNULL(...) __attribute__((nonnull(__VA_ARGS__)))
#else
#define BS_NONNULL(...)
#endif

#ifdef __cplusplus
/** Opens the plain-symbol part: C linkage for C++ callers, nothing for C. */
#define BS_EXTERN_C_BEGIN extern "C" {
/** Closes the plain-symbol part opened by BS_EXTERN_C_BEGIN. */
#define BS_EXTERN_C_END }
#else
#define BS_EXTERN_C_BEGIN
#define BS_EXTERN_C_END
#endif

#ifdef __cplusplus
class CXosBitsetEvent;
class BSAllocator;
#else
typedef struct CXosBitsetEvent CXosBitsetEvent;
typedef struct BSAllocator BSAllocator;
#endif

BS_EXTERN_C_BEGIN

/* ====================================================================== */
/** \defgroup lifecycle Library lifecycle and trace output
 *
 * bs_init and bs_uninit frame an application's use of the library, yet no
 * other function needs them: the configuration loads on first use and each
 * service has its own start-up. Of the trace functions only _bssvc_trace
 * prints; the others accept their arguments and do nothing, so the
 * diagnostics the library sends through bs_trace are silent. Nothing here
 * fails.
 *
 * \par Threading
 * bs_init and bs_uninit test and set a plain byte: call them from one thread,
 * before other threads use the library and after they have stopped.
 * _bssvc_trace keeps its state on the caller's stack and may be called from
 * any thread, the timer service thread included; each message is written
 * with one stream call, so concurrent messages do not interleave. The hooks
 * that do nothing are safe anywhere.
 * @{ */

/** 1 between bs_init and bs_uninit, 0 otherwise. A plain byte, written
 *  without a lock by bs_init and bs_uninit only. */
BS_API extern unsigned char g_bs_init_flag;

/** Marks the library initialised and loads config.ini if no table is loaded
 *  yet; a missing file is not an error. Always 0; a second call does nothing.
 *  The flag goes up before the load, so a failed load is not retried by a
 *  second bs_init but by the first configuration getter. One thread only. */
BS_API int bs_init(void);
/** Clears the initialised flag only: the configuration, allocators and timer
 *  service stay as they are, so a later bs_init does not read config.ini
 *  again. Always 0. One thread only. */
BS_API int bs_uninit(void);
/** Memory-block set-up hook called by bs_init; does nothing. */
BS_API void bs_mem_block_init(void);
/** Memory-block tear-down hook called by bs_uninit; does nothing. */
BS_API void bs_mem_block_uninit(void);
/** Accepts a condition and ignores it: never prints, never stops. */
BS_API void bs_assert(int condition);
/** Silent trace hook: accepts a printf-style format and arguments, prints
 *  nothing. */
BS_API void bs_trace(const char *format, ...) BS_PRINTF_LIKE(1, 2);
/** Silent trace hook: accepts and ignores its arguments. */
BS_API void bs_trace_to_file(const char *format, ...) BS_PRINTF_LIKE(1, 2);
/** Silent trace hook: does nothing. */
BS_API void bs_trace_flush(void);
/** The version of the library loaded at run time, as BASESVC_VERSION_HEX
 *  encodes it: compare it with the BASESVC_VERSION_HEX a program was built
 *  with to see whether it runs on the library of its header, or on an older
 *  or newer one of the same SONAME. Any thread. */
BS_API unsigned int bs_version(void);
/** The version of the library loaded at run time as "major.minor.patch", a
 *  static string (BASESVC_VERSION_STRING of its build). Any thread. */
BS_API const char *bs_version_string(void);
/** Build option bit of bs_build_features(): the library was built with
 *  BASESVC_PRIORITY_INHERITANCE, so the mutexes it creates inherit priority
 *  (see the sync family; event-flag groups keep a plain mutex where the
 *  system refuses such a one). */
#define BASESVC_FEATURE_PRIORITY_INHERITANCE 0x1u
/** The build options of the library loaded at run time, as a set of
 *  BASESVC_FEATURE_ bits; bits not defined here are 0. Lets an application
 *  check, say, that the device's library inherits priority before it starts
 *  threads of different real-time priorities. Any thread. */
BS_API unsigned int bs_build_features(void);

/** @} */

/* ====================================================================== */
/** \defgroup config Process path and configuration file
 *
 * config.ini is looked up at the process path immediately followed by
 * "config.ini" (no separator is inserted, so a directory path must end with
 * '/'). It is loaded on first use and stays loaded until bs_config_unit.
 * Each line key=value is one item; a value that begins with '$' is read with
 * the process path in place of the '$'.
 *
 * \par errno
 * A -1 from bs_config_init leaves errno holding the cause when config.ini
 * could not be opened or read or memory ran out, and untouched when the
 * process path left no room for the file name. The getters load the table
 * when none is loaded, so their -1 carries the load's errno when that load
 * failed; an absent key or an expansion that does not fit leaves errno
 * untouched.
 *
 * \par Threading
 * Nothing here is locked: set up and read from one thread, or under the
 * application's own lock. The getters load the table when none is loaded,
 * so even a first read writes g_config and g_config_num.
 *
 * \par Ownership
 * The table belongs to the library; read it through the getters or the
 * globals, never free it. The getters copy into the caller's buffers.
 * @{ */

/** Path buffers hold 259 characters and a terminator. */
#define BS_PATH_MAX 260
/** A configuration key holds at most 15 characters. */
#define BS_CONFIG_KEY_SIZE 16
/** A configuration value holds at most 77 characters. */
#define BS_CONFIG_VALUE_SIZE 80
/** The table keeps at most this many items, the first ones of the file. */
#define BS_CONFIG_MAX_ITEMS 100

/** One configuration item; crosses the interface (96 bytes). Bytes after
 *  each terminator are zero. */
typedef struct bs_config_item_t {
    char key[BS_CONFIG_KEY_SIZE];     /**< the text before the first '=' */
    char value[BS_CONFIG_VALUE_SIZE]; /**< the text after it, without the line break */
} bs_config_item_t;

/** The process path: zero-terminated, at most 259 characters, empty at load. */
BS_API extern char g_datapath[BS_PATH_MAX];
/** The loaded table, null while none is loaded. */
BS_API extern bs_config_item_t *g_config;
/** Number of items in g_config; 0 while none is loaded. */
BS_API extern int g_config_num;

/** Sets the process path to the first 259 characters of path. A loaded table
 *  is not reloaded; the path applies to the next load and '$' expansion.
 *  Always 0. */
BS_API int bs_set_proccess_path(const char *path);
/** Copies the process path, terminated, into out (room for 260 bytes).
 *  Always 0. */
BS_API int bs_get_proccess_path(char *out) BS_NONNULL(1);
/** Loads config.ini unless a table is loaded. 0 when a table is loaded
 *  afterwards (possibly with no items); -1, with no table, when the file
 *  cannot be opened or read, is not a regular file (a directory, FIFO, device
 *  or socket of that name; a link to a regular file is read), the process
 *  path leaves no room for the file name, or memory runs out. Never blocks.
 *  errno: the cause when the file could not be opened or read or memory ran
 *  out; untouched when the path left no room or the file was not regular. */
BS_API int bs_config_init(void);
/** Releases the table; the next access reads the file again. Always 0. */
BS_API int bs_config_unit(void);
/** Copies the value of the first item with this exact key into out (room for
 *  80 bytes); a leading '$' is replaced by the process path. -1 when the key
 *  is absent, no table can be loaded or the expansion exceeds 79 characters
 *  (out is then untouched). */
BS_API int bs_get_config_string(const char *key, char *out);
/** Converts the value of the first item with this key as strtol (base 10)
 *  does, clamped to 32 bits; a value without digits gives 0. -1 when the key
 *  is absent or no table can be loaded (out untouched). */
BS_API int bs_get_config_int(const char *key, int *out);

/** @} */

/* ====================================================================== */
/** \defgroup sync Mutexes, semaphore events and threads
 *
 * Library priorities run the other way from POSIX: library priority p is the
 * round-robin priority sched_get_priority_max(SCHED_RR) - p, so 0 is the most
 * urgent. A thread that locked a mutex n times unlocks it n times before
 * another thread can take it. The create calls do not use their name.
 *
 * \par errno
 * A -1 for a null handle or thread id 0 leaves errno untouched.
 * bs_mutex_create's -1 leaves ENOMEM when the storage could not be
 * allocated. bs_event_create's -1 leaves the cause (ENOMEM, or sem_init's).
 * bs_event_wait's -1 leaves ETIMEDOUT on timeout and EINTR when a signal
 * interrupted the wait, which is not resumed. bs_thread_create's -1 gives no
 * errno: a refused thread is reported by pthread_create's result, which the
 * call does not pass on.
 *
 * \par Cancellation
 * A thread cancelled (pthread_cancel) while it blocks in one of the
 * library's waits, bs_event_wait, bs_bitevent_wait, bs_delay,
 * bs_socket_accept, bs_socket_recv or bs_socket_select, unwinds through the
 * library: the cleanup handlers and C++ destructors of its frames above the
 * call run, on every target. A waiter of an event-flag group cancelled so
 * leaves the group as a wait that gave up does: its record goes back to the
 * group's pool, and a later set wakes the waiters behind it.
 *
 * \par Threading
 * Every function may be called from any thread. The family adds no lock of
 * its own: each call is one or two POSIX calls on the caller's object.
 * Destroy a mutex only unlocked and unused, an event only when no thread
 * waits on it or will use it again; the library does not guard against
 * either. A new thread may already have run, or even ended, when
 * bs_thread_create writes its id.
 *
 * The out pointers of the create calls and of bs_thread_get_id, the
 * address of the handle variable that the event calls take, and
 * bs_thread_create's param must not be null (BS_NONNULL makes a null one a
 * compile-time warning).
 *
 * \par Priority inheritance
 * Mutexes use the default protocol: a low-priority holder can be kept off
 * the CPU by a thread of middle priority, and a high-priority waiter with it.
 * A library built with BASESVC_PRIORITY_INHERITANCE gives every mutex it
 * creates, these, the timer mutex and each event-flag group's,
 * PTHREAD_PRIO_INHERIT: a holder then runs at the priority of the most
 * urgent thread it blocks. It costs a few nanoseconds more per uncontended
 * lock and unlock, and a system call for each contended one. A device whose
 * SCHED_RR threads of different priorities share library mutexes, groups or
 * the timer service wants it on. Where the system cannot make such a mutex,
 * bs_mutex_create fails with the system's error in errno and
 * bs_timer_global_init leaves the service down, but an event-flag group,
 * whose creation has no way to report it, keeps a plain mutex: the group
 * works, without inheritance. bs_build_features() tells an application
 * whether the loaded library was built with the option.
 *
 * \par Ownership
 * Mutex and event handles are allocated by their create call and freed by
 * their destroy call. Event operations take the address of the caller's
 * handle variable, the others the handle itself. Threads are detached: the
 * library keeps no record of them, and nothing joins them.
 * @{ */

/** A recursive mutex allocated by the library. */
typedef pthread_mutex_t *bs_mutex_t;
/** An auto-reset event on an unnamed semaphore allocated by the library. */
typedef sem_t *bs_event_t;
/** A POSIX thread id; 0 stands for no thread. */
typedef pthread_t bs_thread_t;
/** A thread's entry function; its result is ignored. A C++ exception leaving
 *  it ends the process (std::terminate), as one leaving a std::thread does. */
typedef void *(*bs_thread_entry_t)(void *user_data);

/** Describes a thread to start; crosses the interface (16 bytes on the
 *  device). The library copies it, so the caller may reuse it at once. The
 *  copy is freed when entry returns. */
typedef struct _bsThreadParam_t {
    bs_thread_entry_t entry; /**< called with user_data */
    uint32_t stack_size;     /**< bytes; 0 for the system default */
    int16_t priority;        /**< carried only; not applied at start */
    void *user_data;         /**< passed to entry unchanged */
} _bsThreadParam_t;

/** Creates a recursive mutex into *out. 0, or -1 with *out unchanged when
 *  memory runs out or the system cannot set up a recursive mutex (one that
 *  inherits priority, in a BASESVC_PRIORITY_INHERITANCE build). The name
 *  is not used. errno: ENOMEM when the storage could not be allocated; the
 *  system's own error number otherwise. */
BS_API int bs_mutex_create(const char *name, bs_mutex_t *out) BS_NONNULL(2);
/** Destroys an unlocked mutex and frees it. -1 for a null handle. */
BS_API int bs_mutex_destroy(bs_mutex_t mutex);
/** Blocks until the caller holds the mutex (again, if it already does).
 *  -1 for a null handle, else 0. */
BS_API int bs_mutex_lock(bs_mutex_t mutex);
/** Releases one level of ownership. -1 for a null handle, else 0. */
BS_API int bs_mutex_unlock(bs_mutex_t mutex);

/** Creates an unsignalled event into *out. 0, or -1 with *out unchanged. */
BS_API int bs_event_create(const char *name, bs_event_t *out) BS_NONNULL(2);
/** Destroys the event held in *event and sets *event to null. -1 when *event
 *  is null. No thread may be waiting on it. */
BS_API int bs_event_destory(bs_event_t *event) BS_NONNULL(1);
/** Signals the event: posts it only while its count is not positive, so sets
 *  with no wait between them release one wait. Reading the count and posting
 *  are two steps, not one: two threads that set an unsignalled event at the
 *  same moment may both post, and the count of 2 then releases two waits.
 *  -1 when *event is null, else 0 (also when the count cannot be read; then
 *  nothing is posted). */
BS_API int bs_event_set(bs_event_t *event) BS_NONNULL(1);
/** Takes the signal, waiting at most timeout_ms milliseconds (0 polls;
 *  0xFFFFFFFF is an ordinary timeout of about 49.7 days). The deadline is
 *  measured on the monotonic clock, so setting the wall clock does not move
 *  it. 0 when taken; -1 on timeout, interruption, or a null *event. */
BS_API int bs_event_wait(bs_event_t *event, unsigned int timeout_ms) BS_NONNULL(1);

/** Starts a detached thread described by *param and writes its id to *out.
 *  A stack size the system refuses falls back to the default. 0, or -1 with
 *  *out unchanged when the thread, or its detached attributes, cannot be
 *  set up. The thread may already have run, or even ended, when *out is
 *  written. errno: not set when the system refused the thread (only a failed
 *  copy of *param leaves ENOMEM). */
BS_API int bs_thread_create(const _bsThreadParam_t *param, bs_thread_t *out) BS_NONNULL(1, 2);
/** Accepts a thread id and leaves the thread running (threads end by returning
 *  from their entry). -1 for id 0, else 0. */
BS_API int bs_thread_destroy(bs_thread_t thread);
/** Writes the thread's library priority to *out (a time-sharing thread reads
 *  as sched_get_priority_max(SCHED_RR)); *out is left as it was when the
 *  thread's scheduling cannot be read. -1 for id 0; else 0, without reading
 *  when out is null. */
BS_API int bs_thread_get_priority(bs_thread_t thread, int16_t *out);
/** Stores the old library priority in *old_out (if not null, as
 *  bs_thread_get_priority does), then asks for SCHED_RR at the given library
 *  priority. -1 for id 0; else 0 whether or not the system granted it (it
 *  refuses without real-time privilege or outside the round-robin range). */
BS_API int bs_thread_set_priority(bs_thread_t thread, int16_t priority, int16_t *old_out);
/** Writes the calling thread's id to *out. Always 0. */
BS_API int bs_thread_get_id(bs_thread_t *out) BS_NONNULL(1);

/** @} */

/* ====================================================================== */
/** \defgroup bitevent Event-flag group
 *
 * A 32-bit event word that set operations change and that threads wait on
 * for all or any bits of a mask. Waits measure their deadlines on the
 * monotonic clock. Each blocked waiter holds a record of its group; records
 * are reused, so once a group has had n waiters blocked at once, n blocked
 * waiters allocate nothing. A record returns to the pool with no pending
 * wake-up, so a reused record never wakes before a set.
 *
 * The class CXosBitsetEvent is the group; the bs_bitevent_ functions create,
 * destroy and forward to it (their argument orders differ from the
 * members').
 *
 * \par errno
 * The bs_bitevent_ functions return -1 for a null group and leave errno
 * untouched; bs_bitevent_create's -1 means memory ran out. A wait reports
 * its failure by its result (BITEVENT_ERR_TIMEOUT, ENOMEM or the platform's
 * error number), never through errno.
 *
 * \par Threading
 * Any thread may set and wait. Each group has its own mutex (not recursive)
 * that guards its waiter records and orders the changes of its word:
 * set_event holds it for the whole operation, posts included; wait_event
 * takes bits that are there on entry in one atomic step without it (with it
 * on the group gg_nit_event_hand names), else holds it to test and enqueue,
 * blocks without it, and takes it again to re-test. Where that mutex stands
 * among the library's locks: the lock order in docs/design.md. Destroy or
 * close a group only when no thread is inside set_event or wait_event.
 * gg_nit_event_hand is read without a lock: assign it before the group it
 * names is in use.
 *
 * \par Ownership
 * A group from bs_bitevent_create belongs to the library until
 * bs_bitevent_destory; a group the application constructs itself is its
 * own. Waiter records belong to their group and are freed by close().
 * @{ */

/** Set operation: word |= mask. Every op value above 3 acts as OR too. */
#define BITEVENT_OP_OR 0u
/** Set operation: word &= mask. */
#define BITEVENT_OP_AND 1u
/** Set operation: word = mask. */
#define BITEVENT_OP_ASSIGN 2u
/** Set operation: word ^= mask. */
#define BITEVENT_OP_XOR 3u

/** Wait flag: honour timeout_ms; without it the wait has no deadline. */
#define BITEVENT_WAIT_TIMED 0x1u
/** Wait flag: any bit of the mask satisfies the wait; without it, all bits. */
#define BITEVENT_WAIT_ANY 0x2u
/** Wait flag: on success clear the mask bits. A set that wakes such a waiter
 *  goes on with the word as that waiter will leave it (its mask bits
 *  cleared), so a waiter queued after it is woken only when what is left
 *  still satisfies it. */
#define BITEVENT_WAIT_CLEAR 0x4u
/** Timeout that means no deadline. */
#define BITEVENT_WAIT_FOREVER 0xFFFFFFFFu
/** Wait result: the deadline passed and the condition did not hold. */
#define BITEVENT_ERR_TIMEOUT 16

/** The one group whose set and wait operations print trace lines to standard
 *  output; null at load. The library only reads it. */
BS_API extern CXosBitsetEvent *gg_nit_event_hand;

/** Allocates a group named by the first 15 characters of name into *out.
 *  0, or -1 with *out unchanged. Neither name nor out may be null
 *  (BS_NONNULL makes a null one a compile-time warning). */
BS_API int bs_bitevent_create(const char *name, CXosBitsetEvent **out) BS_NONNULL(1, 2);
/** Destroys and frees a group; no thread may be inside it. -1 for null. */
BS_API int bs_bitevent_destory(CXosBitsetEvent *ev);
/** ev->set_event(op, mask, out); -1 for a null group. */
BS_API int bs_bitevent_set(unsigned int op, unsigned int *out, CXosBitsetEvent *ev, unsigned int mask);
/** ev->wait_event(flags, mask, out, timeout_ms); -1 for a null group. out
 *  must not be null (BS_NONNULL makes a null one a compile-time warning);
 *  the group may be, and is checked. */
BS_API int bs_bitevent_wait(unsigned int flags, unsigned int *out, CXosBitsetEvent *ev, unsigned int mask,
                            unsigned int timeout_ms) BS_NONNULL(2);

/** @} */

/* ====================================================================== */
/** \defgroup time Clocks, delays and calendar
 *
 * The tick count is the monotonic clock in milliseconds; timer deadlines are
 * tick counts. Local time is the wall clock as the process's time zone shows
 * it.
 *
 * bs_set_local_time needs the privilege to set the system clock.
 *
 * \par errno
 * bs_delay's -1 leaves EINTR. When the system refuses bs_set_local_time,
 * errno holds its cause (EPERM without the privilege); for a date mktime
 * cannot represent, errno is what mktime left.
 *
 * \par Threading
 * Stateless and lock-free: every function may be called from any thread.
 * bs_set_local_time changes the clock of the whole system; the library's
 * timed waits and timers measure on the monotonic clock and are not moved
 * by it.
 * @{ */

/** A local date and time; crosses the interface (8 bytes, packed). */
typedef struct __attribute__((packed)) _bsLocalTime_t {
    int16_t year;   /**< full year, e.g. 2024 */
    int8_t month;   /**< 1 = January .. 12 */
    int8_t day;     /**< 1..31 */
    int8_t weekday; /**< 0 = Sunday .. 6; filled when reading, ignored when setting */
    int8_t hour;    /**< 0..23 */
    int8_t minute;  /**< 0..59 */
    int8_t second;  /**< 0..60 */
} _bsLocalTime_t;

/** Sleeps ms milliseconds, every 32-bit count in full (counts whose
 *  microseconds pass 32 bits are slept in pieces). 0, or -1 when the sleep
 *  was interrupted. errno: EINTR when a signal interrupted the sleep. */
BS_API int bs_delay(unsigned int ms);
/** Milliseconds of the monotonic clock, wrapping every 2^32 ms: take
 *  differences modulo 2^32, never compare absolute values. 0 if the clock
 *  cannot be read. */
BS_API unsigned int bs_get_tick_count(void);
/** Fills *t with the current local date and time. When the current time
 *  cannot be represented (a library built for a 32-bit time_t, as the
 *  glibc 2.31 compat build is, after 03:14:07 UTC on 19 January 2038), every
 *  field is -1, which no date has, and errno is EOVERFLOW; builds for
 *  glibc 2.34 and later keep a 64-bit time inside and read right past 2038
 *  for consumers of either time ABI. */
BS_API void bs_get_local_time(_bsLocalTime_t *t);
/** The same as bs_get_local_time: local time, not UTC, and -1 in every field
 *  when the current time cannot be represented. */
BS_API void bs_get_system_time(_bsLocalTime_t *t);
/** Sets the system clock to *t read as local standard time, also inside a
 *  summer-time period (out-of-range fields are normalised, weekday is
 *  ignored). 0; -1 when the system refused, or when mktime cannot represent
 *  the date (beyond 03:14:07 UTC on 19 January 2038 in a library built for a
 *  32-bit time_t, or 23:59:59 on 31 December 1969 UTC, mktime's failure
 *  value), in which case the clock is left alone. */
BS_API int bs_set_local_time(const _bsLocalTime_t *t);
/** Gregorian weekday (0 = Sunday) of a date from year 1 on; the month is
 *  clamped to 1..12, the day is not limited (day 0 is the last day of the
 *  previous month). Dates before year 1 may give a negative value. */
BS_API int8_t bs_get_day_of_the_week(int year, int month, int day);
/** Stores the calling thread's CPU time in 100 ns units into each non-null
 *  pointer, the same value into each (0 if the clock cannot be read).
 *  Always 0. */
BS_API int bs_get_thread_time(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d);

/** @} */

/* ====================================================================== */
/** \defgroup timer Timer service
 *
 * One service thread runs every callback, with the timer mutex held, so a
 * callback may run and stop timers itself but should return quickly. The
 * heap orders timers by 64-bit due instants that never wrap, so every
 * interval is ordered, across the tick count's wrap and beside overdue
 * timers alike; timers fire on time and never early. The service thread
 * sleeps until the monotonic instant at which the earliest deadline's tick
 * begins (setting the wall clock moves nothing) and never wakes while idle.
 * Other threads get the timer mutex between two passes however busy the
 * service thread is, so they can always stop a timer.
 * The handle globals keep their last values after teardown: g_bs_timer_inited
 * alone tells whether the service is up.
 *
 * \par errno
 * A -1 from bs_timer_create or bs_timer_run for a null argument or a service
 * that is down leaves errno untouched; after memory ran out (for the record,
 * or for room in the heap) errno is ENOMEM, and a running timer whose restart
 * found no room is left stopped. A monotonic clock that cannot be read
 * fails bs_timer_run with -1 and leaves the timer as it was.
 *
 * \par Threading
 * bs_timer_create, bs_timer_run, bs_timer_stop and bs_timer_destory may be
 * called from any thread, callbacks included. bs_timer_global_init,
 * bs_timer_global_stop and bs_timer_global_uninit are called from one thread
 * while no other thread uses the service. From a callback,
 * bs_timer_global_stop takes effect when the callback returns and
 * bs_timer_global_uninit is refused with -1 (see each function). The
 * timer mutex g_bs_timer_mtx guards the heap and the heap_index and deadline
 * of every timer. A thread that calls bs_timer_run or
 * bs_timer_stop while a callback runs waits for the callback to return, so
 * a callback must not wait for such a thread.
 *
 * \par Ownership
 * A timer belongs to the library from bs_timer_create to bs_timer_destory;
 * bs_timer_global_uninit frees the running ones. The caller's parameter
 * record is read once, by bs_timer_create; user_data is handed to the
 * callback and never touched.
 *
 * The service's event word uses TIMER_EVT_WAKE, TIMER_EVT_STOP,
 * TIMER_EVT_STOPPED and one bit the library keeps to itself, 0x8, which is
 * never cleared and lets teardown wait for the thread's end. The shared
 * state, the lock order, the bits of that word and the life of a timer are
 * laid out in docs/design.md.
 * @{ */

/** Event bit: a timer was run; the service thread recomputes its sleep. */
#define TIMER_EVT_WAKE 0x1u
/** Event bit: the service thread is asked to end. */
#define TIMER_EVT_STOP 0x2u
/** Event bit: the service thread has ended. */
#define TIMER_EVT_STOPPED 0x4u

/** A timer handle: the record bs_timer_create allocates. */
typedef struct _bsTimerId_t _bsTimerId_t;
/** Called on the service thread at each expiry with the timer and its user
 *  data. It runs with no caller of the application's above it, so a C++
 *  exception leaving it ends the process (std::terminate): catch inside. */
typedef void (*bs_timer_callback_t)(_bsTimerId_t *timer, void *user_data);

/** Describes a timer to create; crosses the interface (16 bytes on the
 *  device). */
typedef struct _bsTimerParam_t {
    uint32_t interval;            /**< milliseconds to expiry */
    int32_t repeat;               /**< non-zero: periodic */
    void *user_data;              /**< handed to the callback */
    bs_timer_callback_t callback; /**< may be null */
} _bsTimerParam_t;

/** A timer, allocated by bs_timer_create. Read-only for applications. */
struct _bsTimerId_t {
    int32_t heap_index;           /**< slot in the heap; -1 while stopped */
    uint32_t deadline;            /**< tick count of the next expiry */
    uint32_t interval;            /**< milliseconds */
    int32_t repeat;               /**< non-zero: periodic */
    void *user_data;              /**< handed to the callback */
    bs_timer_callback_t callback; /**< may be null */
};

/** The running timers, ordered by deadline. Guarded by g_bs_timer_mtx. */
typedef struct bs_min_heap_t {
    _bsTimerId_t **items; /**< slot array; slot i holds the timer whose heap_index is i */
    uint32_t count;       /**< timers in slots 0 .. count - 1 */
    uint32_t capacity;    /**< allocated slots */
} bs_min_heap_t;

/** The running timers; all zero while the service is down. */
BS_API extern bs_min_heap_t g_bs_timer_heap;
/** The timer mutex (recursive); all bits set before the first init. */
BS_API extern bs_mutex_t g_bs_timer_mtx;
/** The service's event-flag group; all bits set before the first init. */
BS_API extern CXosBitsetEvent *g_bs_timer_evt;
/** The service thread; all bits set before the first init. */
BS_API extern bs_thread_t g_bs_timer_thr;
/** 1 from bs_timer_global_init until bs_timer_global_uninit. */
BS_API extern int g_bs_timer_inited;

/** Starts the service: its mutex, event-flag group and thread. A second call
 *  without teardown does nothing. If any of the three cannot be created the
 *  others are released and the service stays down (create and run then
 *  return -1). Always 0. */
BS_API int bs_timer_global_init(void);
/** Does nothing: the service runs from bs_timer_global_init. Always 0. */
BS_API int bs_timer_global_start(void);
/** Asks the service thread to end and waits up to 2000 ms for it to
 *  acknowledge; no timer fires afterwards. From a callback it returns at
 *  once and the stop takes effect when the callback returns: no further
 *  timer fires and the thread ends, so a later stop from another thread is
 *  acknowledged at once. Always 0. */
BS_API int bs_timer_global_stop(void);
/** Tears the service down, freeing every running timer (stopped timers stay
 *  their owner's to destroy beforehand). If the service thread still runs it
 *  is asked to stop and waited for, without a time limit, so a callback that
 *  never returns keeps this call waiting. 0; -1 with nothing changed when
 *  called from a callback, which cannot wait for its own thread (stop from
 *  the callback, then tear down from another thread). */
BS_API int bs_timer_global_uninit(void);
/** Creates a stopped timer from *param into *out. -1 when out or param is
 *  null, the service is not initialised or memory runs out. */
BS_API int bs_timer_create(const _bsTimerParam_t *param, _bsTimerId_t **out);
/** (Re)starts a timer: its deadline becomes now + interval. Periodic timers
 *  with interval 0 re-arm 1 ms ahead; intervals are capped at 2^31 - 1 ms.
 *  A timer run from a callback is never due in the pass that is running: a
 *  one-shot timer of interval 0 that a callback runs fires in the next pass.
 *  -1 for a null timer, an uninitialised service, no memory, or a monotonic
 *  clock that cannot be read (the timer is then left as it was). errno:
 *  ENOMEM when the heap could not grow; untouched otherwise. */
BS_API int bs_timer_run(_bsTimerId_t *timer);
/** Stops a running timer; a stopped one is left alone. Always 0. */
BS_API int bs_timer_stop(_bsTimerId_t *timer);
/** Stops the timer if it runs, then frees it; may be called from the
 *  timer's own callback. While the service is down nothing is freed.
 *  Always 0. */
BS_API int bs_timer_destory(_bsTimerId_t *timer);
/** \cond library_internal */
/** The head of the process-wide list of basesvc.hpp's timers that hold
 *  records of the service, guarded by g_bs_timer_mtx: a bs::timer_service
 *  torn down in one shared object reaches the timers made in any other. The
 *  library only keeps the pointer, null at load. Not for applications. */
BS_API void **bs_timer_cxx_timers(void);
/** \endcond */

/** @} */

/* ====================================================================== */
/** \defgroup mem Memory allocators
 *
 * Heap allocators pass through to malloc and keep no statistics. Arena
 * allocators serve blocks from one fixed mapping by moving a cursor; freed
 * space is counted as waste and never reused. Nothing here is locked: use one
 * arena from one thread at a time.
 *
 * \par errno
 * A null block after a heap failure leaves malloc's ENOMEM; a full arena or
 * a null allocator leaves errno untouched. A creation that returns null
 * (memory for the object or its registry slot ran out) gives no errno
 * guarantee.
 *
 * \par Threading
 * Create, delete and query allocators from one thread (at start-up and
 * shutdown, or under the application's own lock): the registry
 * gg_allocator_set and the counts are plain memory. A heap-kind allocator is
 * only read after creation, so BS_Malloc, BS_Realloc and BS_Free through it
 * are as safe from several threads as malloc and free.
 *
 * \par Ownership
 * An allocator belongs to the library from its BS_New_ call to
 * BS_Delete_Allocator. Arena blocks die with their allocator; heap-kind
 * blocks outlive it and are released with free. An arena that fails to map
 * ends the process: it is the library's only fatal stop.
 * @{ */

/** A heap-kind allocator. The name is cut to its first 15 characters (null
 *  reads as empty); length is kept, rounded up to a multiple of 4, but
 *  unused. Null only when memory for the object or its registry slot runs
 *  out. */
BS_API BSAllocator *BS_New_Normal_Allocator(const char *name, unsigned int length);
/** An arena allocator over a fresh mapping of length bytes rounded up to a
 *  multiple of 4 (a length that rounds to 0 cannot be mapped). If the mapping
 *  fails the process ends: "bs_mem:: mmap failure," goes through perror to
 *  standard error and errno becomes the exit status. Otherwise as
 *  BS_New_Normal_Allocator, null only when memory runs out. */
BS_API BSAllocator *BS_New_Block_Allocator(const char *name, unsigned int length);
/** Identical to BS_New_Block_Allocator. */
BS_API BSAllocator *BS_New_Block2_Allocator(const char *name, unsigned int length);
/** Nulls the allocator's registry slot, unmaps its arena (every arena block
 *  becomes invalid) and frees the object. Heap-kind blocks stay valid heap
 *  blocks, to be released with free. Null is ignored. */
BS_API void BS_Delete_Allocator(BSAllocator *allocator);
/** Heap kind: malloc(size). Arena kind: a 4-byte aligned block behind a 4-byte
 *  size header, served only if block and header end strictly before the
 *  arena's end; 0 bytes also take a header and a distinct address. Null for a
 *  null allocator, a heap failure or a full arena. */
BS_API void *BS_Malloc(BSAllocator *allocator, unsigned int size);
/** allocator->reallocate(block, size); null for a null allocator. */
BS_API void *BS_Realloc(BSAllocator *allocator, void *block, unsigned int size);
/** Heap kind: free(block). Arena kind: the block's bytes move from the used
 *  to the waste count; the space is not reused. Null arguments are ignored. */
BS_API void BS_Free(BSAllocator *allocator, void *block);
/** The same as BS_Malloc. */
BS_API void *BS_Malloc_Debug(BSAllocator *allocator, unsigned int size);
/** The same as BS_Realloc. */
BS_API void *BS_Realloc_Debug(BSAllocator *allocator, void *block, unsigned int size);
/** The same as BS_Free. */
BS_API void BS_Free_Debug(BSAllocator *allocator, void *block);
/** Writes the allocator's used and wasted bytes (0 and 0 for the heap kind)
 *  and its terminated name (room for 16 bytes); a null output is skipped. 0,
 *  or -1 for a null allocator with nothing written. */
BS_API int BS_Allocator_Stat(BSAllocator *allocator, int *used, int *waste, char *name_out);
/** The number of live allocators. */
BS_API int BS_Allocator_Stat_Num(void);
/** BS_Allocator_Stat of the live allocator numbered index: live allocators
 *  are numbered 0, 1, ... in creation order, and the numbers close up when
 *  one is deleted. -1 when none has that number, nothing written. */
BS_API int BS_Allocator_Stat_Index(int index, int *used, int *waste, char *name_out);
/** Sums the used and the wasted bytes of the live allocators (modulo 2^32);
 *  a null output is skipped. Always 0. */
BS_API int BS_Allocator_Total(int *used, int *waste);
/** The start of an arena's whole mapping; null for null or heap kind. Changes
 *  nothing. */
BS_API void *BS_Use_Block2_Allocator(BSAllocator *allocator);
/** 0 for a non-null allocator, -1 for null; changes nothing. */
BS_API int BS_Unuse_Block2_Allocator(BSAllocator *allocator);

/** @} */

/* ====================================================================== */
/** \defgroup search Memory swap and array search
 *
 * Arrays are (base, count, elem_size): element i lies i * elem_size bytes
 * after base. An elem_size of 0 is treated as an empty array: nothing is
 * compared. Searches call cmp(key, element), with the caller's key pointer
 * first and unchanged, so it may point at anything cmp understands. The
 * binary searches need the array sorted ascending under the same cmp; they
 * probe at most floor(log2 count) + 1 elements, and of several equal elements
 * they report the first one probed, not necessarily the lowest. An array
 * whose last element would lie past the top of the address space is searched
 * as empty. A cmp that is no consistent ordering gives meaningless results
 * but never makes a search touch memory outside the array. None of these
 * functions allocates, keeps state or sets errno, and none follows the
 * 0 / -1 status convention: each returns an element, a position code or
 * nothing.
 *
 * \par Threading
 * Reentrant: they touch only the caller's memory, and cmp runs on the
 * caller's thread. The array must not change during a search.
 *
 * \par Exceptions
 * A C++ cmp may throw: the exception passes through the search to the
 * caller's handler (the library carries unwind tables on every target) and
 * the search leaves nothing behind.
 * @{ */

/** A comparison: negative, zero or positive as a orders before, equal to or
 *  after b. */
typedef int (*Lib_compareFunc)(const void *a, const void *b);

/** Exchanges len bytes of two blocks that must not overlap; identical blocks
 *  or len 0 are not touched. Large blocks go through a 256-byte stack buffer
 *  in chunks; nothing is allocated. */
BS_API void Lib_swapMem(void *lhs, void *rhs, unsigned int len);
/** The first element, in index order, for which cmp(key, element) is 0; null
 *  when there is none. Calls cmp once per element up to the match. */
BS_API void *Lib_linearSearch(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                              Lib_compareFunc cmp);
/** Binary search of a sorted array: 2*i when found at index i, 2*j-1 when
 *  absent with insertion index j (so (code + 1) / 2 is j); -1 for an empty
 *  array. Codes are 32-bit: counts above 2^30 cannot be coded. */
BS_API int Lib_binarySearchPos(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                               Lib_compareFunc cmp);
/** Binary search of a sorted array: a matching element, or null. */
BS_API void *Lib_binarySearch(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                              Lib_compareFunc cmp);
/** Binary search returning the element probed last and, through out_cmp (may
 *  be null), the last comparison: 0 found, <0 key belongs immediately before
 *  that element, >0 immediately after it. Null (and 0 stored) for an empty
 *  array. */
BS_API void *Lib_binarySearchApprox(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                                    Lib_compareFunc cmp, int *out_cmp);

/** @} */

/* ====================================================================== */
/** \defgroup sort Array sorting
 *
 * In-place ascending sorts of (base, count, elem_size) arrays; they allocate
 * nothing, keep no state, and make every exchange with Lib_swapMem. A count
 * of 0 or 1, or an elem_size of 0, returns at once without calling cmp. The
 * order of cmp calls is fixed, as each function states. Only Lib_insertSort
 * is stable.
 *
 * Lib_quickSort is quadratic on inputs built against its median-of-five
 * pivot: sort data an attacker controls with Lib_shellSort instead.
 *
 * A cmp that is no consistent ordering (always negative, always positive,
 * random, not transitive) leaves the elements in some order, but never makes
 * a sort touch memory outside the array: the elements are only permuted.
 *
 * \par Threading
 * Reentrant: no state, and cmp runs on the caller's thread. The caller must
 * not change the array while a sort runs.
 *
 * \par Exceptions
 * A C++ cmp may throw: the exception passes through the sort to the caller's
 * handler, and the array holds its elements in some order, each once.
 * @{ */

/** Selection sort: for each position k, cmp(candidate, current minimum) over
 *  the elements after k; only a strictly smaller candidate replaces the
 *  minimum, which is then exchanged into k. */
BS_API void Lib_selectSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp);
/** Insertion sort; stable. Each element moves left by exchanges while
 *  cmp(element, left neighbour) < 0. */
BS_API void Lib_insertSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp);
/** Shell sort with gaps ..., 40, 13, 4, 1 (h = 3h + 1), starting two members
 *  below the first member from 40 on that reaches count (count <= 13: gap 1
 *  only). Each pass calls cmp(element j, element j + gap), the right one
 *  being the element inserted. */
BS_API void Lib_shellSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp);
/** Iterative quicksort: ranges of 12 elements or more are partitioned around
 *  searchCenter's pivot with cmp(element, pivot); the smaller part goes on,
 *  the larger one (if 11 or more) waits on a stack of 32 ranges; one
 *  Lib_insertSort pass over the whole array finishes. No recursion. */
BS_API void Lib_quickSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp);

/** @} */

/* ====================================================================== */
/** \defgroup strings String utilities
 *
 * Text is zero-terminated bytes, read as signed char values. Bytes 0x80..0xFE
 * are lead bytes: with the byte after them they form one double-byte
 * character (a pair), which the bounded copies never split. 0xFF and bytes
 * below 0x80 are single characters. Sizes of destinations count the
 * terminator. Nothing allocates; only the caller's buffers are touched. No
 * function follows the 0 / -1 status convention or sets errno; each states
 * its result.
 *
 * \par Threading
 * Reentrant. Lib_strnicmp and Lib_stricmp read the case table of the current
 * locale, so a setlocale on another thread changes what they answer.
 * @{ */

/** Case-insensitive comparison of at most n positions (a negative n: no
 *  limit). 0 when equal, else lower(a) - lower(b) at the first position that
 *  differs; a string that ends first compares through its zero byte
 *  ("ab" vs "abc" is -99). lower is the current locale's tolower of the
 *  byte's signed char value, as the platform's case table answers it:
 *  0x80..0xFE lower to their unsigned value (128..254 in the C locale) and
 *  0xFF stays -1 (EOF), so "\xC4" vs "a" is 99 and "\xFF" vs "a" is -98. */
BS_API int Lib_strnicmp(const char *s1, const char *s2, int n);
/** Lib_strnicmp over whole strings. */
BS_API int Lib_stricmp(const char *s1, const char *s2);
/** Copies src into dst, n bytes of room, without splitting a pair, then
 *  zeroes the rest of the n bytes: exactly n bytes are written (none for n
 *  0) and, for n >= 1, the text is terminated. A lead byte directly before
 *  src's terminator is not copied (it would pair with text appended later),
 *  and nothing after the terminator is read. Returns dst. */
BS_API char *Lib_strncpy(char *dst, const char *src, unsigned int n);
/** Appends src to the terminated text in dst, dst_size bytes in all, as
 *  Lib_strncpy copies into the room left, so dst holds at most dst_size - 1
 *  characters. When no room is left dst is not written. Returns dst. */
BS_API char *Lib_strcatn(char *dst, const char *src, int dst_size);
/** Removes every occurrence of pattern from str in place, searching again
 *  from the place of each removal ("abab" gives "", "aabb" gives "ab"). An
 *  empty pattern changes nothing. Returns str. */
BS_API char *Lib_removeString(char *str, const char *pattern);
/** Copies the next token of str into out and returns the start of the token
 *  after it, or null when none follows. A token is a run of bytes that are
 *  not in delimiters (matched byte by byte, also inside pairs); leading
 *  delimiters are skipped. out gets the token cut to out_size - 1 bytes
 *  without splitting a pair, terminated and zero-padded to at most
 *  token length + 1 bytes; out_size 0 leaves out untouched. The last token
 *  comes with a null result, so use out after every call; a string of
 *  delimiters only gives an empty token. A null str gives an empty out (one
 *  zero byte, whatever out_size) and null. */
BS_API char *Lib_extractToken(const char *str, const char *delimiters, char *out, unsigned int out_size);
/** The value 0..15 of a hexadecimal digit (low 8 bits of ch), else -1. */
BS_API int Lib_changeCharacterToBinary(int ch);
/** Decodes hexadecimal text, two digits per byte (high nibble first), into
 *  at most nbytes bytes of out; nbytes <= 0 writes nothing. Stops at the
 *  first non-digit, the terminator included; an odd last digit fills one more
 *  high nibble with a zero low nibble. Returns the number of characters
 *  consumed: 2 * nbytes when all were produced, else the position of the
 *  first non-digit. */
BS_API int Lib_changeStringsToBinary(const char *hex, unsigned char *out, int nbytes);

/** @} */

/* ====================================================================== */
/** \defgroup arraybuf Array buffer
 *
 * Items of item_size bytes kept contiguous from the start of a block the
 * caller owns; nothing allocates. The caller fills the record (count 0)
 * before the first call and uses a buffer from one thread at a time. Refused
 * calls return -1 and change neither the record nor the block: a null buffer
 * or item, an index outside the range named, no room, and a record that is
 * not consistent (item_size < 1, count < 0 or count * item_size greater than
 * capacity_bytes) are all refused; errno is never set.
 *
 * \par Threading
 * No lock: use one buffer from one thread at a time. Different buffers are
 * independent.
 *
 * \par Ownership
 * The record and its data block are the caller's; items are copied in and
 * out, never referenced.
 * @{ */

/** A caller-owned array buffer; crosses the interface (16 bytes on the
 *  device). Item i starts i * item_size bytes after data. */
typedef struct array_buf_t {
    int32_t capacity_bytes; /**< size of the data block */
    int32_t item_size;      /**< bytes per item, at least 1 */
    int32_t count;          /**< items stored */
    void *data;             /**< the data block */
} array_buf_t;

/** The number of items stored; -1 for a null buf. */
BS_API int array_buf_get_count(const array_buf_t *buf);
/** The size of one item; -1 for a null buf. */
BS_API int array_buf_get_item_size(const array_buf_t *buf);
/** Copies item index into *item. -1 when index is outside 0..count-1. */
BS_API int array_buf_get_at(array_buf_t *buf, int index, void *item);
/** Overwrites item index; works on a full buffer, never appends. -1 when
 *  index is outside 0..count-1. */
BS_API int array_buf_put_at(array_buf_t *buf, int index, const void *item);
/** Inserts before item index (index == count appends). -1 when index is
 *  outside 0..count or there is no room for count + 1 items. */
BS_API int array_buf_insert_at(array_buf_t *buf, int index, const void *item);
/** Appends an item. -1 when there is no room for count + 1 items. */
BS_API int array_buf_push_back(array_buf_t *buf, const void *item);
/** Moves item index into *item (required) and closes the gap; the freed last
 *  slot is zeroed. -1 when index is outside 0..count-1 or item is null. */
BS_API int array_buf_remove_at(array_buf_t *buf, int index, void *item);
/** Forgets every item; the block's bytes stay. Always 0. */
BS_API int array_buf_clear(array_buf_t *buf);

/** @} */

/* ====================================================================== */
/** \defgroup files File and directory utilities
 *
 * Composed paths hold at most 259 characters; a longer one is refused with -1
 * and nothing is cut short. A directory walk moves the working directory of
 * the whole process into the walked directory while its callbacks run and
 * brings it back to the caller's afterwards: do not walk while other threads
 * use relative paths. Failures are reported by the result alone; errno keeps
 * the platform's cause.
 *
 * \par errno
 * A failed system call leaves its cause in errno (unlink, mkdir, opening or
 * entering a directory, rmdir), and so does a 0 from bs_file_exists. A path
 * the library refuses itself (too long to compose, or not the form a
 * function asks for) leaves errno untouched. The placeholders never set it.
 *
 * \par Threading
 * No state and no lock of the library's own. A function whose entry says it
 * moves the working directory does so for the whole process: do not run it
 * concurrently with another such call or with relative-path file work on
 * other threads. The walk's callback runs on the caller's thread.
 *
 * \par Exceptions
 * A C++ exception from bs_file_travel_dir's callback passes through the walk
 * to the caller's handler, but the walk then ends where it stands: the
 * working directory stays the walked one, and the walk's two descriptors
 * (the directory's stream and the caller's saved directory) stay open. A
 * callback that may throw and must not leak catches inside.
 * @{ */

/** Called by bs_file_travel_dir with the caller's ctx, unchanged, and the bare
 *  name of an entry, valid during the call only. */
typedef void (*bs_file_travel_cb)(const char *ctx, const char *name);

/** Unlinks a file. 0, or -1. */
BS_API int bs_file_delete(const char *path);
/** 1 when path can be opened for reading (a directory included), else 0; an
 *  existing file the process may not read counts as absent. Answers at once
 *  for every kind of file: a FIFO, device or socket is never opened, and
 *  counts as present when the process has read permission on it. errno: the
 *  cause after a 0. */
BS_API int bs_file_exists(const char *path);
/** Creates the one directory parent + "/" + name (mode 0755 less the umask);
 *  a missing parent is not created. 0 when that directory exists afterwards,
 *  even one the process may not read; -1 otherwise, also when the name is
 *  taken by something that is not a directory. */
BS_API int bs_file_create_dir(const char *parent, const char *name);
/** Walks one level of path: calls callback(ctx, name) for each subdirectory
 *  whose name does not begin with '.' (want_dirs) and for each regular file,
 *  hidden ones included (want_files), in the order the system lists them.
 *  Symbolic links, pipes, sockets and devices are never reported. During the
 *  callbacks the working directory is path, so bare names open the entries.
 *  0 after a complete walk, with the caller's working directory restored.
 *  -1 without any callback when path cannot be opened as a directory or
 *  entered, or when the caller's working directory cannot be saved; -1 also
 *  when the caller's working directory cannot be re-entered after the walk
 *  (the working directory then stays in path). */
BS_API int bs_file_travel_dir(const char *ctx, const char *path, int want_dirs, int want_files,
                              bs_file_travel_cb callback);
/** Deletes the regular files directly inside path, hidden ones included, then
 *  removes the directory. path must be absolute and end with '/', else -1 and
 *  nothing is deleted; a path whose last component is a symbolic link is
 *  refused the same way. Subdirectories, links and special files are kept, and
 *  so is a file whose path + name exceeds 259 characters; the directory then
 *  stays too. Files are deleted relative to the directory as it was opened:
 *  renaming it away or putting a link in its place meanwhile cannot redirect
 *  the deletion, and the directory is then kept (-1). 0 when the directory is
 *  gone, else -1. The working directory is never changed. */
BS_API int bs_file_remove_dir(const char *path);

/** @} */

/* ====================================================================== */
/** \defgroup sockets Socket wrappers
 *
 * Each wrapper makes one platform call with its arguments unchanged and
 * passes its result through; bind and listen map theirs to 0 / -1. The cause
 * of a failure stays in errno (bs_socket_last_error).
 *
 * \par errno
 * Every wrapper that fails leaves the platform's cause in errno, with two
 * exceptions: bs_socket_inet_addr reports text that is no address as
 * INADDR_NONE (0xFFFFFFFF, also the address 255.255.255.255) without errno,
 * and a null bs_socket_gethostbyname leaves its cause in h_errno.
 *
 * \par Threading
 * No state and no lock: each wrapper is as thread-safe as the platform call
 * it makes. errno is per thread.
 * @{ */

/** Does nothing. Always 0. */
BS_API int bs_socket_init(void);
/** Does nothing. Always 0. */
BS_API int bs_socket_uninit(void);
/** socket(2): a descriptor, or -1. */
BS_API int bs_socket_create(int domain, int type, int protocol);
/** bind(2): 0, or -1. */
BS_API int bs_socket_bind(int fd, const struct sockaddr *addr, socklen_t addr_len);
/** listen(2): 0, or -1. */
BS_API int bs_socket_listen(int fd, int backlog);
/** accept(2): the accepted descriptor, or -1. */
BS_API int bs_socket_accept(int fd, struct sockaddr *addr, socklen_t *addr_len);
/** connect(2), passed through. */
BS_API int bs_socket_connect(int fd, const struct sockaddr *addr, socklen_t addr_len);
/** send(2): bytes sent, or -1. */
BS_API int bs_socket_send(int fd, const void *buf, unsigned int len, int flags);
/** recv(2): bytes received, 0 at orderly shutdown, or -1. */
BS_API int bs_socket_recv(int fd, void *buf, unsigned int len, int flags);
/** close(2), passed through. */
BS_API int bs_socket_close(int fd);
/** setsockopt(2), passed through. SO_RCVTIMEO and SO_SNDTIMEO work for
 *  consumers of both time ABIs: the consumer's headers pick the option
 *  number that names its struct timeval layout (SO_RCVTIMEO_NEW with
 *  _TIME_BITS=64), and number and value reach the system unchanged. */
BS_API int bs_socket_setsockopt(int fd, int level, int name, const void *value, socklen_t value_len);
/* A consumer built with _TIME_BITS=64 on a 32-bit target lays struct timeval
 * out with 64-bit fields; its bs_socket_select binds to
 * bs_socket_select_time64, the way the C library routes its own select, so
 * one library serves consumers of both time ABIs. */
/** \cond */
#if defined(__USE_TIME_BITS64) && !defined(BASESVC_BUILDING_LIBRARY)
#define BS_SELECT_TIME_ABI_ENTRY __asm__("bs_socket_select_time64")
#else
#define BS_SELECT_TIME_ABI_ENTRY
#endif
/** \endcond */
/** select(2): ready descriptors, 0 on timeout, or -1. A null timeout waits
 *  without limit. As with select, *timeout holds the time not waited
 *  afterwards. */
BS_API int bs_socket_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                            struct timeval *timeout) BS_SELECT_TIME_ABI_ENTRY;
#if defined(__USE_TIME_BITS64) || (defined(__TIMESIZE) && __TIMESIZE == 64) || defined(BASESVC_BUILDING_LIBRARY)
/** bs_socket_select for a struct timeval with 64-bit fields; declared where
 *  struct timeval has that layout. Consumers built with _TIME_BITS=64 reach
 *  it through bs_socket_select. A library built for a 32-bit time_t (the
 *  glibc 2.31 compat build) waits at most 2^31 - 1 seconds. */
BS_API int bs_socket_select_time64(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                                   struct timeval *timeout);
#endif
#undef BS_SELECT_TIME_ABI_ENTRY
/** inet_addr(3): the address in network byte order. */
BS_API uint32_t bs_socket_inet_addr(const char *dotted);
/** gethostbyname(3): the platform's shared record, or null. A later resolver
 *  call on any thread may overwrite the record. */
BS_API struct hostent *bs_socket_gethostbyname(const char *name);
/** Exchanges the two bytes of value: host to network order and back on the
 *  little-endian device. */
BS_API uint16_t bs_socket_htons(uint16_t value);
/** Reverses the four bytes of value: host to network order and back on the
 *  little-endian device. */
BS_API uint32_t bs_socket_htonl(uint32_t value);
/** The calling thread's errno; read it right after the failing call. */
BS_API int bs_socket_last_error(void);

/** @} */

BS_EXTERN_C_END

#ifdef __cplusplus

/* ======================================================================
 * Functions with C++ linkage, by family
 *
 * Their symbols are mangled and carry the parameter types, so each keeps
 * exactly the signature given here. Each belongs to its family's group.
 * ====================================================================== */

/** \addtogroup lifecycle
 *  @{ */
/** Formats like printf (text cut at 511 characters) and writes the result to
 *  standard output as it is: no prefix, no newline, no flush. A '%' that the
 *  formatting produced is printed as it is. Any thread. */
BS_API void _bssvc_trace(const char *format, ...) BS_PRINTF_LIKE(1, 2);
/** Accepts a trace sink and returns 0; output still goes to standard output
 *  and the sink is never called. */
BS_API int BS_PutTraceFunc(void (*sink)(char *));
/** @} */

/** \addtogroup config
 *  @{ */
/** Copies at most capacity - 1 characters of the process path (capacity above
 *  260 counts as 260) and a terminator into out. A capacity below 1 writes
 *  nothing. */
BS_API void GetProcessSelfPath(char *out, int capacity);
/** @} */

/** \addtogroup sync
 *  @{ */
/** \cond library_internal */
/** The start routine of library threads: runs the entry, frees the thread's
 *  parameter copy, returns null. Not for applications. The library starts
 *  its threads in the internal routine this forwards to, so an
 *  application's own thread_func does not replace it there. */
BS_API void *thread_func(void *param_copy);
/** \endcond */
/** @} */

/** \addtogroup timer
 *  @{ */
/** 1 when the timer is at the root of the heap (earliest deadline), else 0;
 *  read without the lock, so the answer may be stale. */
BS_API int bs_min_heap_elt_is_top(const _bsTimerId_t *timer);
/** One expiry pass: fires every due timer, then stores the milliseconds to
 *  the next deadline in *out (-1 when none runs). Service thread only. */
BS_API int bs_timer_on_timeout(int *out);
/** \cond library_internal */
/** The service thread's body. Not for applications. bs_timer_global_init
 *  starts the thread in the internal body this forwards to, so an
 *  application's function of this name does not replace it there. */
BS_API void *bs_timer_thread_func(void *unused);
/** \endcond */
/** @} */

/** \addtogroup search
 *  @{ */
/** Binary search of a sorted array that keeps a probed element in range after
 *  a negative cmp(key, element), so it may probe one element twice: a
 *  matching element, or null. Null without calling cmp for count <= 0 or
 *  elem_size <= 0. */
BS_API void *Lib_bsearch(const void *key, const void *base, int count, int elem_size,
                         int (*cmp)(const void *, const void *));
/** @} */

/** \addtogroup sort
 *  @{ */
/** The pivot of Lib_quickSort: the median under cmp of five samples of the
 *  range first..last (both inclusive, last at index N): indices 0, N/2/2,
 *  N/2, N/2 + (N - N/2)/2 and N. Makes exactly nine cmp calls and moves only
 *  its own pointers, never the array. Null, without calling cmp, when
 *  elem_size is 0 or last lies before first. Lib_quickSort calls the internal
 *  function this forwards to, so an application's function of this name
 *  does not change its pivots. */
BS_API char *searchCenter(char *first, char *last, unsigned int elem_size, int (*cmp)(const void *, const void *));
/** @} */

/** \addtogroup files
 *  @{ */
/** Placeholder: does nothing, always -1. */
BS_API int bs_delete_file(const char *path);
/** Placeholder: does nothing, always -1. */
BS_API int bs_create_dir(const char *path);
/** Placeholder: does nothing, always -1. */
BS_API int bs_copy_file(const char *from, const char *to);
/** Placeholder: does nothing, always -1. */
BS_API int bs_rename_file_or_dir(const char *from, const char *to);
/** @} */

/* ======================================================================
 * Event-flag group class
 * ====================================================================== */

/** \addtogroup bitevent
 *  @{ */

struct xos_bit_event;

/** A growable array of waiter records, owned by its group: items holds
 *  capacity entries of which the first count are in use. A group keeps the
 *  capacity of both its arrays at least the number of records it owns, so
 *  moving a record between them never allocates. Part of the class layout. */
struct bs_waiter_array {
    xos_bit_event **items; /**< the records, in arrival order (waiters) or LIFO (free pool) */
    uint32_t count;        /**< entries in use */
    uint32_t capacity;     /**< allocated entries */
};

/** An event-flag group. Groups are neither copied nor moved. Destroy a group
 *  (or close() it) only when no thread is inside set_event or wait_event.
 *  Its size and member order are part of the interface (72 bytes on the
 *  device). */
class BS_API CXosBitsetEvent
{
public:
    /** An unnamed group with word 0. */
    CXosBitsetEvent();
    /** A group named by the first 15 characters of name (not null). */
    explicit CXosBitsetEvent(const char *name) BS_NONNULL(2);
    /** close(), then releases the mutex and the arrays. */
    ~CXosBitsetEvent();
    CXosBitsetEvent(const CXosBitsetEvent &) = delete;
    CXosBitsetEvent &operator=(const CXosBitsetEvent &) = delete;

    /** Applies op (BITEVENT_OP_*) with mask and wakes, in arrival order, the
     *  waiters the new word satisfies once the clearing waiters woken ahead
     *  of each have taken their mask bits: the scan goes on past a clearing
     *  waiter. Stores the new word in *out when out is not null. Always 0. */
    int set_event(unsigned int op, unsigned int mask, unsigned int *out);
    /** Waits for all (or, with BITEVENT_WAIT_ANY, any) bits of mask. 0 with the
     *  satisfied mask bits in *out (not null); BITEVENT_ERR_TIMEOUT; ENOMEM
     *  or the semaphore's own error number, with nothing changed, when no
     *  waiter record can be had; or the platform's error number (EINTR: not
     *  resumed). A result of 0 alone does not say the bits are there: 0 with
     *  *out 0 means the waiter was woken but the bits were changed (taken by
     *  a clearing waiter, say) before it ran, so check *out and wait again if
     *  the bits are needed. timeout_ms counts only with BITEVENT_WAIT_TIMED;
     *  every value waits its full time except 0xFFFFFFFF, which means no
     *  deadline. */
    int wait_event(unsigned int flags, unsigned int mask, unsigned int *out, unsigned int timeout_ms) BS_NONNULL(4);
    /** The event word. */
    unsigned int get_event_bits();
    /** Releases every waiter record; afterwards only get_event_bits, close and
     *  the destructor may be used. Always 0. */
    int close();

private:
    char name[16];
    uint32_t reserved;
    pthread_mutex_t mutex;
    bs_waiter_array waiters;
    bs_waiter_array free_pool;
    uint32_t event_bits;
};

/** @} */

/* ======================================================================
 * Allocator class and registry
 * ====================================================================== */

/** \addtogroup mem
 *  @{ */

/** A named allocator: heap kind (base null) or arena kind. Create with the
 *  BS_New_ functions, delete with BS_Delete_Allocator; nothing else may
 *  construct, copy or derive from one. The object crosses the interface
 *  (44 bytes on the device: vtable pointer, then the fields in this order).
 *
 *  Arena invariants: base <= cursor <= base + length, and
 *  used_bytes + waste_bytes == cursor - base. The cursor only advances, so a
 *  used-up arena refuses every allocation until it is deleted. */
class BS_API BSAllocator final
{
public:
    /** Heap kind: realloc(block, size). Arena kind: the same block when size
     *  is at most the size it was allocated with (its header, and so a later
     *  free, keep that size); else a fresh arena block holding the old bytes,
     *  the old one becoming waste; or null with the old block untouched and
     *  still live. A null block is a fresh arena allocation. */
    virtual void *reallocate(void *block, unsigned int size);

    uint32_t length;     /**< requested length rounded up to a multiple of 4 */
    int32_t kind;        /**< 0 heap, 1 arena; read only during construction */
    void *base;          /**< start of the arena mapping; null for heap kind */
    void *cursor;        /**< next free arena byte; null for heap kind */
    char name[16];       /**< zero-terminated, at most 15 characters */
    int32_t used_bytes;  /**< sum of the sizes of the live arena blocks */
    int32_t waste_bytes; /**< arena bytes taken but not in live blocks:
                              headers, alignment gaps, freed and left-behind
                              blocks */
};

/** Every allocator created since load, in creation order, as BSAllocator*;
 *  deletion nulls a slot and slots are never reused. Constructed empty at
 *  load, its storage released at exit. The registry does not own the
 *  allocators; not locked: create and delete from one thread. */
BS_API extern std::vector<void *> gg_allocator_set;

/** @} */

#endif /* __cplusplus */

/* ======================================================================
 * Layouts on the 32-bit device
 * ====================================================================== */

/** \cond */
#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
#define BS_LAYOUT(cond, what) static_assert(cond, what)
#else
#define BS_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
BS_LAYOUT(sizeof(bs_config_item_t) == 96 && offsetof(bs_config_item_t, value) == 16, "bs_config_item_t");
BS_LAYOUT(sizeof(_bsThreadParam_t) == 16 && offsetof(_bsThreadParam_t, stack_size) == 4 &&
              offsetof(_bsThreadParam_t, priority) == 8 && offsetof(_bsThreadParam_t, user_data) == 12,
          "_bsThreadParam_t");
BS_LAYOUT(sizeof(_bsLocalTime_t) == 8 && offsetof(_bsLocalTime_t, month) == 2 && offsetof(_bsLocalTime_t, day) == 3 &&
              offsetof(_bsLocalTime_t, weekday) == 4 && offsetof(_bsLocalTime_t, hour) == 5 &&
              offsetof(_bsLocalTime_t, minute) == 6 && offsetof(_bsLocalTime_t, second) == 7,
          "_bsLocalTime_t");
BS_LAYOUT(sizeof(_bsTimerParam_t) == 16 && offsetof(_bsTimerParam_t, repeat) == 4 &&
              offsetof(_bsTimerParam_t, user_data) == 8 && offsetof(_bsTimerParam_t, callback) == 12,
          "_bsTimerParam_t");
BS_LAYOUT(sizeof(_bsTimerId_t) == 24 && offsetof(_bsTimerId_t, deadline) == 4 &&
              offsetof(_bsTimerId_t, interval) == 8 && offsetof(_bsTimerId_t, repeat) == 12 &&
              offsetof(_bsTimerId_t, user_data) == 16 && offsetof(_bsTimerId_t, callback) == 20,
          "_bsTimerId_t");
BS_LAYOUT(sizeof(bs_min_heap_t) == 12 && offsetof(bs_min_heap_t, count) == 4 && offsetof(bs_min_heap_t, capacity) == 8,
          "bs_min_heap_t");
BS_LAYOUT(sizeof(array_buf_t) == 16 && offsetof(array_buf_t, item_size) == 4 && offsetof(array_buf_t, count) == 8 &&
              offsetof(array_buf_t, data) == 12,
          "array_buf_t");
BS_LAYOUT(sizeof(bs_thread_t) == 4 && sizeof(bs_mutex_t) == 4, "handles");
#ifdef __cplusplus
BS_LAYOUT(sizeof(CXosBitsetEvent) == 72, "CXosBitsetEvent");
BS_LAYOUT(sizeof(BSAllocator) == 44, "BSAllocator");
#endif
#undef BS_LAYOUT
#endif
/** \endcond */

#endif /* BASESVC_H */
