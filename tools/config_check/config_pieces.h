// SPDX-License-Identifier: MIT
#ifndef BASESVC_TOOLS_CONFIG_PIECES_H
#define BASESVC_TOOLS_CONFIG_PIECES_H

#include <string_view>
#include <vector>

namespace bs_config_check
{

// A piece of config.ini as the loader's fgets delivers it, with the line it
// belongs to and whether it starts that line or continues a line longer than
// one read takes.
struct piece {
    std::string_view text;
    int line;
    bool continues_line;
};

std::vector<piece> split_into_pieces(std::string_view text);

// The UTF-8 byte-order mark some editors put at the start of a file; the
// loader reads it as part of the first line.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace bs_config_check

#endif
