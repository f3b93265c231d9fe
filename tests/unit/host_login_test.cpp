// Logins for host mode in virtual time: the callers file and its refusals,
// the questions over the line, the waits after failures, the caller's rights
// and drive, what reaches the screen, the line and the log, the network rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/durations.h"
#include "console/output.h"
#include "core/settings.h"
#include "files_tree.h"
#include "host/callers_file.h"
#include "host/host_mode.h"
#include "host/login.h"
#include "host/login_dialog.h"
#include "platform/auth_log.h"
#include "platform/password.h"
#include "shell/aliases.h"
#include "shell/startup.h"
#include "test_environment.h"

namespace zek {
namespace {

// Plays whole calls to host mode against a fake line, screen, keyboard and clock. A test writes
// the callers file that ZEK_CALLERS names, queues the caller's answers or the host's keys, and
// then runs remote, which returns only once the login is granted, refused or ended; whatever must
// happen during the login is therefore set up before it. Results are read from the bytes sent to
// the caller, the host's screen, the log lines caught in log_ and the state left behind. The last
// tests call the login dialog, the callers file parser and the password functions directly.
const std::string PASSWORD = "s3cret-Pass";

// One hash for all the tests: making one takes a while on purpose.
const std::string& test_hash() {
    // Made at the first call and then kept, so a run of tests that need no hash does not pay for
    // one.
    static const std::string hash = password_hash(PASSWORD);
    return hash;
}

// One call of the log sink; log_ keeps them in the order they came.
struct LogLine {
    bool failed;
    std::string text;
};

class LoginTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        callers_ = host("callers");
        // Only the path is set here. The file itself comes from write_callers, which a test calls
        // before remote.
        setenv("ZEK_CALLERS", callers_.c_str(), 1);
        set_auth_log_sink([this](bool failed, const std::string& text) {
            log_.push_back({failed, text});
        });
        fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
        // This text is expected word for word after "from" in the screen notices and the log
        // lines.
        fake.line.peer = "192.0.2.7:4000";
        settings().pause = 10;
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the path would otherwise reach the
        // tests that run afterwards.
        unsetenv("ZEK_CALLERS");
        FilesTest::TearDown();
    }
    // ann has no rights, pat has -p; both are confined to d.
    void write_callers(unsigned mode = 0600) {
        // The fields are name, hash, rights and root, parted by colons; a dash stands for no
        // rights.
        write("callers", "# callers\nann:" + test_hash() + ":-:" + host("d") +
                             "\npat:" + test_hash() + ":p:" + host("d") + "\n");
        chmod("callers", mode);
    }
    // The caller answers each question as it comes: the lines in turn.
    void caller_answers(std::vector<std::string> lines) {
        // A question is known by its colon and space. seen is the offset in sent just past the
        // last one answered: "Login: " puts it at 7, and with ann echoed, "Password: " puts it at
        // 22. Since it counts from the start of sent, sent must not be cleared while answers are
        // still due. Once the lines run out, further questions stay unanswered.
        fake.line.on_send = [lines, next = std::size_t{0}, seen = std::size_t{0}](
                                FakeLine& l, unsigned char) mutable {
            for (;;) {
                std::size_t at = l.sent.find(": ", seen);
                if (at == std::string::npos || next >= lines.size()) return;
                seen = at + 2;
                l.receive(lines[next++] + "\r");
            }
        };
    }
    // Joins granted and refused logins alike, so one search covers everything logged.
    std::string all_log() const {
        std::string all;
        for (const LogLine& l : log_) all += l.text + "\n";
        return all;
    }
    std::string callers_;
    std::vector<LogLine> log_;
};

TEST_F(LoginTest, RightLoginServesWithTheCallersRights) {
    struct Case {
        const char* name;
        bool erase_allowed;
    };
    for (Case c : {Case{"ann", false}, Case{"pat", true}}) {
        SCOPED_TRACE(c.name);
        write_callers();
        // Written again each round, so that pat's erase has a file to remove whatever the round
        // before left.
        write("d/x.txt", "x");
        caller_answers({c.name, PASSWORD});
        ASSERT_EQ(run("remote"), 1);
        EXPECT_EQ(remote_user(), 1);
        EXPECT_NE(fake.screen.all.find("Caller " + std::string(c.name) +
                                       " logged in from 192.0.2.7:4000"),
                  std::string::npos);
        fake.screen.reset();
        // The bare name is found because the caller starts in their root, d.
        run("erase x.txt");
        // The file is still there exactly when the caller lacked the right; the refusal text below
        // has to agree with it.
        EXPECT_EQ(exists("d/x.txt"), !c.erase_allowed);
        EXPECT_EQ(err().find("erase not allowed from remote user.") == std::string::npos,
                  c.erase_allowed);
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_FALSE(log_[0].failed);
        EXPECT_EQ(log_[0].text, "login of caller " + std::string(c.name) + " from 192.0.2.7:4000");
        // Hands the console back, so that the next round's remote comes from the host; given by a
        // served caller it would ask for no login.
        host_key('R');
        log_.clear();
        // Must follow the release, which itself sends a notice to the line. With old questions
        // left in sent, the next caller_answers would start at offset 0 and answer those.
        fake.line.sent.clear();
    }
}

TEST_F(LoginTest, PasswordNeverEchoedShownOrLogged) {
    write_callers();
    // The first password is the right one with a letter added, so even the refused attempt would
    // show the real one if it leaked.
    caller_answers({"ann", PASSWORD + "x", "ann", PASSWORD});
    ASSERT_EQ(run("remote"), 1);
    EXPECT_NE(fake.line.sent.find("Login: ann\r\nPassword: \r\nLogin incorrect\r\n"),
              std::string::npos);
    for (const std::string* seen : {&fake.line.sent, &fake.screen.all}) {
        EXPECT_EQ(seen->find(PASSWORD), std::string::npos) << *seen;
        // Looks for the beginning alone, which also catches a password that was cut short or
        // partly masked.
        EXPECT_EQ(seen->find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(all_log().find("s3cret"), std::string::npos);
    EXPECT_NE(fake.screen.all.find("Login failed for ann from 192.0.2.7:4000"), std::string::npos);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_TRUE(log_[0].failed);
}

TEST_F(LoginTest, ThreeFailuresWaitLongerEachAndHangUp) {
    write_callers();
    // The fourth pair is a valid login. It must never be asked for, as the third failure ends the
    // call.
    caller_answers({"ann", "a", "nobody", "b", "pat", "c", "ann", PASSWORD});
    std::vector<Micros> failed_at;
    // Takes the place of the fixture's sink to note the virtual time of each failure, and still
    // fills log_ for the check on its text.
    set_auth_log_sink([&](bool failed, const std::string& text) {
        if (failed) failed_at.push_back(fake.clock.now());
        log_.push_back({failed, text});
    });
    Micros start = fake.clock.now();
    EXPECT_EQ(run("remote"), 0);
    EXPECT_EQ(remote_user(), 0);
    EXPECT_EQ(output_mirrored(), 0);
    EXPECT_NE(fake.line.sent.find("Too many failed logins."), std::string::npos);
    EXPECT_EQ(fake.line.events.back(), "DTR off");
    ASSERT_EQ(failed_at.size(), 4u);  // three tries and the hang-up
    // 1, 2 and 4 seconds at pause 1150, here scaled to pause 10.
    Micros unit = scaled_duration(LOGIN_FAILURE_UNIT_US, 1);
    EXPECT_GE(failed_at[1] - failed_at[0], unit);
    EXPECT_GE(failed_at[2] - failed_at[1], 2 * unit);
    EXPECT_GE(failed_at[3] - failed_at[2], 4 * unit);
    // The waits add up to 1 + 2 + 4 = 7 units, so everything else in the login has to fit in less
    // than one.
    EXPECT_LT(failed_at[3] - start, 8 * unit);
    EXPECT_NE(log_[1].text.find("failed login for unknown caller nobody"), std::string::npos);
    EXPECT_EQ(fake.line.sent.find("=>"), std::string::npos);  // never a prompt
}

TEST_F(LoginTest, ConfinedCallerStaysBelowTheirRoot) {
    write_callers();
    write("d/in.txt", "inside\n");
    write("c/host.txt", "hosts own\n");
    write("out/secret.txt", "outside\n");
    // The link lies inside the root but leads out of it, so checking the path's text alone would
    // let it through.
    link(host("out/secret.txt"), "d/planted.txt");
    caller_answers({"pat", PASSWORD});
    ASSERT_EQ(run("remote"), 1);
    // The ways out tried: parent steps from the current directory and from the top, a full host
    // path, the link, and another drive letter.
    for (const std::string& path :
         {std::string("..\\c\\host.txt"), std::string("..\\out\\secret.txt"),
          std::string("\\..\\..\\out\\secret.txt"), host("out/secret.txt"),
          std::string("planted.txt"), std::string("d:in.txt")}) {
        SCOPED_TRACE(path);
        fake.screen.reset();
        run("type " + path);
        EXPECT_EQ(fake.screen.out.find("outside"), std::string::npos);
        EXPECT_EQ(fake.screen.out.find("hosts own"), std::string::npos);
    }
    fake.screen.reset();
    run("type in.txt");
    EXPECT_NE(out().find("inside"), std::string::npos);
    // Released, the host has its own drives back where it was.
    host_key('R');
    fake.screen.reset();
    // A bare name again finds the file in c, the directory the host was in before the call.
    run("type host.txt");
    EXPECT_NE(out().find("hosts own"), std::string::npos);
    run("type d:in.txt");
    EXPECT_NE(out().find("inside"), std::string::npos);
}

TEST_F(LoginTest, LooseOrFaultyCallersFileRefusesHostMode) {
    struct Case {
        const char* name;
        unsigned mode;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"readable by others", 0644, "", "readable or writable by others"},
        {"writable by the group", 0620, "", "readable or writable by others"},
        {"faulty line", 0600, "ann:" + test_hash() + ":x:/tmp\n", "line 1: rights are"},
        {"twice", 0600, "a:h:-:/\na:h:-:/\n", "line 2: the name a is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_callers(c.mode);
        if (!c.text.empty()) write("callers", c.text);
        fake.screen.reset();
        fake.line.sent.clear();
        EXPECT_EQ(run("remote"), 0);
        EXPECT_EQ(remote_user(), 0);
        const std::string& shown = fake.screen.all;
        EXPECT_NE(shown.find("Host mode refused: " + callers_), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        // The caller is sent a general line; the path and the reason are looked for on the host's
        // screen.
        EXPECT_NE(fake.line.sent.find("Host mode is not available"), std::string::npos);
    }
}

TEST_F(LoginTest, NetworkLineWithoutCallersFileNeedsOpenHost) {
    unsetenv("ZEK_CALLERS");
    fake.line.network = true;
    EXPECT_EQ(run("remote"), 0);
    EXPECT_EQ(remote_user(), 0);
    EXPECT_NE(fake.screen.all.find("this line takes calls from the network"), std::string::npos);
    EXPECT_NE(fake.line.sent.find("Host mode is not available"), std::string::npos);
    fake.screen.reset();
    run("set");
    EXPECT_EQ(out().find("openhost"), std::string::npos);  // the default is not shown
    run("set openhost on");
    fake.screen.reset();
    run("set");
    const std::string last = "\r\nopenhost = on\r\n";  // a line of its own, the last
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(out().size(), last.size());
    EXPECT_EQ(out().substr(out().size() - last.size()), last);
    EXPECT_EQ(run("remote"), 1);
    EXPECT_EQ(remote_user(), 1);
    host_key('R');
    // Not open to the network: served as ever, without a login.
    fake.line.network = false;
    // Takes the permission back, so that the next remote succeeds only because the line is no
    // longer a network one.
    run("set openhost off");
    fake.line.sent.clear();
    EXPECT_EQ(run("remote"), 1);
    EXPECT_EQ(fake.line.sent.find("Login:"), std::string::npos);
}

TEST_F(LoginTest, ServedCallerGivingRemoteStaysServedWithTheirRights) {
    write_callers();
    caller_answers({"pat", PASSWORD});
    ASSERT_EQ(run("remote"), 1);
    // Removes the first login's question, which the search below would otherwise find.
    fake.line.sent.clear();
    EXPECT_EQ(run("remote"), 1);
    EXPECT_EQ(fake.line.sent.find("Login:"), std::string::npos);
    ASSERT_NE(caller_rights(), nullptr);
    EXPECT_TRUE(caller_rights()->opt_p);
    EXPECT_TRUE(drives_confined());
    host_key('R');
    EXPECT_FALSE(drives_confined());
}

TEST_F(LoginTest, ReleaseKeyDuringTheLoginTakesTheConsoleBack) {
    write_callers();
    // Due 1000 microseconds on, when remote is already waiting at the login question; no answers
    // are queued, so only the key can end the wait.
    fake.keyboard.type("R", fake.clock.now() + 1000);
    EXPECT_EQ(run("remote"), 0);
    EXPECT_EQ(remote_user(), 0);
    EXPECT_NE(fake.line.sent.find("HOST GOING OFF LINE"), std::string::npos);
    EXPECT_EQ(caller_rights(), nullptr);
}

// With no answers queued the login runs into its time limit, which passes on the fake clock and
// not in real time.
TEST_F(LoginTest, CallerWhoNeverAnswersIsHungUp) {
    write_callers();
    EXPECT_EQ(run("remote"), 0);
    EXPECT_NE(fake.line.sent.find("No login in time."), std::string::npos);
    EXPECT_EQ(fake.line.events.back(), "DTR off");
}

// Host mode begins and ends inside one command: the host's own state
// (here its alias off) is as the host left it, the caller never having run.
TEST_F(LoginTest, HostsAliasOffOutlastsALoginThatEndsHostMode) {
    write_callers();
    fake.keyboard.type("alias off\r");
    shell_turn();
    // The premise of the test: if the alias switch were not off by now, the last check would prove
    // nothing.
    ASSERT_FALSE(aliases_expand());
    fake.keyboard.type("remote\r");
    shell_turn();  // nobody answers: hung up
    ASSERT_EQ(remote_user(), 0);
    EXPECT_FALSE(aliases_expand());
}

// A caller with p rights gives alias off and remote: the host's aliases are
// still on when the host takes the console back.
TEST_F(LoginTest, CallersAliasOffNeverBecomesTheHosts) {
    write_callers();
    caller_answers({"pat", PASSWORD});
    fake.keyboard.type("remote\r");
    shell_turn();
    ASSERT_NE(caller_rights(), nullptr);
    // Two lines arrive at once, and each of the two turns below runs one of them.
    fake.line.receive("alias off\rremote\r");
    shell_turn();
    shell_turn();
    ASSERT_EQ(remote_user(), 1);
    // Timed a little ahead, so the key comes while the next turn is waiting for the caller's line.
    fake.keyboard.type("r", fake.clock.now() + 10);
    shell_turn();
    ASSERT_EQ(remote_user(), 0);
    EXPECT_TRUE(aliases_expand());
}

TEST(LoginDialogTest, EditingAndBounds) {
    std::vector<std::pair<std::string, std::string>> tried;
    LoginDialog d([&](const std::string& n, const std::string& p) {
        tried.push_back({n, p});
        return n == "ann" && p == "pw";
    });
    EXPECT_EQ(d.start(), "Login: ");
    std::string echo;
    // Return on an empty name asks again and counts as no try. The newline after each return is
    // swallowed, delete rubs out the x, and the control character is dropped without echo, which
    // leaves ann.
    for (char c : std::string("\r\nanx\x7f\x01n\r\n")) echo += d.take(c);
    EXPECT_EQ(echo, "\r\nLogin: anx\b \bn\r\nPassword: ");
    // Backspace takes the q and Ctrl-U the rest, so pw is what gets checked. Nothing is echoed
    // until the return, not even for the editing keys.
    for (char c : std::string("pq\b\x15pw\r")) EXPECT_EQ(d.take(c), c == '\r' ? "\r\n" : "");
    EXPECT_EQ(d.state(), LoginDialog::State::granted);
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].second, "pw");
    // Input beyond the limits is dropped. The password keeps one character more than PASSWORD_MAX,
    // so one typed too long is not cut down to a permitted length. The check passes only at
    // exactly these sizes, which makes granted the proof.
    LoginDialog longer([](const std::string& n, const std::string& p) {
        return n.size() == TYPED_NAME_MAX && p.size() == PASSWORD_MAX + 1;
    });
    longer.start();
    for (int i = 0; i < 500; ++i) longer.take('a');
    longer.take('\r');
    for (int i = 0; i < 500; ++i) longer.take('b');
    longer.take('\r');
    EXPECT_EQ(longer.state(), LoginDialog::State::granted);
}

TEST(CallersFileTest, LinesReadAndWritten) {
    Caller c;
    std::string why;
    // Only the first three colons part the fields; the root takes the rest of the line, colons
    // included. Rights are read in either case and written back in small letters.
    ASSERT_TRUE(parse_caller_line("ann:$y$j9T$abc$def:PR:/srv/a:b", c, why)) << why;
    EXPECT_TRUE(c.opt_p);
    EXPECT_TRUE(c.opt_r);
    EXPECT_EQ(c.root, "/srv/a:b");
    EXPECT_EQ(caller_line(c), "ann:$y$j9T$abc$def:pr:/srv/a:b");
    // In turn: a missing root, a space in the name, no name, no hash, a root that is not absolute,
    // and an unknown right.
    for (const char* bad :
         {"ann:h:-", "a b:h:-:/", ":h:-:/", "ann::-:/", "ann:h:-:rel", "ann:h:d:/"}) {
        EXPECT_FALSE(parse_caller_line(bad, c, why)) << bad;
    }
    EXPECT_TRUE(password_matches(PASSWORD, test_hash()));
    EXPECT_FALSE(password_matches(PASSWORD + " ", test_hash()));
    EXPECT_FALSE(password_matches(PASSWORD, "garbage"));
    // An empty hash matches nothing, not even an empty password.
    EXPECT_FALSE(password_matches("", ""));
}

// The decoy costs what the dearest caller's check costs: made as the slowest
// kind of hash in the file, never matching anything.
TEST(PasswordDecoy, MadeAsTheSlowestKindOfHash) {
    const std::string quick = "$6$rounds=1000$abcdefgh$" + std::string(86, 'A');
    const std::string slow = "$6$rounds=100000$abcdefgh$" + std::string(86, 'A');
    // The slow hash stands in the middle, so taking simply the first or the last of the list would
    // fail here.
    std::string decoy = password_decoy_like({quick, slow, quick});
    EXPECT_EQ(decoy.rfind("$6$rounds=100000$", 0), 0u) << decoy;
    EXPECT_FALSE(password_matches("", decoy));
    // Hashes the library cannot use leave the default decoy.
    EXPECT_EQ(password_decoy_like({"*", "!locked"}), password_decoy());
}

}  // namespace
}  // namespace zek
