// What a caller may run: the permission rule over the whole command table for
// each option set, and the refusals whatever form the statement takes. Every
// command name of the table, typed by a caller under each option set, in every
// form a statement can take, is refused exactly when the rule refuses it, and
// then nothing of it runs; the forms that hide the command word run nothing.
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
enum class Naming {
    names,        // it is the command word: found, and refused or run
    hides,        // it is not the command word: nothing is found or refused
    may_be_lost,  // past the line's 255 characters: refused, or lost unread
};

// The forms of a statement that names `n`.
struct Form {
    const char* name;
    std::string (*line)(const std::string& n);
    Naming naming;
};
const Form FORMS[] = {
    {"plain", [](const std::string& n) { return n + "\r"; }, Naming::names},
    {"upper_case", [](const std::string& n) { return upper(n) + "\r"; }, Naming::names},
    {"after_a_statement", [](const std::string& n) { return "rem a;" + n + "\r"; }, Naming::names},
    {"if", [](const std::string& n) { return "if " + n + "; rem; fi\r"; }, Naming::names},
    {"negated_if", [](const std::string& n) { return "if !" + n + "; rem; fi\r"; }, Naming::names},
    {"while", [](const std::string& n) { return "while " + n + "; break; end\r"; }, Naming::names},
    {"else", [](const std::string& n) { return "if !rem; rem; else " + n + "; fi\r"; },
     Naming::names},
    {"alias", [](const std::string& n) { return "alias zz " + n + ";zz\r"; }, Naming::names},
    {"alias_with_arguments",
     [](const std::string& n) { return "alias zz rem $1;zz a;" + n + "\r"; }, Naming::names},
    // Past the 255 characters a line holds: the rest is the next line, but
    // the caller's keys that come while the program prints are taken by its
    // pause check.
    {"past_the_line",
     [](const std::string& n) { return "rem " + std::string(251, 'x') + ";" + n + "\r"; },
     Naming::may_be_lost},
    {"single_quotes", [](const std::string& n) { return "'" + n + "'\r"; }, Naming::hides},
    {"double_quotes", [](const std::string& n) { return "\"" + n + "\"\r"; }, Naming::hides},
    {"word_too_long", [](const std::string& n) { return n + std::string(40, 'x') + "\r"; },
     Naming::hides},
};

class HostPermissionTest : public ZekTest {
  protected:
    // Serves a caller afresh, the program started with the option set `o`.
    void serve_under(const OptionSet& o) {
        reset_all_state();
        options().opt_p = o.opt_p != 0;
        options().opt_r = o.opt_r != 0;
        serve();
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

const char* const EVERYTHING =
    "dir,  type,  del,  era,  erase,  df,  ls,  mdm,  remote,  baud,  set,  help,  script,  "
    "listen,  sleep,  rem,  echo,  msg,  yn,  test,  term,  rxwait,  brk,  cap,  log,  r,  rb,  "
    "rn,  ra,  s,  sb,  sn,  sa,  sz,  rz,  bye,  exit,  quit,  logout,  alias,  unalias,  cls,  "
    "cd,  dos,  ";

struct ListCase {
    const char* name;
    int remote;
    int opt_p;
    int opt_r;
    std::string listed;
};

TEST_F(HostPermissionTest, HelpListsWhatEachUserMayRun) {
    const std::string caller_plain =
        "dir,  type,  df,  ls,  help,  rem,  echo,  msg,  r,  rb,  rn,  ra,  s,  sb,  sn,  sa,  "
        "sz,  rz,  bye,  exit,  quit,  logout,  "
        "alias,  unalias,  cd,  ";
    std::string local = EVERYTHING;
    local.erase(local.find("msg,  "), 6);
    local.erase(local.find("logout,  "), 9);
    const ListCase cases[] = {
        {"local", 0, 0, 0, local},         {"local_p_r", 0, 1, 1, local},
        {"caller", 1, 0, 0, caller_plain}, {"caller_r", 1, 0, 1, caller_plain},
        {"caller_p", 1, 1, 0, EVERYTHING}, {"caller_pr", 1, 1, 1, EVERYTHING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        options().opt_p = c.opt_p != 0;
        options().opt_r = c.opt_r != 0;
        fake.screen.reset();
        if (c.remote) serve();
        EXPECT_EQ(run("help"), 1);
        EXPECT_EQ(out(), help_listing(c.listed));  // the names the user may run
        // The caller reads the same listing.
        if (c.remote) {
            EXPECT_EQ(fake.line.sent, out());
        }
    }
}

struct RefusalCase {
    const char* name;
    const char* setup;    // run by the local user first ("" for none)
    std::string line;     // what the caller types, Enter included
    const char* refused;  // the command named by the refusal, or "" for none
};

// Each line would hang up the line, wait for the host or change the
// program's settings if a refused command ran; none of them may.
TEST_F(HostPermissionTest, RefusedWhateverTheForm) {
    const RefusalCase cases[] = {
        {"plain", "", "mdm off\r", "mdm"},
        {"any_case", "", "MDM off\r", "mdm"},
        {"after_statement", "", "rem a;mdm off\r", "mdm"},
        {"inside_if", "", "if rem; mdm off; fi\r", "mdm"},
        {"loop_condition", "", "while yn; rem; end\r", "yn"},
        {"negated", "", "if !yn x; rem; fi\r", "yn"},
        {"caller_alias", "", "alias q mdm off;q\r", "mdm"},
        {"host_alias_named_like_refused", "alias mdm rem", "mdm\r", "mdm"},
        {"host_alias_not_the_callers", "alias leave mdm off", "leave\r", ""},
        {"script", "", "script x\r", "script"},
        {"remote_again", "", "remote\r", "remote"},
        {"settings", "", "set pace 9\r", "set"},
        {"single_quoted", "", "'mdm'\r", ""},
        {"double_quoted", "", "\"mdm\"\r", ""},
        {"word_too_long", "", "mdm" + std::string(40, 'x') + "\r", ""},
        {"cut_at_255", "", std::string(253, ' ') + "mdmx\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        if (*c.setup) {
            ASSERT_EQ(run(c.setup), 1);
        }
        serve();
        fake.line.receive(c.line);
        try {
            shell_turn();
            // A line cut at 255 characters leaves its tail for the next turn.
            if (fake.line.has_byte_now()) shell_turn();
        } catch (const FakeExit&) {
            ADD_FAILURE() << "the program ended";
        } catch (const FakeStuck&) {
            ADD_FAILURE() << "a refused command waited for the host";
        }
        std::string refusal = std::string(c.refused) + " not allowed from remote user.\a\r\n";
        if (*c.refused) {
            EXPECT_NE(err().find(refusal), std::string::npos) << err();
        } else {
            EXPECT_EQ(err().find("not allowed"), std::string::npos) << err();
        }
        EXPECT_EQ(remote_user(), 1);
        EXPECT_EQ(settings().pace, 0);
    }
}

// A refused command runs nothing: the program neither ends, nor waits for the
// host, nor changes its settings or leaves host mode.
TEST_F(HostPermissionTest, RefusedInEveryFormUnderEveryOptionSet) {
    for (const OptionSet& o : OPTION_SETS) {
        for (const CommandEntry* e = command_table; e->name; ++e) {
            if (e->flags & CMD_DEFAULT) continue;
            if (caller_may_run(e->flags, o)) continue;
            for (const Form& f : FORMS) {
                SCOPED_TRACE(std::string(o.name) + " " + e->name + " " + f.name);
                serve_under(o);
                if (HasFatalFailure()) return;
                EXPECT_TRUE(caller_types(f.line(e->name))) << "a refused command ran";
                std::string refusal = std::string(e->name) + " not allowed from remote user.\a";
                bool refused = err().find(refusal) != std::string::npos;
                if (f.naming != Naming::may_be_lost) {
                    EXPECT_EQ(refused, f.naming == Naming::names) << err();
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
TEST_F(HostPermissionTest, AllowedReachTheirHandlers) {
    build_noting_table();
    for (const OptionSet& o : OPTION_SETS) {
        for (const CommandEntry* e = command_table; e->name; ++e) {
            if (e->flags & CMD_DEFAULT) continue;
            if (!caller_may_run(e->flags, o)) continue;
            for (const Form& f : FORMS) {
                std::string line = f.line(e->name);
                if (f.naming != Naming::names || line.find("alias") == 0) continue;
                SCOPED_TRACE(std::string(o.name) + " " + e->name + " " + f.name);
                serve_under(o);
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
