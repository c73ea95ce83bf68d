// SPDX-License-Identifier: MIT
#ifndef BASESVC_TOOLS_CONFIG_VALUE_FINDINGS_H
#define BASESVC_TOOLS_CONFIG_VALUE_FINDINGS_H

#include <string>
#include <vector>

#include "basesvc.h"

namespace bs_config_check
{

// What an item's key and value hold that its author most likely did not
// mean: blanks kept around '=', a comment kept in the value, quotes, and
// numbers that bs_get_config_int reads otherwise than they look.
std::vector<std::string> describe_item(const bs_config_item_t &item);

} // namespace bs_config_check

#endif
