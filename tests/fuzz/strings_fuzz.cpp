// Fuzzes the string utilities. One byte of the input picks the function; the
// rest gives its sizes and texts. Every text lives in a heap block of
// exactly its length plus terminator, so AddressSanitizer sees any read past
// it, and every destination carries canary bytes after the bytes the call may
// write, so a write past n or dst_size shows even where the block goes on.
#include <algorithm>
#include <climits>
#include <cstdint>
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
    // Room and text reach past 128 bytes, so the copy's block-wise path for
    // runs of single-byte characters is taken more than once.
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

int reference_digit(int ch)
{
    const char text[2] = {static_cast<char>(ch & 0xFF), '\0'};
    if (text[0] == '\0' || strchr("0123456789abcdefABCDEF", text[0]) == nullptr)
        return -1;
    return static_cast<int>(strtol(text, nullptr, 16));
}

// Two digits per byte, high nibble first, stopping at the first non-digit or
// once nbytes bytes are complete; returns the characters consumed.
int reference_decode(const char *hex, int nbytes, std::vector<unsigned char> &bytes)
{
    if (nbytes <= 0)
        return 0;
    for (int k = 0;; ++k) {
        const int digit = reference_digit(hex[k]);
        if (digit < 0)
            return k;
        if (k % 2 == 0) {
            bytes.push_back(static_cast<unsigned char>(digit << 4));
            continue;
        }
        bytes.back() = static_cast<unsigned char>(bytes.back() | digit);
        if (bytes.size() == static_cast<size_t>(nbytes))
            return k + 1;
    }
}

void fuzz_hex(FuzzedDataProvider &input)
{
    const int ch = input.ConsumeIntegral<int>();
    require(Lib_changeCharacterToBinary(ch) == reference_digit(ch));
    const int nbytes = take_size(input, 0, 40);
    const std::vector<char> hex = take_text(input, 100);
    std::vector<unsigned char> expected;
    const int consumed = reference_decode(hex.data(), nbytes, expected);
    std::vector<char> out = canary_block(nbytes > 0 ? static_cast<size_t>(nbytes) : 0);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out.data());
    require(Lib_changeStringsToBinary(hex.data(), bytes, nbytes) == consumed);
    for (size_t i = 0; i < expected.size(); ++i)
        require(bytes[i] == expected[i]);
    require_untouched(out, expected.size());
}

// The documented lowering in the C locale the fuzzer runs in: ASCII capitals
// to small letters, 0xFF to EOF (-1), every other byte its unsigned value.
int reference_lower(char byte)
{
    const int value = static_cast<unsigned char>(byte);
    if (value == 0xFF)
        return -1;
    return value >= 'A' && value <= 'Z' ? value + ('a' - 'A') : value;
}

int reference_compare(const char *s1, const char *s2, int64_t limit)
{
    for (int64_t k = 0; k != limit; ++k) {
        const int difference = reference_lower(s1[k]) - reference_lower(s2[k]);
        if (difference != 0 || s1[k] == '\0')
            return difference;
    }
    return 0;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

void fuzz_compare(FuzzedDataProvider &input)
{
    const int n = take_size(input, 0, 50);
    const std::vector<char> s1 = take_text(input, 40);
    const std::vector<char> s2 = take_text(input, 40);
    const int bounded = Lib_strnicmp(s1.data(), s2.data(), n);
    const int whole = Lib_stricmp(s1.data(), s2.data());
    require(bounded == reference_compare(s1.data(), s2.data(), n < 0 ? -1 : n));
    require(whole == reference_compare(s1.data(), s2.data(), -1));
    // libc agrees on the order wherever 0xFF, which the library lowers to
    // EOF, plays no part.
    if (strchr(s1.data(), '\xFF') == nullptr && strchr(s2.data(), '\xFF') == nullptr) {
        const size_t limit = n < 0 ? SIZE_MAX : static_cast<size_t>(n);
        require(sign(bounded) == sign(strncasecmp(s1.data(), s2.data(), limit)));
        require(sign(whole) == sign(strcasecmp(s1.data(), s2.data())));
    }
}

} // namespace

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
