# Warnings are errors on every compiler we build with. Kept in one interface
# target so the library, tests and examples all get the same set.
add_library(basesvc_warnings INTERFACE)
target_compile_options(basesvc_warnings INTERFACE -Wall -Wextra -Werror)

# 32-bit targets need 64-bit file offsets: without them readdir fails with
# EOVERFLOW on filesystems with large inode numbers.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  # GCC notes that a parameter-passing ABI changed in GCC 7.1; nothing built
  # here links against code from older compilers.
  add_compile_options(-Wno-psabi)
endif()
