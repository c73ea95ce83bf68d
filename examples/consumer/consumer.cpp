// A C++ program built against the installed library.
#include <cstdio>
#include <cstring>

#include <basesvc.h>

int main()
{
    bs_init();
    bs_set_proccess_path("/opt/consumer/");
    char path[BS_PATH_MAX];
    GetProcessSelfPath(path, sizeof path);
    _bssvc_trace("consumer_cpp: process path %s\n", path);
    const bool ok = strcmp(path, "/opt/consumer/") == 0;
    bs_uninit();
    return ok ? 0 : 1;
}
