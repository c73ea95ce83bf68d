#include <unistd.h>

#include "basesvc.h"

int bs_delay(unsigned int ms)
{
    // The microsecond count is 32 bits wide, hence the documented limit of
    // 4,294,967 ms.
    return usleep(static_cast<useconds_t>(ms * 1000u));
}
