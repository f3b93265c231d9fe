// The text routines: placeholders, the words joined into one argument text,
// and backslash escapes, each within the room of its destination.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zek {
namespace {

struct TextCase {
    const char* source;
    const char* expected;
};

// Word d of the arguments in place of $d, nothing for a word that is not
// there; \$d stays $d, and a '$' or backslash otherwise is kept as it is.
TEST(TextTest, InsertArgumentsPutsTheWords) {
    char cmd[] = "cmd", one[] = "one", two[] = "two";
    char* argv[] = {cmd, one, two, nullptr};
    const TextCase cases[] = {
        {"x $1 $2 $3", "x one two "}, {"$0", "cmd"},    {"$2$1", "twoone"}, {"\\$1", "$1"},
        {"$ $x $", "$ $x $"},         {"a\\b", "a\\b"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.source);
        char dest[64];
        insert_arguments(dest, sizeof dest, c.source, 3, argv);
        EXPECT_STREQ(dest, c.expected);
    }
}

// The words after the command word read as one text, blanks between them;
// the command word stays alone.
TEST(TextTest, JoinWordsMakesOneArgumentText) {
    char words[] = "echo\0a\0bb\0c";
    char* argv[] = {words, words + 5, words + 7, words + 10, nullptr};
    join_words(4, argv);
    EXPECT_STREQ(argv[0], "echo");
    EXPECT_STREQ(argv[1], "a bb c");
    char single[] = "echo\0a";
    char* one_word[] = {single, single + 5, nullptr};
    join_words(2, one_word);
    EXPECT_STREQ(one_word[0], "echo");
    EXPECT_STREQ(one_word[1], "a");
}

// Letters after a backslash, codes of up to three digits (taken modulo 256;
// code 0 ends the text), and unescaped double quotes dropped.
TEST(TextTest, ExpandEscapes) {
    const TextCase cases[] = {
        {"a\\tb", "a\tb"},      {"\\n\\r\\b\\f", "\n\r\b\f"}, {"say \"hi\"", "say hi"},
        {"\\\"q\\\"", "\"q\""}, {"\\065\\66x", "ABx"},        {"\\0651", "A1"},
        {"\\300", ","},         {"\\q\\\\", "q\\"},           {"end\\", "end"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.source);
        char dest[32];
        EXPECT_STREQ(expand_escapes(dest, sizeof dest, c.source), c.expected);
    }
    // Code 0 ends the text: nothing after it is written.
    for (const char* source : {"a\\256b", "a\\000b", "a\\0b"}) {
        SCOPED_TRACE(source);
        char ended[8];
        std::memset(ended, '#', sizeof ended);
        expand_escapes(ended, sizeof ended, source);
        EXPECT_EQ(std::string(ended, 3), std::string("a\0#", 3));
    }
    char dest[4];
    EXPECT_STREQ(expand_escapes(dest, sizeof dest, nullptr), "");
    EXPECT_STREQ(expand_escapes(dest, sizeof dest, "abcdef"), "abc");
    EXPECT_STREQ(expand_escapes(dest, sizeof dest, "ab\\tc"), "ab\t");
}

// Cases the fuzzing of insert_arguments found.
struct CutCase {
    const char* name;
    std::size_t room;  // bytes of the destination
    const char* source;
    const char* expected;  // the full result cut to room - 1 characters
};

// \$d where the backslash itself found no room once put the '$' over the last
// character that did: "abc\$1" in 4 bytes read "ab$".
const CutCase cut_cases[] = {
    {"backslash_cut", 4, "abc\\$1", "abc"},
    {"digit_cut", 5, "abc\\$1", "abc$"},
    {"all_fits", 6, "abc\\$1", "abc$1"},
    {"word_cut_then_escape", 4, "$1\\$2", "one"},
};

TEST(TextTest, InsertArgumentsCutsAsAPrefix) {
    char one[] = "one";
    char* argv[] = {one, one, nullptr};
    for (const auto& c : cut_cases) {
        SCOPED_TRACE(c.name);
        std::string dest(c.room, '#');
        insert_arguments(dest.data(), c.room, c.source, 2, argv);
        EXPECT_STREQ(dest.c_str(), c.expected);
    }
}

}  // namespace
}  // namespace zek
