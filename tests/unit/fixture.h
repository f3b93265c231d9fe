// A test fixture with every fake installed and the program at its start state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "shell/commands.h"
#include "shell/dispatch.h"
#include "shell/interpreter.h"

namespace zek {

// The text as the screen shows it: every LF written as CR LF.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// help's listing of these names ("name,  " each), wrapped to the width.
inline std::string help_listing(const std::string& names, int width = 80) {
    std::string shown = "Commands:\r\n", line;
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find(",  ", at) + 3;
        std::string item = names.substr(at, end - at);
        if (!line.empty() && line.size() + item.size() > static_cast<std::size_t>(width)) {
            shown += line + "\r\n";
            line.clear();
        }
        line += item;
        at = end;
    }
    return shown + line + "\r\n";
}

class ZekTest : public ::testing::Test {
  protected:
    FakePlatform fake;
    // Runs one line as the prompt would (with `table`'s commands); returns
    // exec_line's result.
    int run(const std::string& line, const CommandEntry* table = command_table) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        return exec_line(buf, table);
    }
    // The local user gives remote with a caller on the line (carrier on);
    // the screen and what the line sent start empty after it.
    void serve() {
        fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
        ASSERT_EQ(run("remote"), 1);
        fake.screen.reset();
        fake.line.sent.clear();
    }
    // Runs one statement through the dispatcher; returns the handler's result.
    int run_and_result(char* statement, char* command_word) {
        return run_command(statement, command_word, command_table);
    }
    // Types each of `keys` a second after the one before: answers for yn,
    // which asks first and then waits.
    void type_answers(const char* keys) {
        for (int i = 0; keys[i]; ++i)
            fake.keyboard.type_key(keys[i], fake.clock.now() + (i + 1) * 1000000);
    }
    // Checks a run of lines: its result, the whole screen (standard output
    // and standard error in order), and every block closed at the end.
    void expect_ran(int result, int expected, const std::string& screen) {
        EXPECT_EQ(result, expected);
        EXPECT_EQ(fake.screen.all, screen);
        EXPECT_EQ(flow_depth(), 0);
        EXPECT_EQ(skip_level(), 0);
    }
    // Runs `ending`; the status it ended the program with, or -1 when the
    // program went on.
    template <class F>
    int exit_status_of(F ending) {
        try {
            ending();
        } catch (const FakeExit& e) {
            return e.code;
        }
        return -1;
    }
    // Counts the occurrences of `text` on the screen.
    std::size_t count(const std::string& text) {
        std::size_t n = 0;
        for (auto at = fake.screen.all.find(text); at != std::string::npos;
             at = fake.screen.all.find(text, at + 1))
            ++n;
        return n;
    }
    const std::string& out() { return fake.screen.out; }
    const std::string& err() { return fake.screen.err; }
};

}  // namespace zek
