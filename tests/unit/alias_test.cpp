// Aliases: definition, listing, removal, switching, expansion with arguments,
// the self-reference guard, and the bounds of the store, the depth and the length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "host/host_mode.h"
#include "shell/aliases.h"
#include "shell/interpreter.h"

namespace zek {
namespace {

// These tests type lines into the shell and compare the last line's result and the text on the
// fake screen with what is expected. Two tables hold cases as data, and the loops over them reset
// the shell's state before each entry; the other tests build their aliases line by line. Aliases
// stay defined from one run call to the next within a test, so the order of the lines matters.
// Tests that look only at the final command clear the screen after the definitions. The last test
// also switches between host and caller to show whose definitions expand.
class AliasTest : public ZekTest {
  protected:
    // Runs the lines in order, as typed at the prompt; the last line's result.
    int run_lines(const std::vector<std::string>& lines) {
        // An empty list gives 1. Results before the last are overwritten, so a definition that
        // fails midway shows only through the screen text or a later line.
        int result = 1;
        for (const auto& line : lines) result = run(line);
        return result;
    }
};

struct AliasCase {
    const char* name;
    std::vector<std::string> lines;
    const char* keys;    // answers for yn, a second apart
    const char* screen;  // standard output and standard error, in order
    int result;          // of the last line
};

// The screen text shows which rule applied. In extra_word_dropped the text has no placeholder, so
// "ll src" runs "echo -w" and src is lost; with $1 in the text the same line prints "src -w". In
// word_zero_as_typed, "lL a b" gives $0 the spelling lL rather than the defined ll, and $2 the
// word b, so a is dropped. In redefinition_only_shown the second definition prints the first one
// and leaves it in place; new text needs an unalias first, which moves the name to the end of the
// list.
const AliasCase alias_cases[] = {
    {"extra_word_dropped", {"alias ll echo -w", "ll src"}, "", "-w\r\n", 1},
    {"placeholder_takes_word", {"alias ll echo $1 -w", "ll src"}, "", "src -w\r\n", 1},
    {"placeholder_kept_at_prompt",
     {"alias ll echo $1 -w", "alias ll"},
     "",
     "ll => echo $1 -w\r\n",
     1},
    {"word_zero_as_typed", {"alias ll echo $0 $2", "lL a b"}, "", "lL b\r\n", 1},
    {"single_quotes_two_statements",
     {"alias two 'echo a; echo b'", "two", "alias"},
     "",
     "a\r\nb\r\ntwo => echo a; echo b\r\n",
     1},
    {"double_quotes_stay_in_text",
     {"alias two \"echo a; echo b\"", "alias", "two"},
     "",
     "two => \"echo a; echo b\"\r\nInvalid command\r\n",
     0},
    {"spacing_kept", {"alias sp echo  a   b", "alias sp"}, "", "sp => echo  a   b\r\n", 1},
    {"self_reference_reaches_command", {"alias echo echo [$1]", "echo hi"}, "", "[hi]\r\n", 1},
    {"self_reference_any_case", {"alias Echo ECHO <$1>", "eCHO hi"}, "", "<hi>\r\n", 1},
    {"alias_of_alias", {"alias a b $1", "alias b echo B$1", "a x"}, "", "Bx\r\n", 1},
    {"redefinition_only_shown",
     {"alias x echo one", "alias x echo two", "x"},
     "",
     "x => echo one\r\none\r\n",
     1},
    {"off_and_on",
     {"alias ll echo x", "alias off", "ll", "alias ON", "ll"},
     "",
     "Invalid command\r\nx\r\n",
     1},
    {"off_ignores_more_words",
     {"alias ll echo x", "alias off now", "ll"},
     "",
     "Invalid command\r\n",
     0},
    {"unalias_keeps_order",
     {"alias a echo 1", "alias b echo 2", "alias c echo 3", "unalias A", "alias"},
     "",
     "b => echo 2\r\nc => echo 3\r\n",
     1},
    {"unalias_then_redefine",
     {"alias a echo 1", "alias b echo 2", "unalias a", "alias a echo 3", "alias"},
     "",
     "b => echo 2\r\na => echo 3\r\n",
     1},
    {"unalias_missing", {"unalias zz"}, "", "alias doesn't exist\r\n", 0},
    {"unalias_alone", {"unalias"}, "", "", 0},
    {"name_without_text", {"alias q"}, "", "not enough arguements\r\n", 0},
    {"show_existing", {"alias q echo q", "alias Q"}, "", "q => echo q\r\n", 1},
    {"names_any_case", {"alias LL echo x", "ll", "alias"}, "", "x\r\nLL => echo x\r\n", 1},
    {"on_cannot_be_defined", {"alias on echo x", "alias", "on"}, "", "Invalid command\r\n", 0},
    {"symbol_name_never_expands",
     {"alias a-b echo x", "a-b", "alias"},
     "",
     "Invalid command\r\na-b => echo x\r\n",
     1},
    {"keyword_name_never_expands", {"alias fi echo x", "fi"}, "", "No matching if\r\n", 1},
    {"condition_of_if_true",
     {"alias ask yn Go?", "if ask; echo yes; else echo no; fi"},
     "y",
     "Go? (y/n) y\r\nyes\r\n",
     1},
    {"condition_of_if_false",
     {"alias ask yn Go?", "if ask; echo yes; else echo no; fi"},
     "n",
     "Go? (y/n) n\r\nno\r\n",
     1},
    {"negated_condition",
     {"alias ask yn Go?", "if !ask; echo yes; fi"},
     "n",
     "Go? (y/n) n\r\nyes\r\n",
     1},
    {"loop_inside_text_repeats",
     {"alias more 'while yn More?; echo x; end'", "more"},
     "yyn",
     "More? (y/n) y\r\nx\r\nMore? (y/n) y\r\nx\r\nMore? (y/n) n\r\n",
     0},
    {"block_left_open_for_caller",
     {"alias maybe 'if yn ?'", "maybe; echo in; fi; echo after"},
     "n",
     "? (y/n) n\r\nafter\r\n",
     1},
    {"overlong_leading_word",
     {"alias long abcdefghijabcdefghijabcdefghijabcdefghijk x", "long", "echo fine"},
     "",
     "Invalid command\r\nfine\r\n",
     1},
};

TEST_F(AliasTest, Cases) {
    for (const auto& c : alias_cases) {
        SCOPED_TRACE(c.name);
        // Without this, aliases and the on/off switch would carry over: off_ignores_more_words
        // ends with expansion switched off, and a name reused by a later entry would show its old
        // text instead of being defined.
        reset_all_state();
        fake.screen.reset();
        // The answers are queued before the lines run, because the yn questions are asked while
        // run_lines is still working.
        type_answers(c.keys);
        expect_ran(run_lines(c.lines), c.result, c.screen);
    }
}

TEST_F(AliasTest, ListsInDefinitionOrder) {
    // The names are out of alphabetical order, so a sorted listing would fail here.
    run_lines({"alias zz echo 1", "alias aa echo 2", "alias mm echo 3"});
    EXPECT_EQ(run("alias"), 1);
    EXPECT_EQ(out(), "zz => echo 1\r\naa => echo 2\r\nmm => echo 3\r\n");
}

TEST_F(AliasTest, SetAliasBlockReportsWhetherExpansionRuns) {
    EXPECT_EQ(aliases_expand(), 1);
    // The setter takes the opposite sense of the getter: true here makes aliases_expand give 0.
    // The getter is read twice to show that asking does not flip the switch.
    set_aliases_off(true);
    EXPECT_EQ(aliases_expand(), 0);
    EXPECT_EQ(aliases_expand(), 0);
    set_aliases_off(false);
    EXPECT_EQ(aliases_expand(), 1);
}

TEST_F(AliasTest, FullStoreRefusesWithoutHarm) {
    for (int i = 0; i < ALIAS_SLOTS; ++i) {
        // The first refusal ends the test, since the checks below need a store that is exactly
        // full.
        ASSERT_EQ(run("alias a" + std::to_string(i) + " echo " + std::to_string(i)), 1);
    }
    fake.screen.reset();
    EXPECT_EQ(run("alias extra echo x"), 0);
    EXPECT_EQ(out(), "alias table full\r\n");
    fake.screen.reset();
    // The refused name must stay unknown while the first and last entries still run. The literal
    // a49 is the last name only while ALIAS_SLOTS is 50, so a change of that constant needs this
    // line and the listing check below changed too.
    run("extra; a0; a49");
    EXPECT_EQ(fake.screen.all, "Invalid command\r\n0\r\n49\r\n");
    // A removal makes room again, at the end of the list.
    run("unalias a0; alias extra echo x; extra");
    // The screen still holds the output of the lines before, so this searches for the text instead
    // of comparing the whole.
    EXPECT_NE(out().find("x\r\n"), std::string::npos);
    fake.screen.reset();
    run("alias");
    // Position 0 means that a1 now heads the list: removing a0 closed the gap instead of leaving a
    // slot for extra to fill.
    EXPECT_EQ(out().find("a1 => echo 1\r\n"), 0u);
    EXPECT_NE(out().find("a49 => echo 49\r\nextra => echo x\r\n"), std::string::npos);
}

// Texts that lead back to themselves end at the depth bound with one message
// and leave the shell usable.
struct CycleCase {
    const char* name;
    std::vector<std::string> lines;
    // Matched as a part of standard error, so an entry may leave out the alias name, as doubling
    // does.
    const char* message;
};

// The message names the alias that would have been one level too deep. With a and b naming each
// other, a expands at the odd levels and b at the even ones, so level 32 is b and the refused
// level 33 is a. The entries for e and s show that the self-reference guard covers only a name
// that opens the text directly: after a semicolon or a leading blank it expands again.
const CycleCase cycle_cases[] = {
    {"two_aliases", {"alias a b", "alias b a", "a"}, "Alias a: nested deeper than 32 aliases\r\n"},
    {"name_after_first_statement",
     {"alias e 'echo x; e'", "e"},
     "Alias e: nested deeper than 32 aliases\r\n"},
    {"blank_before_own_name", {"alias s ' s'", "s"}, "Alias s: nested deeper than 32 aliases\r\n"},
    // Each text expands the other twice: without the bound the calls would double per level.
    {"doubling", {"alias x 'y; y'", "alias y 'x; x'", "x"}, "nested deeper than 32 aliases\r\n"},
};

TEST_F(AliasTest, CyclesEndAtTheDepthBound) {
    for (const auto& c : cycle_cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        fake.screen.reset();
        EXPECT_EQ(run_lines(c.lines), 0);
        EXPECT_NE(err().find(c.message), std::string::npos) << err().substr(0, 200);
        // One message means that the failure also stops the statements still waiting at the outer
        // levels. In doubling, each level has a second call left that would otherwise run into the
        // bound and report again.
        EXPECT_EQ(count("nested deeper"), 1u);
        fake.screen.reset();
        // A new alias must expand after the failure, which would not work if the depth reached
        // were still counted.
        EXPECT_EQ(run_lines({"alias ok echo fine", "ok"}), 1);
        EXPECT_EQ(fake.screen.all, "fine\r\n");
    }
}

TEST_F(AliasTest, DeepButFiniteChainRuns) {
    // 32 aliases, each naming the next: the deepest still expands.
    for (int i = 0; i < ALIAS_DEPTH_MAX - 1; ++i)
        run("alias c" + std::to_string(i) + " c" + std::to_string(i + 1));
    // The loop defines c0 to c30, and this adds c31, the 32nd level, whose text starts a command
    // instead of another alias.
    run("alias c" + std::to_string(ALIAS_DEPTH_MAX - 1) + " echo bottom");
    fake.screen.reset();
    EXPECT_EQ(run("c0"), 1);
    EXPECT_EQ(fake.screen.all, "bottom\r\n");
}

TEST_F(AliasTest, ExpandedTextBoundedAt255) {
    run("alias L echo $1");
    // With the limit at 255 this is 250 letters, as "echo " takes 5.
    const std::string fits(ALIAS_TEXT_MAX - 5, 'f');  // "echo " and the word: 255 characters
    fake.screen.reset();
    EXPECT_EQ(run("L " + fits), 1);
    EXPECT_EQ(out(), fits + "\r\n");

    fake.screen.reset();
    // One letter more makes 256 characters. The line is refused with 0 and nothing is echoed, so
    // the text is not cut to fit.
    EXPECT_EQ(run("L " + fits + "g"), 0);
    EXPECT_EQ(fake.screen.all, "Alias L: text longer than 255 characters with its arguments\r\n");

    // The definition is short and so is the word, but ten placeholders of 60 letters and "echo "
    // make 605 characters: the limit applies to the text after the arguments are put in.
    run("alias many echo $1$1$1$1$1$1$1$1$1$1");
    fake.screen.reset();
    EXPECT_EQ(run("many " + std::string(60, 'm')), 0);
    EXPECT_EQ(fake.screen.all,
              "Alias many: text longer than 255 characters with its arguments\r\n");
}

// A caller's alias must not change what the host's own commands do.
class CallerAliasTest : public ZekTest {};

TEST_F(CallerAliasTest, CallersDefinitionDoesNotExpandForTheHost) {
    // From here the lines run as the caller's, until the flag goes back to 0.
    set_remote_user(1);
    run("alias rem echo from the caller");
    run("rem x");
    EXPECT_NE(out().find("from the caller"), std::string::npos);  // for the caller it expands
    set_remote_user(0);
    fake.screen.reset();
    // The result 1 and the empty output together show that the command itself ran, not the
    // caller's echo.
    EXPECT_EQ(run("rem x"), 1);  // the host's rem is rem
    EXPECT_EQ(out(), "");
    run("alias");
    EXPECT_EQ(out(), "rem => echo from the caller\r\n");  // still listed
    run("alias ll echo host");
    set_remote_user(1);
    fake.screen.reset();
    run("ll");
    // The host's definitions are not the caller's: its name answers as a missing one.
    EXPECT_EQ(out().find("host"), std::string::npos) << out();
    // The host already has an ll, yet this defines a second one instead of showing the first: a
    // name is taken only for the side that defined it.
    run("alias ll echo mine-ll");
    fake.screen.reset();
    run("ll");
    EXPECT_EQ(out(), "mine-ll\r\n");
    set_remote_user(0);
    fake.screen.reset();
    run("ll");
    EXPECT_EQ(out(), "host\r\n");  // the host's own is as it was
}

}  // namespace
}  // namespace zek
