// SPDX-License-Identifier: MIT
// The run copy on x86-64, built there only (the build picks this file or
// string_ascii_run.cpp): 32-byte vectors on processors with AVX2, the
// baseline's 16-byte SSE2 ones elsewhere.
#include "lib/string_ascii_run.h"

namespace
{

__attribute__((target("avx2"))) size_t copy_ascii_prefix_avx2(char *out, const char *text, size_t len)
{
    return bs_internal::copy_ascii_prefix_in<bs_internal::WideVector>(out, text, len);
}

} // namespace

// The processor is asked on every call: one test of a word the runtime fills
// in at load time, which is cheaper than a call through a pointer.
size_t bs_internal::copy_ascii_prefix(char *out, const char *text, size_t len)
{
    if (__builtin_cpu_supports("avx2"))
        return copy_ascii_prefix_avx2(out, text, len);
    return copy_ascii_prefix_in<NarrowVector>(out, text, len);
}
