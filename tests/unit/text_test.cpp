// The text routines: placeholders put in with the cut of a full destination
// (cases the fuzzing of these routines found).
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zek {
namespace {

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
