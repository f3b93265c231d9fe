// What a caller may run: the permission rule over the whole command table for
// each option set, and the refusals whatever form the statement takes.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "fixture.h"
#include "host/host_mode.h"
#include "shell/options.h"
#include "shell/startup.h"

namespace zek {
namespace {

class HostPermissionTest : public ZekTest {
  protected:
    void serve() {
        fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
        ASSERT_EQ(run("remote"), 1);
        fake.screen.reset();
        fake.line.sent.clear();
    }
};

// help's listing: the names the user may run, in table order.
std::string listing(const char* names) {
    return help_listing(names);
}

const char* const EVERYTHING =
    "dir,  type,  del,  era,  erase,  df,  ls,  mdm,  remote,  baud,  set,  help,  script,  "
    "listen,  sleep,  rem,  echo,  msg,  yn,  test,  term,  rxwait,  brk,  cap,  r,  rb,  rn,  "
    "ra,  s,  sb,  sn,  sa,  sz,  rz,  bye,  exit,  quit,  alias,  unalias,  cls,  cd,  dos,  ";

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
        "sz,  rz,  "
        "alias,  unalias,  cd,  ";
    std::string local = EVERYTHING;
    local.erase(local.find("msg,  "), 6);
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
        EXPECT_EQ(out(), listing(c.listed.c_str()));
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

// Each line would end the program, wait for the host or change the program's
// settings if a refused command ran; none of them may.
TEST_F(HostPermissionTest, RefusedWhateverTheForm) {
    const RefusalCase cases[] = {
        {"plain", "", "quit\r", "quit"},
        {"any_case", "", "BYE\r", "bye"},
        {"after_statement", "", "rem a;quit\r", "quit"},
        {"inside_if", "", "if rem; bye; fi\r", "bye"},
        {"loop_condition", "", "while yn; rem; end\r", "yn"},
        {"negated", "", "if !yn x; rem; fi\r", "yn"},
        {"caller_alias", "", "alias q quit;q\r", "quit"},
        {"host_alias_named_like_refused", "alias bye rem", "bye\r", "bye"},
        {"host_alias_holding_refused", "alias leave quit", "leave\r", "quit"},
        {"script", "", "script x\r", "script"},
        {"remote_again", "", "remote\r", "remote"},
        {"settings", "", "set pace 9\r", "set"},
        {"single_quoted", "", "'quit'\r", ""},
        {"double_quoted", "", "\"bye\"\r", ""},
        {"word_too_long", "", "quit" + std::string(40, 'x') + "\r", ""},
        {"cut_at_255", "", std::string(253, ' ') + "quit\r", ""},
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

}  // namespace
}  // namespace zek
