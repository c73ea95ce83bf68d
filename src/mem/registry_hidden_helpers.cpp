// The registry is a std::vector<void *>, and growing or destroying it
// instantiates free helper templates of the standard library. Its namespace
// gives those default visibility, and clang (unlike gcc) does not
// hide inline non-member functions under -fvisibility-inlines-hidden, so an
// unoptimised clang build would export them. Instantiating them here with
// hidden visibility hides them in the whole library: the linker keeps the
// most restrictive visibility any object gives a symbol. If the standard
// library changes these helpers, the export check names the new ones.
#if defined(__clang__)

#include <algorithm>
#include <cstddef>
#include <vector>

#define BS_HIDDEN __attribute__((visibility("hidden")))

template BS_HIDDEN const std::size_t &std::max<std::size_t>(const std::size_t &, const std::size_t &);
template BS_HIDDEN const std::size_t &std::min<std::size_t>(const std::size_t &, const std::size_t &);
template BS_HIDDEN void **std::__niter_base<void **>(void **);
template BS_HIDDEN void std::_Destroy<void **>(void **, void **);
template BS_HIDDEN void std::_Destroy<void **, void *>(void **, void **, std::allocator<void *> &);
template BS_HIDDEN void **std::__relocate_a<void **, void **, std::allocator<void *>>(void **, void **, void **,
                                                                                      std::allocator<void *> &);
template BS_HIDDEN void **std::__relocate_a_1<void *, void *>(void **, void **, void **, std::allocator<void *> &);
template BS_HIDDEN std::vector<void *>::iterator::difference_type __gnu_cxx::operator-
    <void **, std::vector<void *>>(const std::vector<void *>::iterator &, const std::vector<void *>::iterator &);

#undef BS_HIDDEN

#endif
