// SPDX-License-Identifier: MIT
#ifndef BASESVC_TOOLS_CONFIG_CHECK_H
#define BASESVC_TOOLS_CONFIG_CHECK_H

#include <string>
#include <string_view>
#include <vector>

namespace bs_config_check
{

// One line of config.ini that the loader reads differently from what its
// author most likely meant: its number (from 1) and what the loader makes
// of it.
struct finding {
    int line;
    std::string text;
};

// Reads config.ini text with the loader's own rules (the same pieces of at
// most 105 characters, the same judgement of each piece, the same limit of
// items) and names each line it reads otherwise than it looks.
std::vector<finding> check_config_text(std::string_view text);

} // namespace bs_config_check

#endif
