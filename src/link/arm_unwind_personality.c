/* SPDX-License-Identifier: MIT */
/* ARM's unwind tables name a personality routine in every entry, so each
 * object with tables refers to __aeabi_unwind_cpp_pr0 (and pr1, pr2 for
 * longer entries). The unwinder that walks these entries is always the
 * application's (libgcc_s, which the C library loads for cancellation): it
 * serves these three compact routines itself, by number, and never calls
 * ours. Defining them here, hidden, keeps the linker from pulling a private
 * unwinder out of the static runtime into the shared library just to satisfy
 * the references. Only the shared library has them: a program linked
 * against the static library gets the real ones from its own runtime. */

/* What the unwinder's interface calls _URC_FAILURE. */
#define UNWIND_FAILURE 9

#define COMPACT_PERSONALITY(name)                                                                                      \
    __attribute__((visibility("hidden"))) int name(int state, void *control_block, void *context);                     \
    int name(int state, void *control_block, void *context)                                                            \
    {                                                                                                                  \
        (void)state;                                                                                                   \
        (void)control_block;                                                                                           \
        (void)context;                                                                                                 \
        return UNWIND_FAILURE;                                                                                         \
    }

COMPACT_PERSONALITY(__aeabi_unwind_cpp_pr0)
COMPACT_PERSONALITY(__aeabi_unwind_cpp_pr1)
COMPACT_PERSONALITY(__aeabi_unwind_cpp_pr2)
