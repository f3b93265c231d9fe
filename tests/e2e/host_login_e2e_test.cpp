// Logins for host mode as a user sets them up and a caller meets them: the
// callers file written by --add-caller, a telnet caller over TCP and a
// caller on the pseudo-terminal line logging in, the caller's rights and
// root, three wrong passwords, and the network rule on a line bound to
// 0.0.0.0 (the caller still connects through 127.0.0.1).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;

const std::string PASSWORD = "Tr0ub4dor&3x";

// A host directory with the caller's root (files/) and a place outside it.
struct HostFiles {
    HostFiles() {
        std::filesystem::create_directories(dir.file("files"));
        std::filesystem::create_directories(dir.file("out"));
        dir.write("files/x.txt", "inside\n");
        dir.write("out/secret.txt", "outside-secret\n");
        symlink(dir.file("out/secret.txt").c_str(), dir.file("files/planted.txt").c_str());
        symlink(dir.file("out").c_str(), dir.file("files/planted_dir").c_str());
    }
    std::string callers() const { return dir.file("callers"); }
    std::string log() const { return dir.file("auth.log"); }
    std::map<std::string, std::string> env(const std::string& com1) const {
        std::map<std::string, std::string> vars = {{"ZEK_CALLERS", callers()},
                                                   {"ZEK_AUTH_LOG", log()}};
        if (!com1.empty()) vars["ZEK_COM1"] = com1;  // else the test's pseudo-terminal
        return vars;
    }
    // zek --add-caller on its terminal, the password typed twice.
    void add_caller(const std::string& name, const std::string& rights) const {
        Zek z({"--add-caller", name, rights, dir.file("files")}, env(""));
        ASSERT_TRUE(z.expect("Password for " + name + ": ")) << z.unread();
        z.type(PASSWORD + "\r");
        ASSERT_TRUE(z.expect("Password again: ")) << z.unread();
        z.type(PASSWORD + "\r");
        ASSERT_TRUE(z.expect("Caller " + name + " added to " + callers())) << z.unread();
        EXPECT_EQ(z.wait_exit(), 0);
        EXPECT_EQ(z.screen().find(PASSWORD), std::string::npos) << z.screen();
    }
    TempDir dir;
};

TEST(HostLoginE2E, AddCallerWritesAPrivateHashNeverThePassword) {
    HostFiles h;
    h.add_caller("ann", "-");
    std::string text = h.dir.read("callers");
    EXPECT_EQ(text.rfind("ann:$y$", 0), 0u) << text;
    EXPECT_NE(text.find(":-:" + h.dir.file("files") + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(PASSWORD), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(h.callers().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same name again is refused and changes nothing.
    Zek again({"--add-caller", "ann", "p", "/"}, h.env(""));
    EXPECT_TRUE(again.expect("ann is in " + h.callers() + " already"));
    EXPECT_EQ(again.wait_exit(), 1);
    EXPECT_EQ(h.dir.read("callers"), text);
}

// A telnet caller who logs in with the right password, served on a
// listening line until the host takes the console back.
struct TelnetLogin {
    explicit TelnetLogin(const std::string& rights,
                         const std::string& script = e2e::ANSWER_SCRIPT) {
        h.add_caller("ann", rights);
        h.dir.write("answer.scr", script);
        z = std::make_unique<Zek>(std::vector<std::string>{"answer.scr"}, h.env("listen:0"),
                                  h.dir.path());
        port = e2e::start_host(*z);
    }
    void log_in() {
        ASSERT_GT(port, 0);
        caller = std::make_unique<NetPeer>(e2e::tcp_dial(port), true);
        ASSERT_TRUE(caller->expect("Login: ")) << caller->all();
        // A second caller during the login is turned away as at any time.
        NetPeer second(e2e::tcp_dial(port), false);
        EXPECT_TRUE(second.expect("The line is busy. Please call again later.")) << second.all();
        caller->type("ann\r");
        ASSERT_TRUE(caller->expect("ann\r\nPassword: ")) << caller->all();
        caller->type(PASSWORD + "\r");
        ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
        ASSERT_TRUE(z->expect("**** Caller ann logged in from 127.0.0.1:")) << z->unread();
    }
    // The host takes the console back and leaves; nothing showed the password.
    void release_and_leave() {
        z->type("r");
        ASSERT_TRUE(z->expect("\r\nC>>")) << z->unread();
        z->bye();
        EXPECT_EQ(z->screen().find(PASSWORD), std::string::npos);
        EXPECT_EQ(caller->all().find(PASSWORD), std::string::npos);
        std::string log = h.dir.read("auth.log");
        EXPECT_NE(log.find("login of caller ann from 127.0.0.1:"), std::string::npos) << log;
        EXPECT_EQ(log.find(PASSWORD), std::string::npos);
    }
    HostFiles h;
    std::unique_ptr<Zek> z;
    int port = -1;
    std::unique_ptr<NetPeer> caller;
};

class TelnetLoginRights : public ::testing::TestWithParam<bool> {};

TEST_P(TelnetLoginRights, RightLoginGetsThePromptWithTheCallersRights) {
    bool with_p = GetParam();
    TelnetLogin t(with_p ? "p" : "-");
    t.log_in();
    t.caller->type("erase x.txt\r");
    ASSERT_TRUE(t.caller->expect("erase x.txt")) << t.caller->all();
    ASSERT_TRUE(t.caller->expect("\r\nC=>")) << t.caller->all();
    EXPECT_EQ(std::filesystem::exists(t.h.dir.file("files/x.txt")), !with_p);
    EXPECT_EQ(t.caller->all().find("erase not allowed from remote user.") == std::string::npos,
              with_p);
    t.release_and_leave();
}

INSTANTIATE_TEST_SUITE_P(Rights, TelnetLoginRights, ::testing::Bool());

TEST(HostLoginE2E, CallerConfinedToTheirRoot) {
    // pause 10 throughout: a receive that cannot start ends at once.
    TelnetLogin t("p", "set pause 10\nlisten\nremote\n");
    t.log_in();
    NetPeer& caller = *t.caller;
    const TempDir& dir = t.h.dir;
    // Outside the root by .., an absolute path, a planted link.
    for (const std::string& path :
         {std::string("..\\out\\secret.txt"), std::string("\\..\\..\\out\\secret.txt"),
          dir.file("out/secret.txt"), std::string("planted.txt"),
          std::string("planted_dir\\secret.txt")}) {
        caller.type("type " + path + "\r");
        ASSERT_TRUE(caller.expect("\r\nC=>")) << caller.all();
    }
    for (const std::string& path : {std::string("..\\out\\new.txt"), dir.file("out/new.txt"),
                                    std::string("planted_dir\\new.txt")}) {
        caller.type("rn " + path + "\r");
        ASSERT_TRUE(t.z->expect("Cannot create")) << t.z->unread();
        ASSERT_TRUE(caller.expect("\r\nC=>")) << caller.all();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/new.txt")));
    EXPECT_EQ(caller.all().find("outside-secret"), std::string::npos) << caller.all();
    caller.type("type x.txt\r");
    ASSERT_TRUE(caller.expect("inside\r\n")) << caller.all();
    ASSERT_TRUE(caller.expect("\r\nC=>")) << caller.all();
    // Released, the host has its own drives back: C: is / again.
    t.z->type("r");
    ASSERT_TRUE(t.z->expect("\r\nC>>")) << t.z->unread();
    t.z->type("type " + dir.file("out/secret.txt") + "\r");
    EXPECT_TRUE(t.z->expect("outside-secret")) << t.z->unread();
    t.z->type("bye\r");
    EXPECT_EQ(t.z->wait_exit(), 0);
}

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

TEST(HostLoginE2E, ThreeWrongPasswordsHangUpWithGrowingWaits) {
    HostFiles h;
    h.add_caller("ann", "p");
    // pause 115: the waits are a tenth of 1, 2 and 4 seconds.
    h.dir.write("answer.scr", "set pause 115\nlisten\nremote\n");
    Zek z({"answer.scr"}, h.env("listen:0"), h.dir.path());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);
    NetPeer caller(e2e::tcp_dial(port), true);
    std::vector<Clock::time_point> asked;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(caller.expect("Login: ")) << caller.all();
        if (i > 0) asked.push_back(Clock::now());
        caller.type(i == 1 ? "nobody\r" : "ann\r");
        ASSERT_TRUE(caller.expect("Password: ")) << caller.all();
        caller.type(PASSWORD + std::to_string(i) + "\r");
        ASSERT_TRUE(caller.expect("Login incorrect\r\n")) << caller.all();
        asked.push_back(Clock::now());
    }
    ASSERT_TRUE(caller.expect("Too many failed logins.")) << caller.all();
    asked.push_back(Clock::now());
    EXPECT_TRUE(caller.expect_close()) << caller.all();
    // Loosely: each wait at least about as long as asked, the later longer.
    EXPECT_GE(seconds_between(asked[0], asked[1]), 0.08);
    EXPECT_GE(seconds_between(asked[2], asked[3]), 0.17);
    EXPECT_GE(seconds_between(asked[4], asked[5]), 0.35);
    EXPECT_EQ(caller.all().find("=>"), std::string::npos) << caller.all();
    EXPECT_EQ(caller.all().find(PASSWORD), std::string::npos) << caller.all();
    ASSERT_TRUE(z.expect("3 failed logins: the call is hung up")) << z.unread();
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.bye();
    EXPECT_EQ(z.screen().find(PASSWORD), std::string::npos);
    EXPECT_NE(z.screen().find("Login failed for nobody from 127.0.0.1:"), std::string::npos);
    std::string log = h.dir.read("auth.log");
    EXPECT_NE(log.find("failed login for unknown caller nobody from 127.0.0.1:"), std::string::npos)
        << log;
    EXPECT_NE(log.find("hung up after 3 failed logins from 127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find(PASSWORD), std::string::npos) << log;
}

// On the pseudo-terminal line, as on a serial port: the same login, and a
// loose callers file refused.
TEST(HostLoginE2E, PtyCallerLogsInAndLooseFileIsRefused) {
    HostFiles h;
    h.add_caller("ann", "-");
    Zek z({}, h.env(""), h.dir.path());
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("remote\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "Login: ")) << got;
    e2e::write_all(far, "ann\r");
    ASSERT_TRUE(e2e::read_until(far, got, "Password: ")) << got;
    e2e::write_all(far, PASSWORD + "\r");
    ASSERT_TRUE(e2e::read_until(far, got, "C=>")) << got;
    e2e::write_all(far, "dos\r");
    ASSERT_TRUE(e2e::read_until(far, got, "dos not allowed from remote user.")) << got;
    EXPECT_EQ(got.find(PASSWORD), std::string::npos);
    z.type("r");
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    chmod(h.callers().c_str(), 0644);
    z.type("remote\r");
    EXPECT_TRUE(z.expect("Host mode refused: " + h.callers() + ": readable or writable by others"))
        << z.unread();
    ASSERT_TRUE(e2e::read_until(far, got, "Host mode is not available on this line.")) << got;
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.bye();
    EXPECT_EQ(z.screen().find(PASSWORD), std::string::npos);
    close(far);
}

// A callers file that ZEK_CALLERS names but that is missing, or that lies in
// a directory others may write (so they could remove it), turns no logins off:
// host mode is refused, with the reason.
TEST(HostLoginE2E, MissingCallersFileOrOpenDirectoryRefusesHostMode) {
    HostFiles h;
    std::filesystem::create_directories(h.dir.file("open"));
    auto env = h.env("");
    env["ZEK_CALLERS"] = h.dir.file("open/callers");
    Zek z({}, env, h.dir.path());
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    std::string got;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", [] {}, h.dir.file("open/callers") + ": no such file"},
        {"open_directory",
         [&] {
             std::filesystem::copy_file(h.callers(), h.dir.file("open/callers"));
             chmod(h.dir.file("open/callers").c_str(), 0600);
             chmod(h.dir.file("open").c_str(), 0777);
         },
         h.dir.file("open/callers") + ": its directory " + h.dir.file("open") +
             " may be written by others"},
    };
    h.add_caller("ann", "-");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        z.type("remote\r");
        EXPECT_TRUE(z.expect("Host mode refused: " + c.reason)) << z.unread();
        ASSERT_TRUE(e2e::read_until(far, got, "Host mode is not available on this line.")) << got;
        ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
        EXPECT_EQ(got.find("C=>"), std::string::npos) << got;
    }
    // The directory closed again, the same file serves its logins.
    chmod(h.dir.file("open").c_str(), 0700);
    z.type("remote\r");
    ASSERT_TRUE(e2e::read_until(far, got, "Login: ")) << got;
    z.type("r");
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.bye();
    close(far);
}

// The host's message during the caller's password neither ends nor checks
// it: the caller goes on typing where they were and logs in.
TEST(HostLoginE2E, HostMessageDuringThePasswordLeavesItUnchecked) {
    TelnetLogin t("-");
    ASSERT_GT(t.port, 0);
    t.caller = std::make_unique<NetPeer>(e2e::tcp_dial(t.port), true);
    ASSERT_TRUE(t.caller->expect("Login: ")) << t.caller->all();
    t.caller->type("ann\r");
    ASSERT_TRUE(t.caller->expect("ann\r\nPassword: ")) << t.caller->all();
    std::string half = PASSWORD.substr(0, 5);
    t.caller->type(half);
    t.caller->unread(0.3);
    t.z->type("m");
    ASSERT_TRUE(t.z->expect("Enter Message : ")) << t.z->unread();
    t.z->type("wait a moment\r");
    ASSERT_TRUE(t.caller->expect("wait a moment")) << t.caller->all();
    ASSERT_TRUE(t.caller->expect("Password: ")) << t.caller->all();
    t.caller->type(PASSWORD.substr(half.size()) + "\r");
    ASSERT_TRUE(t.caller->expect("\r\nC=>")) << t.caller->all();
    EXPECT_EQ(t.caller->all().find("Login incorrect"), std::string::npos) << t.caller->all();
    t.release_and_leave();
    EXPECT_EQ(t.h.dir.read("auth.log").find("failed login"), std::string::npos);
}

// A name that holds spaces or an address is logged quoted, its bytes
// escaped, and the caller's address is the last field.
TEST(HostLoginE2E, ForgedNameIsLoggedQuoted) {
    TelnetLogin t("-");
    ASSERT_GT(t.port, 0);
    t.caller = std::make_unique<NetPeer>(e2e::tcp_dial(t.port), true);
    ASSERT_TRUE(t.caller->expect("Login: ")) << t.caller->all();
    t.caller->type("bob from 10.9.9.9:4444\r");
    ASSERT_TRUE(t.caller->expect("Password: ")) << t.caller->all();
    t.caller->type("x\r");
    ASSERT_TRUE(t.caller->expect("Login incorrect")) << t.caller->all();
    ASSERT_TRUE(t.z->expect("**** Login failed for")) << t.z->unread();
    std::string log = t.h.dir.read("auth.log");
    const std::string quoted =
        "failed login for unknown caller \"bob\\x20from\\x2010.9.9.9\\x3a4444\"";
    EXPECT_NE(log.find(quoted + " from 127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("bob from"), std::string::npos) << log;
    t.z->type("r");
    ASSERT_TRUE(t.z->expect("\r\nC>>")) << t.z->unread();
    t.z->bye();
}

// Bound to every address and without a callers file: refused, unless the
// host says plainly that an open host is wanted.
TEST(HostLoginE2E, NetworkLineWithoutCallersFileRefusesHostMode) {
    for (bool open_host : {false, true}) {
        SCOPED_TRACE(open_host);
        HostFiles h;
        h.dir.write("answer.scr",
                    std::string(open_host ? "set openhost on\n" : "") + e2e::ANSWER_SCRIPT);
        auto env = h.env("listen:0.0.0.0:0");
        env["ZEK_CALLERS"] = "";  // no callers file named, none in the configuration
        Zek z({"answer.scr"}, env, h.dir.path());
        int port = e2e::start_host(z, "0.0.0.0");
        ASSERT_GT(port, 0);
        NetPeer caller(e2e::tcp_dial(port), true);
        if (open_host) {
            EXPECT_TRUE(caller.expect("\r\nC=>")) << caller.all();
            z.type("q");
        } else {
            EXPECT_TRUE(caller.expect("Host mode is not available on this line.")) << caller.all();
            EXPECT_TRUE(z.expect("Host mode refused: this line takes calls from the network"))
                << z.unread();
            EXPECT_TRUE(z.expect("\r\nC>>")) << z.unread();
            z.type("bye\r");
        }
        EXPECT_EQ(z.wait_exit(), 0);
        EXPECT_EQ(caller.all().find("Login:"), std::string::npos);
    }
}

}  // namespace
