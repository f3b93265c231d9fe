// The statement interpreter: quotes, flow keywords, block counters and results.
#include "shell/interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace zek {
namespace {

class InterpreterTest : public ZekTest {};

struct LineCase {
    const char* name;
    const char* line;
    const char* keys;    // answers for yn, typed before the line runs
    const char* screen;  // standard output and standard error, in order
    int result;
};

const LineCase line_cases[] = {
    {"two_statements", "echo a;echo b", "", "a\r\nb\r\n", 1},
    {"single_quotes_protect", "echo 'a;b'", "", "a;b\r\n", 1},
    {"double_quotes_protect", "echo \"a;b\"", "", "a;b\r\n", 1},
    {"backslash_quote", "echo it\\'s;echo x", "", "it's\r\nx\r\n", 1},
    {"backslash_does_not_protect_semicolon", "echo a\\;echo b", "", "a\r\nb\r\n", 1},
    {"empty_line", "", "", "", 1},
    {"blanks", "   \t ", "", "", 1},
    {"only_separators", ";;", "", "", 1},
    {"unknown_command", "foo", "", "Invalid command\r\n", 0},
    {"fi_alone", "fi", "", "No matching if\r\n", 1},
    {"end_alone", "end", "", "No matching while\r\n", 1},
    {"break_alone", "break", "", "No matching while\r\n", 1},
    {"else_alone_runs", "else echo x", "", "No matching if\r\nx\r\n", 1},
    {"keyword_any_case", "IF yn ?; echo in; Fi", "n", "? (y/n) n\r\n", 0},
    {"ifx_is_no_keyword", "ifx", "", "Invalid command\r\n", 0},
    {"negated_if", "if !yn Quit?; echo staying; else echo quitting; fi", "n",
     "Quit? (y/n) n\r\nstaying\r\n", 1},
    {"negated_if_yes", "if !yn Quit?; echo staying; else echo quitting; fi", "y",
     "Quit? (y/n) y\r\nquitting\r\n", 1},
    {"bang_as_separator", "if! yn Go?; echo in; fi", "", "Invalid command\r\n", 0},
    {"bang_then_blank", "if ! yn Go?; echo in; fi", "", "Invalid command\r\nin\r\n", 1},
    {"two_blanks", "if  yn Go?; echo in; fi", "", "Invalid command\r\n", 0},
    {"while_repeats", "while yn Again?; echo again; end; echo done", "yn",
     "Again? (y/n) y\r\nagain\r\nAgain? (y/n) n\r\ndone\r\n", 1},
    {"last_statement_result", "echo x; yn Stop?", "y", "x\r\nStop? (y/n) y\r\n", 1},
    {"break_in_skipped_if", "if yn a; break; fi", "n", "a (y/n) n\r\nNo matching while\r\n", 0},
    {"nested_while_outer_stops", "while yn a; while yn b; end; end; echo out", "yyn",
     "a (y/n) y\r\nb (y/n) y\r\nb (y/n) n\r\nout\r\n", 1},
    {"overlong_word", "abcdefghijabcdefghijabcdefghijabcdefghijk x", "", "Invalid command\r\n", 0},
};

TEST_F(InterpreterTest, Lines) {
    for (const auto& c : line_cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        fake.screen.reset();
        type_answers(c.keys);
        expect_ran(run(c.line), c.result, c.screen);
    }
}

// yn's question is written with a key check, which would take a key typed
// ahead: the answers come a moment after the question.
TEST_F(InterpreterTest, WorkedExampleIfNegated) {
    fake.keyboard.type("n", 1);
    run("if !yn Quit?; echo staying; else quit; fi");
    EXPECT_EQ(out(), "Quit? (y/n) n\r\nstaying\r\n");
    fake.keyboard.type("y", fake.clock.now() + 1);
    EXPECT_THROW(run("if !yn Quit?; echo staying; else quit; fi"), FakeExit);
}

TEST_F(InterpreterTest, BlocksSpanLines) {
    fake.keyboard.type("n", 1);
    run("if yn Go?");
    EXPECT_EQ(flow_depth(), 1);
    EXPECT_EQ(skip_level(), 1);
    run("echo skipped");
    run("else echo taken");
    run("fi");
    EXPECT_EQ(out(), "Go? (y/n) n\r\ntaken\r\n");
    EXPECT_EQ(flow_depth(), 0);
}

TEST_F(InterpreterTest, WhileOverLinesRunsOnce) {
    fake.keyboard.type("y", 1);
    run("while yn More?");
    run("echo body");
    run("end");
    EXPECT_EQ(out(), "More? (y/n) y\r\nbody\r\n");
    EXPECT_EQ(flow_depth(), 0);
}

TEST_F(InterpreterTest, KeyBreaksRunningLoop) {
    // yn answers y; the next key, typed during the body, breaks the loop.
    fake.keyboard.type("y", 1);
    fake.keyboard.type("x", 2);
    fake.keyboard.type("y", 10000000);  // long after the loop
    int result = run("while yn More?; sleep 1; echo again; end; echo done");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out(), "More? (y/n) y\r\ndone\r\n");
    EXPECT_EQ(fake.keyboard.pending(), 1u);  // the breaking key is used up, y still waits
}

TEST_F(InterpreterTest, NewlineEndsText) {
    char text[] = "echo a\necho b";
    exec_line(text, command_table);
    EXPECT_EQ(out(), "a\r\n");
    EXPECT_STREQ(text, "echo a");
}

TEST_F(InterpreterTest, ThirtyWordsAtMost) {
    std::string line = "echo";
    for (int i = 1; i <= 31; ++i) line += " w" + std::to_string(i);
    run(line);
    EXPECT_NE(out().find("w29"), std::string::npos);
    EXPECT_EQ(out().find("w30"), std::string::npos);
}

// Keys that once failed to end a loop, found by fuzzing the interpreter.

// A keyboard on which one key is typed just before read number `key_at`
// (counting from 1). A loop that runs far longer than the line can need is
// stopped, so a fault shows as a failure rather than a hang.
class CountingKeyboard : public Keyboard {
  public:
    explicit CountingKeyboard(int key_at) : key_at_(key_at) {}
    int read_key() override {
        if (++reads > 200) throw FakeStuck{};
        return reads == key_at_ ? 'x' : KEY_NONE;
    }
    int reads = 0;

  private:
    int key_at_;
};

struct LoopCase {
    const char* name;
    const char* line;
    bool balanced;  // every block closes, so the words after the loop run
};

const LoopCase loop_cases[] = {
    // Polls: rem (1), rem (2), end (3), the while after looping back (4)...
    // A key there once got lost (the end had already closed the block), and
    // the loop went on. The body prints nothing: a key that comes while output
    // runs is the output's pending key, not the loop's.
    {"key_at_the_while", "while rem; rem; rem; end; echo done", true},
    // Each pass leaves an if open and skipped, so the whole body is skipped
    // from the second pass on and every end goes back. A key once did nothing
    // while skipping, and nothing could stop the loop.
    {"body_skipped_for_ever", "while rem; if xyz; if rem; end; echo done", false},
};

// A key typed while a loop runs ends it, wherever in the iteration it comes.
TEST_F(InterpreterTest, KeyEndsLoopAtEveryPoll) {
    for (const auto& c : loop_cases) {
        for (int key_at = 1; key_at <= 8; ++key_at) {
            SCOPED_TRACE(std::string(c.name) + " key at read " + std::to_string(key_at));
            reset_all_state();
            fake.screen.reset();
            CountingKeyboard keys(key_at);
            install_keyboard(&keys);
            EXPECT_NO_THROW(run(c.line));
            install_keyboard(&fake.keyboard);
            if (c.balanced) {
                EXPECT_NE(out().find("done"), std::string::npos);
                EXPECT_EQ(flow_depth(), 0);
                EXPECT_EQ(skip_level(), 0);
            }
        }
    }
}

}  // namespace
}  // namespace zek
