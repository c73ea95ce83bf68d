// SPDX-License-Identifier: MIT
// basesvc-config-check names the lines the loader reads otherwise than they
// look. Each case is one line of config.ini and the finding it must give (or
// none); the loader itself then reads the same line, so that every finding
// that quotes a key or a value quotes what the loader really keeps.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "config_check.h"
#include "core/config_load.h"

namespace
{

// The line is a std::string rather than a C string, so a case can carry a NUL byte in the middle.
// An empty findings list is a check of its own: the line must then give no finding at all.
struct LineCase {
    const char *name;
    std::string line;
    std::vector<std::string> findings; // a part of each finding expected, in order
};

// gtest prints a case's parameter with its results; left to itself it would
// dump the record's raw bytes, the strings' unused buffers among them.
void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

// Two characters over the 76 that the finding names for a line ending in LF alone. It has to be
// defined above kLineCases, which copies it during initialisation: objects in one file are
// initialised in the order of their definitions.
const std::string kLongValue(78, 'v');

// The limits count the line's ending too: with CR LF the carriage return takes one place, so 76
// characters are already over a limit of 75. In the run of carriage returns, '=' plus 80 returns
// plus the newline make the 82 characters reported. The NUL case passes its length, 10, because a
// string built from the literal alone would end after "level=5".
const LineCase kLineCases[] = {
    {"plain item", "period_ms=20\n", {}},
    {"last line without a break", "period_ms=20", {}},
    {"item with CR LF", "period_ms=20\r\n", {}},
    {"empty line", "\n", {}},
    {"blank line", "  \t\r\n", {}},
    {"comment", "# period_ms = 20\n", {}},
    {"indented comment without '='", "  # note\n", {}},
    {"semicolon comment without '='", "; note\n", {}},
    {"empty value", "name=\n", {}},
    {"value with '=' in it", "url=a=b\n", {}},
    {"negative number", "offset=-12\n", {}},
    {"hash inside a word", "colour=#ff0000\n", {}},
    {"blanks around '='", "period_ms = 20\n", {"the key is \"period_ms \"", "the value is \" 20\""}},
    {"blank before the key", " level=5\n", {"the key is \" level\""}},
    {"blank after '='", "level= 5\n", {"the value is \" 5\""}},
    {"blank at the end", "name=device \n", {"the value is \"device \""}},
    {"comment after the value", "level=5 # note\n", {"the value is \"5 # note\"", "reads 5, stopping at \" # note\""}},
    {"semicolon comment after the value",
     "level=5 ; note\n",
     {"the value is \"5 ; note\"", "reads 5, stopping at \" ; note\""}},
    {"indented comment with '='", "  # level=5\n", {"the key \"  # level\""}},
    {"semicolon comment with '='", "; level=5\n", {"the key \"; level\""}},
    {"quoted value", "name=\"device\"\n", {"quotes are part of the value \"\"device\"\""}},
    {"hexadecimal", "h=0x10\n", {"reads 0: hexadecimal"}},
    {"number with a unit", "period=20ms\n", {"reads 20, stopping at \"ms\""}},
    {"decimal fraction", "ratio=1.5\n", {"reads 1, stopping at \".5\""}},
    {"too large", "big=99999999999\n", {"reads 2147483647"}},
    {"too small", "small=-99999999999\n", {"reads -2147483648"}},
    {"word for true", "enabled=true\n", {"reads 0 from \"true\""}},
    {"section", "[main]\n", {"sections are not understood"}},
    {"no '='", "period_ms 20\n", {"no '='"}},
    {"empty key", "=20\n", {"key is empty"}},
    {"key of 16 characters", "abcdefghijklmnop=1\n", {"has 16 characters, more than 15"}},
    {"value too long", "k=" + kLongValue + "\n", {"the value has 78 characters, more than the 76"}},
    {"value too long with CR LF",
     "k=" + std::string(76, 'v') + "\r\n",
     {"the value has 76 characters, more than the 75"}},
    {"run of carriage returns", "k=" + std::string(80, '\r') + "\n", {"the text from '=' on has 82 characters"}},
    {"byte-order mark before a comment", "\xEF\xBB\xBF# settings\n", {}},
    {"byte-order mark", "\xEF\xBB\xBFlevel=5\n", {"byte-order mark"}},
    {"NUL byte", std::string("level=5\0x\n", 10), {"NUL byte"}},
};

class ConfigCheckLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(ConfigCheckLine, NamesWhatTheLoaderMakesOfIt)
{
    const LineCase &c = GetParam();
    const auto findings = bs_config_check::check_config_text(c.line);
    // This has to be fatal, because the loop below uses one index for both lists and would run
    // past the shorter one.
    ASSERT_EQ(findings.size(), c.findings.size()) << (findings.empty() ? "" : findings.front().text);
    for (size_t i = 0; i < findings.size(); ++i) {
        // Every case is a single line of text, so any other number means the checker miscounted.
        EXPECT_EQ(findings[i].line, 1);
        EXPECT_NE(findings[i].text.find(c.findings[i]), std::string::npos) << findings[i].text;
    }
}

// A finding that quotes a key or a value must quote what the loader keeps.
TEST_P(ConfigCheckLine, QuotesWhatTheLoaderKeeps)
{
    const LineCase &c = GetParam();
    // The explicit size lets a NUL byte reach the loader as part of the stream. The const_cast
    // only satisfies the signature; a stream opened with "r" does not write to the buffer.
    FILE *stream = fmemopen(const_cast<char *>(c.line.data()), c.line.size(), "r");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bs_internal::config_load_stream(stream), 0);
    fclose(stream);
    const auto findings = bs_config_check::check_config_text(c.line);
    // Where the loader kept no item, as for a line that is only a comment, there is nothing to
    // compare and the loop does not run.
    for (int i = 0; i < g_config_num; ++i) {
        for (const auto &finding : findings) {
            const std::string &text = finding.text;
            // Findings introduce a key in two ways, as in: the key is "period_ms ", and: the key "
            // # level". The opening quote is part of the search, so a finding that the key is
            // empty is not taken for a quotation.
            const bool quotes_key =
                text.find("key is \"") != std::string::npos || text.find("the key \"") != std::string::npos;
            if (quotes_key) {
                // Searching with both quote marks makes blanks at the edges count: for "period_ms
                // = 20" the kept key ends in a blank, and a finding that quoted "period_ms"
                // without it would fail here.
                EXPECT_NE(text.find("\"" + std::string(g_config[i].key) + "\""), std::string::npos) << text;
            }
            if (text.find("the value is \"") != std::string::npos) {
                EXPECT_NE(text.find("\"" + std::string(g_config[i].value) + "\""), std::string::npos) << text;
            }
        }
    }
    // The table is global, so it is dropped before another test loads its own.
    bs_config_unit();
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigCheckLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase> &info) {
                             std::string name;
                             // gtest accepts only letters, digits and underscores in these names
                             // and needs them unique, so "no '='" becomes "no____". Two case names
                             // that differ only in punctuation would collide. The cast matters
                             // because isalnum is undefined for negative char values.
                             for (const char *p = info.param.name; *p != '\0'; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ConfigCheck, CountsLinesAcrossTheFile)
{
    const auto findings = bs_config_check::check_config_text("# settings\n\na=1\n[main]\nb =2\n");
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].line, 4);
    EXPECT_EQ(findings[1].line, 5);
}

TEST(ConfigCheck, NamesARepeatedKeyWithTheLineTheGettersRead)
{
    const auto findings = bs_config_check::check_config_text("a=1\nb=2\na=3\n");
    ASSERT_EQ(findings.size(), 1u);
    // The finding belongs to the later occurrence and points back to the earlier one.
    EXPECT_EQ(findings[0].line, 3);
    EXPECT_NE(findings[0].text.find("also on line 1"), std::string::npos) << findings[0].text;
}

// fgets delivers at most 105 characters: the rest of a longer line is judged
// on its own, and here it is an item.
TEST(ConfigCheck, NamesTheRestOfALongLineThatBecomesAnItem)
{
    // "note=" and 100 x's are exactly 105 characters, so the next read starts at "key=value". With
    // one x fewer, the first read would take the "k" as well and the rest would be the item "ey".
    const std::string line = "note=" + std::string(100, 'x') + "key=value\n";
    const auto findings = bs_config_check::check_config_text(line);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_NE(findings[0].text.find("more than the"), std::string::npos) << findings[0].text;
    // Both pieces come from the same line of the file, so the second read must not advance the
    // line number.
    EXPECT_EQ(findings[1].line, 1);
    EXPECT_NE(findings[1].text.find("key \"key\", value \"value\""), std::string::npos) << findings[1].text;
}

TEST(ConfigCheck, NamesTheFirstLineAfterTheLastItemRead)
{
    std::string text;
    for (int i = 0; i <= BS_CONFIG_MAX_ITEMS; ++i)
        text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n# comment\n";
    const auto findings = bs_config_check::check_config_text(text);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].line, 2 * BS_CONFIG_MAX_ITEMS + 1);
    EXPECT_NE(findings[0].text.find("first 100 items"), std::string::npos) << findings[0].text;
}

} // namespace
