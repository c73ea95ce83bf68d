// SPDX-License-Identifier: MIT
#include "core/config_fixture.h"
#include "support/child_process.h"
#include "support/file_kinds.h"
#include "support/open_descriptors.h"

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Config = ConfigFixture;

// Every table item must look like something the rules could accept: a key of
// at most 15 characters without '=', a value of at most 77 characters without
// a line break, and zero bytes after both terminators.
void expect_well_formed_table()
{
    // A failed ASSERT here leaves only this helper, not the test that called it. It also keeps the
    // loop from indexing g_config with a count beyond the table's limit.
    ASSERT_LE(g_config_num, BS_CONFIG_MAX_ITEMS);
    for (int i = 0; i < g_config_num; ++i) {
        const bs_config_item_t &item = g_config[i];
        // strnlen stops at the field's size, so an item that lost its terminator shows up as too
        // long instead of sending the check into the memory behind it.
        const size_t key_length = strnlen(item.key, sizeof item.key);
        const size_t value_length = strnlen(item.value, sizeof item.value);
        ASSERT_LE(key_length, 15u);
        ASSERT_LE(value_length, 77u);
        EXPECT_EQ(strchr(item.key, '='), nullptr);
        EXPECT_EQ(strpbrk(item.value, "\r\n"), nullptr);
        // The loop starts at the terminator itself, so bytes left over from a longer line or from
        // uninitialised memory fail here even when the text before them is right.
        for (size_t k = key_length; k < sizeof item.key; ++k)
            ASSERT_EQ(item.key[k], '\0');
        for (size_t k = value_length; k < sizeof item.value; ++k)
            ASSERT_EQ(item.value[k], '\0');
    }
}

// One file holding a single line, and what the loader must make of it. key and value are compared
// only when accepted is true. The fields are std::string so that file can carry NUL bytes.
struct LineCase {
    const char *what;
    std::string file;
    bool accepted;
    std::string key;
    std::string value;
};

// A refused line is not a failed load: bs_config_init still returns 0 and leaves a table, with no
// item in it.
TEST_F(Config, LineRules)
{
    const std::string key15(15, 'k');
    const std::string key16(16, 'k');
    // The length rows count the whole line, break included: "k=" with 76 characters and LF is 79
    // and passes, as does 75 with CRLF or 77 with no break, while one character more in each makes
    // 80 and is refused. The rows with NUL bytes pass an explicit length, because a std::string
    // built from the bare literal would end at the first NUL.
    const LineCase cases[] = {
        {"plain item", "abc=42\n", true, "abc", "42"},
        {"CRLF is not part of the value", "abc=42\r\n", true, "abc", "42"},
        {"bare CR ends the value", "a=1\rb=2\n", true, "a", "1"},
        {"no final line feed", "abc=42", true, "abc", "42"},
        {"empty key and value", "=\n", true, "", ""},
        {"blank before '#' is not a comment", " # x=1\n", true, " # x", "1"},
        {"further '=' belong to the value", "a=b=c\n", true, "a", "b=c"},
        {"blanks, '#' and '$' inside are kept", "k = v #$\n", true, "k ", " v #$"},
        {"case is preserved", "MixedCase=Value\n", true, "MixedCase", "Value"},
        {"comment", "#x=1\n", false, "", ""},
        {"empty line", "\n", false, "", ""},
        {"CR LF only", "\r\n", false, "", ""},
        {"no '='", "novalue\n", false, "", ""},
        {"key of 15 characters", key15 + "=v\n", true, key15, "v"},
        {"key of 16 characters", key16 + "=v\n", false, "", ""},
        {"76-character value, LF", "k=" + std::string(76, 'v') + "\n", true, "k", std::string(76, 'v')},
        {"77-character value, LF", "k=" + std::string(77, 'v') + "\n", false, "", ""},
        {"75-character value, CRLF", "k=" + std::string(75, 'v') + "\r\n", true, "k", std::string(75, 'v')},
        {"76-character value, CRLF", "k=" + std::string(76, 'v') + "\r\n", false, "", ""},
        {"77-character value at the end", "k=" + std::string(77, 'v'), true, "k", std::string(77, 'v')},
        {"78-character value at the end", "k=" + std::string(78, 'v'), false, "", ""},
        {"NUL ends the line's text", std::string("ab\0c=1\n", 7), false, "", ""},
        {"NUL after the value", std::string("k=1\0junk\n", 9), true, "k", "1"},
        {"leading NUL", std::string("\0k=1\n", 5), false, "", ""},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's table has to go first, since a loaded table is not read again and
        // would answer for the new file.
        bs_config_unit();
        ASSERT_TRUE(write_config(c.file));
        ASSERT_EQ(bs_config_init(), 0);
        ASSERT_NE(g_config, nullptr);
        ASSERT_EQ(g_config_num, c.accepted ? 1 : 0);
        expect_well_formed_table();
        if (c.accepted) {
            EXPECT_EQ(std::string(g_config[0].key), c.key);
            EXPECT_EQ(std::string(g_config[0].value), c.value);
        }
    }
}

// The '#' and 104 more characters make a first piece of 105, which is dropped as a comment. What
// follows, "key=v", is then judged on its own. A shorter piece would leave some 'c' in front of
// the key and a longer one would cut into it, so the exact lookup pins the piece's length.
TEST_F(Config, OverlongCommentRemainderIsJudgedAsALine)
{
    ASSERT_TRUE(write_config("#" + std::string(104, 'c') + "key=v\n"));
    EXPECT_EQ(lookup("key"), "v");
    EXPECT_EQ(g_config_num, 1);
}

TEST_F(Config, KeepsTheFirst100Items)
{
    std::string file;
    // Values are seven times the index, so that an answer taken from the wrong item is noticed:
    // key99 must give 99 * 7 = 693. Items 100 to 119 are valid lines that find no room.
    for (int i = 0; i < 120; ++i)
        file += "key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
    // No explicit load is needed here: the first lookup loads the table when none is present.
    ASSERT_TRUE(write_config(file));
    EXPECT_EQ(lookup("key0"), "0");
    EXPECT_EQ(lookup("key99"), "693");
    EXPECT_EQ(lookup("key100"), "<absent>");
    EXPECT_EQ(g_config_num, 100);
}

// Both lines take a place in the table, so duplicates count towards its limit; only the lookup
// prefers the earlier one.
TEST_F(Config, DuplicateKeysAnswerTheFirst)
{
    ASSERT_TRUE(write_config("dup=first\ndup=second\n"));
    EXPECT_EQ(lookup("dup"), "first");
    EXPECT_EQ(g_config_num, 2);
}

TEST_F(Config, LookupIsExactAndCaseSensitive)
{
    ASSERT_TRUE(write_config("Key=1\nkey2=2\n"));
    EXPECT_EQ(lookup("key"), "<absent>");
    EXPECT_EQ(lookup("Key"), "1");
    EXPECT_EQ(lookup("key2"), "2");
    EXPECT_EQ(lookup("key2 "), "<absent>");
    // No line has an empty key, so none is found, past the table's end
    // neither.
    EXPECT_EQ(lookup(""), "<absent>");
}

// A file without items still loads. The non-null g_config marks the table as loaded, not the item
// count, so getters do not go back to the file until bs_config_unit releases it.
TEST_F(Config, EmptyTableStaysLoadedUntilReleased)
{
    ASSERT_TRUE(write_config("# nothing here\n"));
    EXPECT_EQ(bs_config_init(), 0);
    EXPECT_NE(g_config, nullptr);
    EXPECT_EQ(g_config_num, 0);
    ASSERT_TRUE(write_config("now=1\n"));
    EXPECT_EQ(lookup("now"), "<absent>") << "a loaded table is never reread";
    bs_config_unit();
    EXPECT_EQ(g_config, nullptr);
    EXPECT_EQ(lookup("now"), "1");
}

// Every load closes config.ini again, whether it loaded or not, so that an
// application reloading its configuration keeps its descriptors.
TEST_F(Config, EveryLoadClosesTheFile)
{
    const int before = bs_test::open_descriptor_count();
    // The count includes the descriptors the test program already holds, so a value that is not
    // positive would mean the counting itself failed.
    ASSERT_GT(before, 0);
    for (const char *contents : {"name=value\n", "", "\xff\xfe junk"}) {
        ASSERT_TRUE(write_config(contents));
        // Three rounds make a leak add up: one descriptor lost per load would end at before + 3.
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(bs_config_init(), 0);
            bs_config_unit();
        }
        EXPECT_EQ(bs_test::open_descriptor_count(), before) << contents;
    }
}

// A failed load is not remembered. The first getter fails and leaves value at 5, and the next one
// finds the file written in between without any call to bs_config_unit.
TEST_F(Config, MissingFileIsRetriedByEveryGetter)
{
    EXPECT_EQ(bs_config_init(), -1);
    EXPECT_EQ(g_config, nullptr);
    int value = 5;
    EXPECT_EQ(bs_get_config_int("x", &value), -1);
    EXPECT_EQ(value, 5);
    ASSERT_TRUE(write_config("x=9\n"));
    EXPECT_EQ(bs_get_config_int("x", &value), 0);
    EXPECT_EQ(value, 9);
}

// Digits are read in base ten up to the first character that does not fit, so "12abc" gives 12 and
// "0x10" gives 0. Numbers out of range are clamped to the int limits. Text without a number still
// returns success with 0, so a caller cannot tell it from a real zero.
TEST_F(Config, IntegerConversion)
{
    ASSERT_TRUE(write_config("a=12abc\nb=abc\nc=$5\nd=  -7\ne=+5\nf=99999999999\ng=-99999999999\n"
                             "h=2147483647\ni=-2147483648\nj=0x10\nk=\n"));
    const struct {
        const char *key;
        int expected;
    } cases[] = {
        {"a", 12},      {"b", 0},       {"c", 0},       {"d", -7}, {"e", 5}, {"f", INT_MAX},
        {"g", INT_MIN}, {"h", INT_MAX}, {"i", INT_MIN}, {"j", 0},  {"k", 0},
    };
    for (const auto &c : cases) {
        // 12345 is none of the expected results, so a getter that reports success without writing
        // is caught.
        int value = 12345;
        EXPECT_EQ(bs_get_config_int(c.key, &value), 0) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
}

TEST_F(Config, DollarExpandsToTheCurrentProcessPath)
{
    ASSERT_TRUE(write_config("log=$logs/a.txt\nmid=a$b\nten=$123456789\neleven=$1234567890\n"));
    // The load must come before the path changes, because the same path also says where config.ini
    // lies. That the new path then appears in the values shows that '$' is expanded at lookup and
    // not at load.
    ASSERT_EQ(bs_config_init(), 0);
    bs_set_proccess_path("/opt/app/");
    EXPECT_EQ(lookup("log"), "/opt/app/logs/a.txt");
    EXPECT_EQ(lookup("mid"), "a$b") << "only a leading '$' expands";

    const std::string path70(70, 'p');
    bs_set_proccess_path(path70.c_str());
    EXPECT_EQ(lookup("ten"), path70 + "123456789") << "70 + 9 = 79 characters fit";
    char out[BS_CONFIG_VALUE_SIZE];
    memset(out, 'z', sizeof out);
    // Here 70 + 10 = 80 characters are one too many, and the getter refuses the value instead of
    // cutting it short.
    EXPECT_EQ(bs_get_config_string("eleven", out), -1);
    EXPECT_EQ(out[0], 'z') << "out must stay untouched";
}

TEST_F(Config, EmptyProcessPathReadsTheWorkingDirectory)
{
    ASSERT_TRUE(write_config("where=cwd\n"));
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // With an empty prefix the name is just "config.ini", which the system resolves against the
    // working directory.
    bs_set_proccess_path("");
    const std::string value = lookup("where");
    // The working directory belongs to the whole process, so it is restored before the result is
    // checked and later tests do not inherit it.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(value, "cwd");
}

// The process path is put in front of the file name as plain text with no '/' added, so a prefix
// ending in "app" leads to "appconfig.ini".
TEST_F(Config, PathWithoutSlashNamesASibling)
{
    ASSERT_TRUE(dir_.write_file("appconfig.ini", "sibling=yes\n"));
    const std::string prefix = dir_.path() + "app";
    bs_set_proccess_path(prefix.c_str());
    EXPECT_EQ(lookup("sibling"), "yes");
}

// Builds nested directories from base (a name, no trailing '/') so that the
// returned path, with its trailing '/', is exactly length characters long.
std::string make_dir_of_length(std::string path, size_t length)
{
    path += "/";
    if (mkdir(path.c_str(), 0700) != 0)
        return "";
    while (path.size() < length) {
        const size_t room = length - path.size();
        // Each step adds name characters and a '/'. With more than 60 to go it uses 51, which
        // leaves at least 10, so the last directory still gets a name: 61 becomes 50 + 1, then 9 +
        // 1. The path with its first '/' must start shorter than length by at least two, or equal
        // to it; a failed mkdir gives an empty string, so callers check the size.
        const size_t name = room > 60 ? 50 : room - 1;
        path += std::string(name, 'd') + "/";
        if (mkdir(path.c_str(), 0700) != 0)
            return "";
    }
    return path;
}

TEST_F(Config, ProcessPathMustLeaveRoomForTheFileName)
{
    // 249 + "config.ini" = 259 characters fit a path buffer; 250 do not, even
    // though the system itself could open the longer path.
    const std::string fits_dir = make_dir_of_length(dir_.path() + "a", 249);
    const std::string too_long_dir = make_dir_of_length(dir_.path() + "b", 250);
    ASSERT_EQ(fits_dir.size(), 249u);
    ASSERT_EQ(too_long_dir.size(), 250u);
    for (const std::string &d : {fits_dir, too_long_dir}) {
        // Both directories get a valid file, so that the second load can fail only over the path's
        // length and not because nothing is there.
        FILE *file = fopen((d + "config.ini").c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs("k=v\n", file);
        fclose(file);
    }
    bs_set_proccess_path(fits_dir.c_str());
    EXPECT_EQ(bs_config_init(), 0);
    // Without this release the first table would still be loaded and the check for a null g_config
    // below would fail.
    bs_config_unit();
    bs_set_proccess_path(too_long_dir.c_str());
    EXPECT_EQ(bs_config_init(), -1);
    EXPECT_EQ(g_config, nullptr);
}

// The long line is read in many pieces. The first has a '=' but is too long, and the later ones
// hold only 'v' and so have no '='; none may become an item, and the line after the break must be
// seen as a fresh one.
TEST_F(Config, OverlongLinesAreSkippedPieceByPiece)
{
    for (size_t length : {size_t(100) * 1024, size_t(10) * 1024 * 1024}) {
        SCOPED_TRACE(length);
        bs_config_unit();
        ASSERT_TRUE(write_config("before=1\nk=" + std::string(length, 'v') + "\nafter=2\n"));
        ASSERT_EQ(bs_config_init(), 0);
        expect_well_formed_table();
        EXPECT_EQ(lookup("before"), "1");
        EXPECT_EQ(lookup("after"), "2");
        EXPECT_EQ(g_config_num, 2);
    }
}

TEST_F(Config, BinaryJunkNeverBuildsABadTable)
{
    // The fixed seed gives the same 200 files on every run, so a failure can be repeated.
    std::mt19937 rng(20261222);
    for (int round = 0; round < 200; ++round) {
        std::string junk(rng() % 4000, '\0');
        for (char &byte : junk) {
            // Three of the eight picks force a line feed, '=' or CR, and the other five take a
            // random byte. Evenly random bytes would seldom form short lines with a '=', and few
            // would get as far as the table.
            const unsigned pick = rng() % 8;
            byte = pick == 0 ? '\n' : pick == 1 ? '=' : pick == 2 ? '\r' : static_cast<char>(rng());
        }
        bs_config_unit();
        ASSERT_TRUE(write_config(junk));
        ASSERT_EQ(bs_config_init(), 0);
        expect_well_formed_table();
    }
}

// Linux lets a directory be opened for reading, so a successful open alone does not show that
// there is a file to load.
TEST_F(Config, DirectoryNamedConfigIniFailsTheLoad)
{
    ASSERT_EQ(mkdir((dir_.path() + "config.ini").c_str(), 0700), 0);
    EXPECT_EQ(bs_config_init(), -1);
    EXPECT_EQ(g_config, nullptr);
    EXPECT_EQ(g_config_num, 0);
}

// Root reads any file, so the child gives up root before it tries.
TEST_F(Config, UnreadableFileFailsTheLoad)
{
    ASSERT_TRUE(write_config("secret=1\n"));
    ASSERT_EQ(chmod((dir_.path() + "config.ini").c_str(), 0), 0);
    // The child has its own copy of g_config, so the table is judged inside it and only the
    // verdict comes back as its status.
    EXPECT_EQ(bs_test::run_unprivileged([] { return bs_config_init() == -1 && g_config == nullptr ? 0 : 1; }), 0);
}

// What config.ini names is judged before anything is read: only a regular
// file, reached through links or not, loads. Each attempt runs in a bounded
// child, because a loader that opened a FIFO or read a device would never
// return.
TEST_F(Config, OnlyARegularFileLoadsAndNothingElseBlocks)
{
    const std::string config = dir_.path() + "config.ini";
    ASSERT_TRUE(dir_.write_file("real.ini", "name=real\n"));
    const struct {
        const char *what;
        std::function<bool()> make;
        int expected;
    } cases[] = {
        {"regular file", [&] { return dir_.write_file("config.ini", "name=plain\n"); }, 0},
        {"link to a regular file", [&] { return symlink("real.ini", config.c_str()) == 0; }, 0},
        {"FIFO", [&] { return mkfifo(config.c_str(), 0644) == 0; }, -1},
        {"link to a FIFO",
         [&] { return mkfifo((dir_.path() + "fifo").c_str(), 0644) == 0 && symlink("fifo", config.c_str()) == 0; }, -1},
        {"link to /dev/zero", [&] { return symlink("/dev/zero", config.c_str()) == 0; }, -1},
        {"link to /dev/null", [&] { return symlink("/dev/null", config.c_str()) == 0; }, -1},
        {"socket", [&] { return bs_test::make_socket_file(config); }, -1},
        {"directory", [&] { return mkdir(config.c_str(), 0755) == 0; }, -1},
        {"dangling link", [&] { return symlink("missing.ini", config.c_str()) == 0; }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The calls that make links, FIFOs and directories fail if the name exists, so the last
        // case's entry is cleared first. remove also takes an empty directory, and on a link it
        // deletes the link and not its target. In the first round there is nothing to delete, so
        // its result is ignored.
        remove(config.c_str());
        remove((dir_.path() + "fifo").c_str());
        ASSERT_TRUE(c.make());
        const int status = bs_test::child_status([&] {
            const int result = bs_config_init();
            const bool table_as_expected = result == 0 ? g_config != nullptr : g_config == nullptr && g_config_num == 0;
            // An exit status cannot carry -1, so results are shifted by one: a refused load ends
            // as 0 and a successful one as 1. 100 stands for a table that contradicts the returned
            // result.
            return table_as_expected ? result + 1 : 100;
        });
        EXPECT_NE(status, bs_test::kChildHung) << "the load blocked";
        EXPECT_EQ(status, c.expected + 1);
    }
}

} // namespace
