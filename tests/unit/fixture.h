// A test fixture with every fake installed and the program at its start state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "shell/commands.h"
#include "shell/dispatch.h"
#include "shell/interpreter.h"

namespace zek {

class ZekTest : public ::testing::Test {
  protected:
    FakePlatform fake;
    // Runs one line as the prompt would; returns exec_line's result.
    int run(const std::string& line) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        return exec_line(buf, command_table);
    }
    // Runs one statement through the dispatcher; returns the handler's result.
    int run_and_result(char* statement, char* command_word) {
        return run_command(statement, command_word, command_table);
    }
    const std::string& out() { return fake.screen.out; }
    const std::string& err() { return fake.screen.err; }
};

}  // namespace zek
