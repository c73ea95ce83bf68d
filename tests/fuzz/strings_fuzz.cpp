// SPDX-License-Identifier: MIT
// Fuzzes the string utilities. One byte of the input picks the function; the
// rest gives its sizes and texts. Every text lives in a heap block of
// exactly its length plus terminator, so AddressSanitizer sees any read past
// it, and every destination carries canary bytes after the bytes the call may
// write, so a write past n or dst_size shows even where the block goes on.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "basesvc.h"

namespace
{

constexpr size_t kCanaryBytes = 16;
constexpr char kCanary = '\x5A';

void require(bool condition)
{
    if (!condition)
        abort();
}

// A terminated text from the input, cut at its first zero byte.
std::vector<char> take_text(FuzzedDataProvider &input, size_t max_length)
{
    const std::string bytes = input.ConsumeRandomLengthString(max_length);
    const size_t length = strnlen(bytes.c_str(), bytes.size());
    // Sized exactly, so the block ends right after the terminator.
    std::vector<char> text(length + 1, '\0');
    memcpy(text.data(), bytes.data(), length);
    return text;
}

// Sizes cluster around the interesting small values, with the extremes of a
// 32-bit int now and then.
int take_size(FuzzedDataProvider &input, int low, int high)
{
    switch (input.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
        return INT_MIN;
    case 1:
        return -1;
    default:
        return input.ConsumeIntegralInRange<int>(low, high);
    }
}

std::vector<char> canary_block(size_t size)
{
    return std::vector<char>(size + kCanaryBytes, kCanary);
}

void require_untouched(const std::vector<char> &block, size_t from)
{
    for (size_t i = from; i < block.size(); ++i)
        require(block[i] == kCanary);
}

bool is_lead_byte(char byte)
{
    const unsigned value = static_cast<unsigned char>(byte);
    return value >= 0x80 && value <= 0xFE;
}

// Bytes of the character at text as the bounded copies see it: 1 or 2, and 0
// where the copy must stop, at the terminator or at a lead byte right before
// it (the copies drop such a lone lead byte).
size_t char_width(const char *text)
{
    if (*text == '\0')
        return 0;
    if (!is_lead_byte(*text))
        return 1;
    return text[1] == '\0' ? 0 : 2;
}

// The n bytes at dst must be what a bounded copy of src into n bytes gives:
// whole characters of src, as many as fit before a terminator, then zeros.
void check_bounded_copy(const char *dst, size_t n, const char *src)
{
    if (n == 0)
        return;
    const size_t length = strnlen(dst, n);
    require(length < n);
    size_t at = 0;
    while (at < length) {
        const size_t width = char_width(src + at);
        require(width != 0);
        at += width;
    }
    require(at == length);
    require(memcmp(dst, src, length) == 0);
    for (size_t i = length; i < n; ++i)
        require(dst[i] == '\0');
    const size_t next = char_width(src + length);
    require(next == 0 || length + next > n - 1);
}

void fuzz_copy(FuzzedDataProvider &input)
{
    // Room and text reach past 128 bytes, so the C library's copy under
    // Lib_strncpy runs over more than one of its blocks before the end.
    const unsigned n = input.ConsumeIntegralInRange<unsigned>(0, 200);
    const std::vector<char> src = take_text(input, 300);
    std::vector<char> dst = canary_block(n);
    require(Lib_strncpy(dst.data(), src.data(), n) == dst.data());
    check_bounded_copy(dst.data(), n, src.data());
    require_untouched(dst, n);
}

void fuzz_append(FuzzedDataProvider &input)
{
    const int dst_size = take_size(input, 0, 200);
    const std::vector<char> start = take_text(input, 80);
    const std::vector<char> src = take_text(input, 300);
    const size_t length = start.size() - 1;
    const size_t room_end = dst_size > 0 ? static_cast<size_t>(dst_size) : 0;
    std::vector<char> dst = canary_block(std::max(start.size(), room_end));
    memcpy(dst.data(), start.data(), start.size());
    const std::vector<char> before = dst;
    require(Lib_strcatn(dst.data(), src.data(), dst_size) == dst.data());
    if (room_end <= length) {
        require(dst == before);
        return;
    }
    require(memcmp(dst.data(), before.data(), length) == 0);
    check_bounded_copy(dst.data() + length, room_end - length, src.data());
    require_untouched(dst, room_end);
}

// Removes occurrences the way the routine documents it: after each removal
// the search goes on from the place of the removed occurrence. Returns the
// last such place, from where no occurrence may be left (npos when nothing
// was removed).
size_t reference_remove(std::string &text, const std::string &pattern)
{
    size_t last = std::string::npos;
    for (size_t hit = text.find(pattern); hit != std::string::npos; hit = text.find(pattern, hit)) {
        text.erase(hit, pattern.size());
        last = hit;
    }
    return last;
}

void fuzz_remove(FuzzedDataProvider &input)
{
    const std::vector<char> pattern = take_text(input, 8);
    std::vector<char> str = take_text(input, 300);
    std::string expected(str.data());
    const std::string needle(pattern.data());
    require(Lib_removeString(str.data(), pattern.data()) == str.data());
    const std::string result(str.data());
    if (needle.empty()) {
        require(result == expected);
        return;
    }
    const size_t last = reference_remove(expected, needle);
    require(result == expected);
    require(result.find(needle, last == std::string::npos ? 0 : last) == std::string::npos);
}

struct Token {
    size_t start;
    std::string text;
};

// The runs of non-delimiter bytes, or one empty token when there is none.
std::vector<Token> reference_tokens(const std::string &str, const std::string &delimiters)
{
    std::vector<Token> tokens;
    size_t at = str.find_first_not_of(delimiters);
    while (at != std::string::npos) {
        const size_t end = std::min(str.find_first_of(delimiters, at), str.size());
        tokens.push_back({at, str.substr(at, end - at)});
        at = str.find_first_not_of(delimiters, end);
    }
    if (tokens.empty())
        tokens.push_back({str.size(), std::string()});
    return tokens;
}

void check_token(const std::vector<char> &out, unsigned out_size, const std::string &token, const char *delimiters)
{
    if (out_size == 0) {
        require_untouched(out, 0);
        return;
    }
    const size_t written = std::min<size_t>(token.size() + 1, out_size);
    check_bounded_copy(out.data(), written, token.c_str());
    require(strlen(out.data()) <= out_size - 1);
    require(strpbrk(out.data(), delimiters) == nullptr);
    require_untouched(out, written);
}

void fuzz_tokens(FuzzedDataProvider &input)
{
    const unsigned out_size = input.ConsumeIntegralInRange<unsigned>(0, 24);
    const bool null_str = input.ConsumeIntegralInRange<int>(0, 31) == 0;
    const std::vector<char> delimiters = take_text(input, 4);
    const std::vector<char> str = take_text(input, 300);
    std::vector<char> out = canary_block(std::max(out_size, 1u));
    if (null_str) {
        require(Lib_extractToken(nullptr, delimiters.data(), out.data(), out_size) == nullptr);
        require(out[0] == '\0');
        require_untouched(out, 1);
        return;
    }
    const std::vector<Token> tokens = reference_tokens(str.data(), delimiters.data());
    const char *at = str.data();
    for (size_t k = 0;; ++k) {
        require(k < tokens.size());
        std::fill(out.begin(), out.end(), kCanary);
        const char *next = Lib_extractToken(at, delimiters.data(), out.data(), out_size);
        check_token(out, out_size, tokens[k].text, delimiters.data());
        if (next == nullptr) {
            require(k + 1 == tokens.size());
            return;
        }
        require(k + 1 < tokens.size() && next == str.data() + tokens[k + 1].start);
        at = next;
    }
}

// The hexadecimal oracles come from the C library, in the C locale the fuzzer
// runs in: isxdigit tells the digits (exactly 0-9, a-f and A-F there) and
// sscanf reads their values. sscanf alone would also skip blanks and take a
// sign or a 0x, so it only ever sees digits.
int libc_digit(char ch)
{
    if (!isxdigit(static_cast<unsigned char>(ch)))
        return -1;
    const char text[2] = {ch, '\0'};
    unsigned char value = 0;
    require(sscanf(text, "%1hhx", &value) == 1);
    return value;
}

// The bytes and the count of characters that hex decodes to: the run of
// leading digits, cut to 2 * nbytes, read two at a time by sscanf("%2hhx").
// An odd last digit is read as if a 0 followed it, so its low nibble is zero.
int libc_decode(const char *hex, int nbytes, std::vector<unsigned char> &bytes)
{
    if (nbytes <= 0)
        return 0;
    size_t digits = 0;
    while (isxdigit(static_cast<unsigned char>(hex[digits])))
        ++digits;
    digits = std::min(digits, 2 * static_cast<size_t>(nbytes));
    for (size_t at = 0; at < digits; at += 2) {
        const char pair[3] = {hex[at], at + 1 < digits ? hex[at + 1] : '0', '\0'};
        unsigned char byte = 0;
        int used = 0;
        require(sscanf(pair, "%2hhx%n", &byte, &used) == 1 && used == 2);
        bytes.push_back(byte);
    }
    return static_cast<int>(digits);
}

void fuzz_hex(FuzzedDataProvider &input)
{
    const int ch = input.ConsumeIntegral<int>();
    require(Lib_changeCharacterToBinary(ch) == libc_digit(static_cast<char>(ch & 0xFF)));
    const int nbytes = take_size(input, 0, 40);
    const std::vector<char> hex = take_text(input, 100);
    std::vector<unsigned char> expected;
    const int consumed = libc_decode(hex.data(), nbytes, expected);
    std::vector<char> out = canary_block(nbytes > 0 ? static_cast<size_t>(nbytes) : 0);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out.data());
    require(Lib_changeStringsToBinary(hex.data(), bytes, nbytes) == consumed);
    for (size_t i = 0; i < expected.size(); ++i)
        require(bytes[i] == expected[i]);
    require_untouched(out, expected.size());
}

// What the comparison must answer, from the C library's strncasecmp in the C
// locale the fuzzer runs in. glibc answers the difference of the lowered bytes
// at the first position that differs, as the library does, and both compare
// byte by byte, pairs or not. They lower one byte differently: 0xFF, a lead
// byte for neither, is 255 to libc and EOF (-1) to the library, which reads
// bytes as signed char values.
int libc_compare(const char *s1, const char *s2, size_t limit)
{
    const int result = strncasecmp(s1, s2, limit);
    if (result == 0)
        return 0;
    // The first position that differs ends the shortest unequal prefix.
    size_t at = 0;
    while (strncasecmp(s1, s2, at + 1) == 0)
        ++at;
    if (s1[at] == '\xFF')
        return result - 256;
    if (s2[at] == '\xFF')
        return result + 256;
    return result;
}

size_t limit_of(int n)
{
    return n < 0 ? SIZE_MAX : static_cast<size_t>(n);
}

void check_compare(const char *s1, const char *s2, int n)
{
    require(Lib_strnicmp(s1, s2, n) == libc_compare(s1, s2, limit_of(n)));
    require(Lib_stricmp(s1, s2) == libc_compare(s1, s2, SIZE_MAX));
}

void fuzz_compare(FuzzedDataProvider &input)
{
    const int n = take_size(input, 0, 50);
    const std::vector<char> s1 = take_text(input, 40);
    const std::vector<char> s2 = take_text(input, 40);
    check_compare(s1.data(), s2.data(), n);
}

} // namespace

// Before any fuzzed text, every pair of one-byte strings, with each bound
// that matters for them.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const char s1[2] = {static_cast<char>(a), '\0'};
            const char s2[2] = {static_cast<char>(b), '\0'};
            for (int n = -1; n <= 2; ++n)
                check_compare(s1, s2, n);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        fuzz_copy(input);
        break;
    case 1:
        fuzz_append(input);
        break;
    case 2:
        fuzz_remove(input);
        break;
    case 3:
        fuzz_tokens(input);
        break;
    case 4:
        fuzz_hex(input);
        break;
    default:
        fuzz_compare(input);
        break;
    }
    return 0;
}
