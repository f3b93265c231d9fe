// Every command name of the table, typed by a caller under each option set,
// in every form a statement can take: refused exactly when the permission rule
// refuses it, and then nothing of it runs; the forms that hide the command
// word run nothing at all.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "fixture.h"
#include "host/host_mode.h"
#include "shell/commands.h"
#include "shell/interpreter.h"
#include "shell/options.h"
#include "shell/startup.h"

namespace zek {
namespace {

struct OptionSet {
    const char* name;
    int opt_p;
    int opt_r;
};
constexpr OptionSet OPTION_SETS[] = {{"none", 0, 0}, {"r", 0, 1}, {"p", 1, 0}, {"p_r", 1, 1}};

// Whether a caller may run a command with these permission flags, stated for
// each option set in the order of OPTION_SETS: none, r, p, p_r.
struct Expected {
    std::uint16_t flags;
    bool may[4];
};
constexpr Expected EXPECTED[] = {
    {0, {true, true, true, true}},
    {CMD_REMOTE_ONLY, {true, true, true, true}},
    {CMD_LOCAL_ONLY, {false, false, true, true}},
    {CMD_LOCAL_ONLY | CMD_P_ALLOWS, {false, false, true, true}},
    {CMD_LOCAL_ONLY | CMD_R_REFUSES, {false, false, true, true}},
    {CMD_P_ALLOWS, {true, true, true, true}},
    {CMD_R_REFUSES, {true, false, true, false}},
    {CMD_P_ALLOWS | CMD_R_REFUSES, {true, false, true, true}},
};

bool caller_may_run(std::uint16_t flags, const OptionSet& o) {
    for (const Expected& e : EXPECTED) {
        if (e.flags == flags) return e.may[&o - OPTION_SETS];
    }
    ADD_FAILURE() << "no expected answer stated for the flags " << flags;
    return false;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What a form does with the name it holds.
enum Naming {
    NAMES,        // it is the command word: found, and refused or run
    HIDES,        // it is not the command word: nothing is found or refused
    MAY_BE_LOST,  // past the line's 255 characters: refused, or lost unread
};

// The forms of a statement that names `n`.
struct Form {
    const char* name;
    std::string (*line)(const std::string& n);
    Naming naming;
};
const Form FORMS[] = {
    {"plain", [](const std::string& n) { return n + "\r"; }, NAMES},
    {"upper_case", [](const std::string& n) { return upper(n) + "\r"; }, NAMES},
    {"after_a_statement", [](const std::string& n) { return "rem a;" + n + "\r"; }, NAMES},
    {"if", [](const std::string& n) { return "if " + n + "; rem; fi\r"; }, NAMES},
    {"negated_if", [](const std::string& n) { return "if !" + n + "; rem; fi\r"; }, NAMES},
    {"while", [](const std::string& n) { return "while " + n + "; break; end\r"; }, NAMES},
    {"else", [](const std::string& n) { return "if !rem; rem; else " + n + "; fi\r"; }, NAMES},
    {"alias", [](const std::string& n) { return "alias zz " + n + ";zz\r"; }, NAMES},
    {"alias_with_arguments",
     [](const std::string& n) { return "alias zz rem $1;zz a;" + n + "\r"; }, NAMES},
    // Past the 255 characters a line holds: the rest is the next line, but
    // the caller's keys that come while the program prints are taken by its
    // pause check.
    {"past_the_line",
     [](const std::string& n) { return "rem " + std::string(251, 'x') + ";" + n + "\r"; },
     MAY_BE_LOST},
    {"single_quotes", [](const std::string& n) { return "'" + n + "'\r"; }, HIDES},
    {"double_quotes", [](const std::string& n) { return "\"" + n + "\"\r"; }, HIDES},
    {"word_too_long", [](const std::string& n) { return n + std::string(40, 'x') + "\r"; }, HIDES},
};

class HardeningPermissionTest : public ZekTest {
  protected:
    void serve(const OptionSet& o) {
        reset_all_state();
        options().opt_p = o.opt_p != 0;
        options().opt_r = o.opt_r != 0;
        fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
        ASSERT_EQ(run("remote"), 1);
        fake.screen.reset();
    }
    // The caller types `line`; every turn it needs runs. False when the
    // program ended or waited for what cannot come.
    bool caller_types(const std::string& line) {
        fake.line.receive(line);
        try {
            do shell_turn();
            while (fake.line.has_byte_now());
        } catch (const FakeExit&) {
            return false;
        } catch (const FakeStuck&) {
            return false;
        }
        return true;
    }
};

// A refused command runs nothing: the program neither ends, nor waits for the
// host, nor changes its settings or leaves host mode.
TEST_F(HardeningPermissionTest, RefusedInEveryFormUnderEveryOptionSet) {
    for (const OptionSet& o : OPTION_SETS) {
        for (const CommandEntry* e = command_table; e->name; ++e) {
            if (e->flags & CMD_DEFAULT) continue;
            if (caller_may_run(e->flags, o)) continue;
            for (const Form& f : FORMS) {
                SCOPED_TRACE(std::string(o.name) + " " + e->name + " " + f.name);
                serve(o);
                if (HasFatalFailure()) return;
                EXPECT_TRUE(caller_types(f.line(e->name))) << "a refused command ran";
                std::string refusal = std::string(e->name) + " not allowed from remote user.\a";
                bool refused = err().find(refusal) != std::string::npos;
                if (f.naming != MAY_BE_LOST) {
                    EXPECT_EQ(refused, f.naming == NAMES) << err();
                }
                EXPECT_EQ(remote_user(), 1);
                EXPECT_EQ(settings().pace, 0);
            }
        }
    }
}

// The command table with every handler replaced by one that notes the call,
// so that what is allowed can be dispatched without running it.
struct NotingTable {
    CommandEntry entries[64];
    std::string called;  // the command words of the calls, each followed by a blank
};
NotingTable noting;

int note_call(int, char** argv) {
    noting.called += std::string(argv[0]) + " ";
    return 1;
}

void build_noting_table() {
    int n = 0;
    for (; command_table[n].name; ++n) {
        noting.entries[n] = command_table[n];
        noting.entries[n].handler = note_call;
    }
    noting.entries[n] = {nullptr, nullptr, 0};
}

// What the rule allows reaches its handler in every form that names it
// directly (the forms through aliases and later lines use the real table).
TEST_F(HardeningPermissionTest, AllowedReachTheirHandlers) {
    build_noting_table();
    for (const OptionSet& o : OPTION_SETS) {
        for (const CommandEntry* e = command_table; e->name; ++e) {
            if (e->flags & CMD_DEFAULT) continue;
            if (!caller_may_run(e->flags, o)) continue;
            for (const Form& f : FORMS) {
                std::string line = f.line(e->name);
                if (f.naming != NAMES || line.find("alias") == 0) continue;
                SCOPED_TRACE(std::string(o.name) + " " + e->name + " " + f.name);
                serve(o);
                if (HasFatalFailure()) return;
                noting.called.clear();
                line.pop_back();  // the Enter
                char buffer[512];
                std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
                exec_line(buffer, noting.entries);
                EXPECT_EQ(err().find("not allowed from remote user"), std::string::npos) << err();
                std::string word = upper(e->name) + " ";
                EXPECT_NE(upper(noting.called).find(word), std::string::npos) << noting.called;
            }
        }
    }
}

}  // namespace
}  // namespace zek
