// SPDX-License-Identifier: MIT
#include "config_pieces.h"

#include <algorithm>

#include "core/config_line.h"

namespace bs_config_check
{

std::vector<piece> split_into_pieces(std::string_view text)
{
    // fgets stops after a line break or when its buffer is full, keeping one
    // byte for the terminator.
    constexpr size_t kMaxPiece = bs_internal::kConfigPieceBufferSize - 1;
    std::vector<piece> pieces;
    int line = 1;
    bool continues_line = false;
    while (!text.empty()) {
        const size_t line_break = text.substr(0, kMaxPiece).find('\n');
        const size_t length = line_break == std::string_view::npos ? std::min(kMaxPiece, text.size()) : line_break + 1;
        pieces.push_back({text.substr(0, length), line, continues_line});
        continues_line = line_break == std::string_view::npos;
        if (!continues_line)
            ++line;
        text.remove_prefix(length);
    }
    return pieces;
}

} // namespace bs_config_check
