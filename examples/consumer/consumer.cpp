// SPDX-License-Identifier: MIT
// A C++ program built against the installed library, through both headers.
#include <cstdio>
#include <cstring>
#include <mutex>

#include <basesvc.h>
#include <basesvc.hpp>

int main()
{
    bs_init();
    bs_set_proccess_path("/opt/consumer/");
    char path[BS_PATH_MAX];
    GetProcessSelfPath(path, sizeof path);
    _bssvc_trace("consumer_cpp: process path %s\n", path);
    bool ok = strcmp(path, "/opt/consumer/") == 0;
    // The installed C++ layer compiles and works against the installed library.
    bs::mutex lock;
    {
        std::scoped_lock guard(lock);
        // Recursive, like the C mutex: the holder may take it again.
        const bool relocked = lock.try_lock();
        if (relocked)
            lock.unlock();
        ok = ok && relocked;
    }
    bs_uninit();
    return ok ? 0 : 1;
}
