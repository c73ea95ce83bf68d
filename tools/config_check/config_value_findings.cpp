// SPDX-License-Identifier: MIT
#include "config_value_findings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config_pieces.h"

namespace bs_config_check
{

namespace
{

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string quoted(const char *text)
{
    return "\"" + std::string(text) + "\"";
}

void describe_key(const char *key, std::vector<std::string> &out)
{
    // The empty case has to return here: the blank test below reads key[length - 1], which would
    // lie before the array.
    const size_t length = strlen(key);
    if (length == 0) {
        out.push_back("the line begins with '=': the item's key is empty");
        return;
    }
    if (strncmp(key, kByteOrderMark, strlen(kByteOrderMark)) == 0)
        out.push_back("the key begins with the file's byte-order mark, which is part of it");
    // For a key of blanks only, first equals length and key[first] is the terminator, so the line
    // falls through to the note on kept blanks.
    size_t first = strspn(key, " \t");
    if (key[first] == '#' || key[first] == ';')
        out.push_back(std::string("'") + key[first] +
                      "' starts a comment only in the first column: the line is an item with the key " + quoted(key));
    else if (first > 0 || is_blank(key[length - 1]))
        out.push_back("blanks around the key are kept: the key is " + quoted(key));
}

// Numbers as bs_get_config_int reads them: base 10, as strtol with a 32-bit
// long. Only a value that starts like a number is judged: any other value is
// most likely a string.
void describe_number(const char *value, std::vector<std::string> &out)
{
    const char *start = value + strspn(value, " \t");
    // At most one sign is skipped, so "-5" is judged as a number while "+-5" and "abc" are left
    // alone.
    const char *digits = start + (*start == '+' || *start == '-');
    if (*digits < '0' || *digits > '9')
        return;
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise make a
    // small number look too large.
    errno = 0;
    const long long number = strtoll(value, &end, 10);
    const bool too_large = errno == ERANGE || number > INT_MAX || number < INT_MIN;
    // Clamps as a 32-bit strtol does: 3000000000 gives 2147483647. When strtoll itself overflows,
    // it returns a limit of the same sign, so the choice of side still holds.
    const long long read = too_large ? (number < 0 ? INT_MIN : INT_MAX) : number;
    const std::string reads = "bs_get_config_int reads " + std::to_string(read);
    if (too_large) {
        out.push_back(reads + ": the number lies outside 32 bits");
        return;
    }
    const char *rest = end + strspn(end, " \t");
    // For "0x1F" strtoll stops at the 'x' after a single 0 digit. "10x" fails these tests and gets
    // the general note on where reading stops.
    if ((end[0] == 'x' || end[0] == 'X') && number == 0 && end - digits == 1)
        out.push_back(reads + ": hexadecimal is not understood");
    else if (*rest != '\0')
        out.push_back(reads + ", stopping at " + quoted(end));
}

void describe_word(const char *value, std::vector<std::string> &out)
{
    for (const char *yes : {"true", "yes", "on"}) {
        if (strcasecmp(value, yes) == 0)
            out.push_back("bs_get_config_int reads 0 from " + quoted(value));
    }
}

void describe_value(const char *value, std::vector<std::string> &out)
{
    const size_t length = strlen(value);
    if (length == 0)
        return;
    if (is_blank(value[0]))
        out.push_back("blanks after '=' are kept: the value is " + quoted(value));
    else if (is_blank(value[length - 1]))
        out.push_back("blanks at the end of the line are kept: the value is " + quoted(value));
    // A mark counts only after a blank: "a#b" passes, "a #b" is reported. The first test keeps
    // mark[-1] inside the value, and one note is enough.
    for (const char *mark = strpbrk(value, "#;"); mark != nullptr; mark = strpbrk(mark + 1, "#;")) {
        if (mark > value && is_blank(mark[-1])) {
            out.push_back(std::string("'") + *mark + "' starts a comment only in the first column: the value is " +
                          quoted(value));
            break;
        }
    }
    // Without the length test, a lone quote would match itself as both ends.
    if (length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0])
        out.push_back("the quotes are part of the value " + quoted(value));
    describe_number(value, out);
    describe_word(value, out);
}

} // namespace

std::vector<std::string> describe_item(const bs_config_item_t &item)
{
    std::vector<std::string> out;
    describe_key(item.key, out);
    describe_value(item.value, out);
    return out;
}

} // namespace bs_config_check
