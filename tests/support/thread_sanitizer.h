// SPDX-License-Identifier: MIT
#pragma once

// BASESVC_UNDER_TSAN is defined in a ThreadSanitizer build. It does not
// follow a cancelled thread's unwinding: it misses the unlocks that the
// unwinding makes, and then reports the caller's next lock of that mutex as
// a double lock, so the tests of cancellation skip there.
#if defined(__SANITIZE_THREAD__)
#define BASESVC_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BASESVC_UNDER_TSAN 1
#endif
#endif
