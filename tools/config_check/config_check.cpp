// SPDX-License-Identifier: MIT
#include "config_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "config_pieces.h"
#include "config_value_findings.h"
#include "core/config_line.h"

namespace bs_config_check
{

namespace
{

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// A line the loader skips. Empty lines and comments are meant to be skipped,
// and so is a line of blanks or one that looks like a comment in another
// syntax; anything else the author meant to say something.
void describe_skipped(const std::string &line, std::vector<std::string> &out)
{
    // An editor's byte-order mark before a comment hides nothing the author
    // meant to be read.
    const size_t mark = strlen(kByteOrderMark);
    const size_t start = line.compare(0, mark, kByteOrderMark) == 0 ? mark : 0;
    const size_t content = line.find_first_not_of(" \t\r\n", start);
    if (content == std::string::npos || line[content] == '#' || line[content] == ';')
        return;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        if (line[content] == '[')
            out.push_back("sections are not understood: the line is skipped, and the items after it are read as if "
                          "it were not there");
        else
            out.push_back("the line has no '=': the loader skips it");
        return;
    }
    if (equals > BS_CONFIG_KEY_SIZE - 1) {
        out.push_back("the key " + quoted(line.substr(0, equals)) + " has " + std::to_string(equals) +
                      " characters, more than 15: the loader skips the line");
        return;
    }
    // The loader bounds the text from '=' on, line break included, so the
    // room left for the value depends on how the line ends.
    const size_t value_end = std::min(line.find_first_of("\r\n", equals + 1), line.size());
    const size_t value_length = value_end - equals - 1;
    const size_t line_break = line.size() - value_end;
    const size_t room = bs_internal::kConfigMaxTailLength - 1;
    if (line_break <= 2)
        out.push_back("the value has " + std::to_string(value_length) + " characters, more than the " +
                      std::to_string(room - line_break) + " the loader takes on such a line: it skips the line");
    else
        out.push_back("the text from '=' on has " + std::to_string(line.size() - equals) +
                      " characters, more than the " + std::to_string(bs_internal::kConfigMaxTailLength) +
                      " the loader takes: it skips the line");
}

} // namespace

std::vector<finding> check_config_text(std::string_view text)
{
    std::vector<finding> findings;
    std::map<std::string, int> first_line_of_key;
    int items = 0;
    for (const piece &piece : split_into_pieces(text)) {
        // The loader reads the piece as a C string, so a NUL ends it.
        const std::string read(piece.text.data(), strnlen(piece.text.data(), piece.text.size()));
        std::vector<std::string> notes;
        if (read.size() < piece.text.size() && !piece.continues_line)
            notes.push_back("the line holds a NUL byte: the loader reads it only up to there");
        bs_config_item_t item{};
        const bool is_item = bs_internal::config_parse_piece(read.c_str(), &item);
        if (is_item && items == BS_CONFIG_MAX_ITEMS) {
            findings.push_back({piece.line, "the loader keeps the first " + std::to_string(BS_CONFIG_MAX_ITEMS) +
                                                " items and reads nothing from here on"});
            break;
        }
        if (piece.continues_line) {
            if (is_item)
                notes.push_back("the line is longer than " + std::to_string(bs_internal::kConfigPieceBufferSize - 1) +
                                " characters: the loader reads its rest as an item of its own, key " +
                                quoted(item.key) + ", value " + quoted(item.value));
        } else if (!is_item) {
            describe_skipped(read, notes);
        }
        if (is_item) {
            ++items;
            for (std::string &note : describe_item(item))
                notes.push_back(std::move(note));
            const auto [first, inserted] = first_line_of_key.emplace(item.key, piece.line);
            if (!inserted)
                notes.push_back("the key " + quoted(item.key) + " is also on line " + std::to_string(first->second) +
                                ", whose value the getters return: this one is never read");
        }
        for (std::string &note : notes)
            findings.push_back({piece.line, std::move(note)});
    }
    return findings;
}

} // namespace bs_config_check
