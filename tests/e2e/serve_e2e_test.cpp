// The host as a service: zek --serve under systemd's own socket activator
// (one program per call, the call on its standard input and output), on a
// pipe pair, many callers at once; the units checked by systemd-analyze, the
// fail2ban filter against the record of failed logins, a caller's bye on a
// listen: line, and --add-caller's check of the root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/peer_program.h"
#include "support/sockets.h"
#include "tcp_peer.h"

namespace {

namespace fs = std::filesystem;
using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;
using Clock = std::chrono::steady_clock;

const fs::path SOURCE_TREE = fs::path(__FILE__).parent_path().parent_path().parent_path();
const std::string PASSWORD = "c0rrect-h0rse";

bool have(const char* program) {
    return support::installed({program});
}

std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    std::string output;
    int status = -1;
};

Ran run(const std::string& command) {
    Ran r;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A free port on 127.0.0.1 (closed again at once for the activator to take).
int free_port() {
    int port = 0;
    int fd = support::tcp_serve(port);
    ::close(fd);
    return port;
}

// systemd-socket-activate --inetd -a on 127.0.0.1:PORT, starting
// `zek --serve ARGS` for every connection, in `dir`, with `env` set.
class Activator {
  public:
    Activator(const TempDir& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {})
        : dir_(dir), port_(free_port()) {
        std::vector<std::string> argv = {"systemd-socket-activate", "--inetd", "-a", "-l",
                                         "127.0.0.1:" + std::to_string(port_)};
        for (const std::string& e : env) argv.push_back("--setenv=" + e);
        argv.push_back("--setenv=ZEK_HISTORY=off");
        argv.push_back(ZEK_BINARY);
        argv.push_back("--serve");
        for (const std::string& a : args) argv.push_back(a);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = support::start_program(argv, dir.path(), null, dir.file("serve.log"));
        ::close(null);
    }
    ~Activator() { support::kill_program(pid_); }
    // A caller, once the activator listens.
    int dial() {
        for (int i = 0; i < 200; ++i) {
            int fd = support::tcp_dial(port_);
            if (fd >= 0) return fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }
    // What the served programs wrote on standard error, and the activator's notes.
    std::string log() const { return dir_.read("serve.log"); }
    // Waits until the log shows `text`.
    bool log_shows(const std::string& text, double seconds = 10) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    const TempDir& dir_;
    int port_;
    pid_t pid_ = -1;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// zek --add-caller on its terminal, the password typed twice.
void add_caller(const TempDir& dir, const std::string& name, const std::string& root) {
    Zek z({"--add-caller", name, "-", root}, {{"ZEK_CALLERS", dir.file("callers")}});
    ASSERT_TRUE(z.expect("Password for " + name + ": ")) << z.unread();
    z.type(PASSWORD + "\r");
    ASSERT_TRUE(z.expect("Password again: ")) << z.unread();
    z.type(PASSWORD + "\r");
    ASSERT_TRUE(z.expect("added to")) << z.unread();
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(ServeE2E, TelnetCallerOnLoopbackGetsThePromptAndByeEndsTheProgram) {
    if (!have("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate is missing";
    TempDir dir;
    dir.write("hello.zek", "echo script ran as the host with [$1]\n");
    Activator service(dir, {"hello.zek", "word"});
    NetPeer caller(service.dial(), true);
    ASSERT_TRUE(caller.expect("C=>")) << caller.all();
    EXPECT_EQ(caller.all().find("script ran"), std::string::npos) << "the host's screen only";
    caller.type("help\r");
    ASSERT_TRUE(caller.expect("logout")) << caller.all();
    auto asked = Clock::now();
    caller.type("bye\r");
    ASSERT_TRUE(caller.expect("Goodbye.\r\n")) << caller.all();
    EXPECT_TRUE(caller.expect_close(5));
    EXPECT_LT(seconds_since(asked), 2.5);
    ASSERT_TRUE(service.log_shows("died with code 0")) << service.log();
    std::string log = service.log();
    EXPECT_NE(log.find("script ran as the host with [word]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Line: the call on standard input from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("The caller said goodbye"), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << "plain lines";
}

// With a callers file the caller logs in; three failures end the program
// with status 1, and the record of them is what the fail2ban filter reads.
TEST(ServeE2E, LoginWithACallersFileAndTheFilterMatchesItsFailures) {
    if (!have("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate is missing";
    TempDir dir;
    fs::create_directories(dir.file("root"));
    ASSERT_NO_FATAL_FAILURE(add_caller(dir, "ann", dir.file("root")));
    Activator service(
        dir, {"-r"},
        {"ZEK_CALLERS=" + dir.file("callers"), "ZEK_AUTH_LOG=" + dir.file("auth.log")});
    {
        NetPeer caller(service.dial(), true);
        ASSERT_TRUE(caller.expect("Login: ")) << caller.all();
        caller.type("ann\r");
        ASSERT_TRUE(caller.expect("Password: ")) << caller.all();
        caller.type(PASSWORD + "\r");
        ASSERT_TRUE(caller.expect("C=>")) << caller.all();
        caller.type("logout\r");
        ASSERT_TRUE(caller.expect("Goodbye.")) << caller.all();
        EXPECT_TRUE(caller.expect_close(5));
        ASSERT_TRUE(service.log_shows("died with code 0")) << service.log();
        EXPECT_NE(service.log().find("**** Caller ann logged in from 127.0.0.1:"),
                  std::string::npos);
    }
    {
        NetPeer caller(service.dial(), true);
        for (const char* name : {"ann", "mallory", "ann"}) {
            ASSERT_TRUE(caller.expect("Login: ")) << caller.all();
            caller.type(std::string(name) + "\r");
            ASSERT_TRUE(caller.expect("Password: ")) << caller.all();
            caller.type("wrong\r");
        }
        ASSERT_TRUE(caller.expect("Too many failed logins.")) << caller.all();
        EXPECT_TRUE(caller.expect_close(10));
        ASSERT_TRUE(service.log_shows("died with code 1")) << service.log();
    }
    if (!have("fail2ban-regex")) GTEST_SKIP() << "fail2ban-regex is missing";
    const std::string filter = (SOURCE_TREE / "packaging" / "fail2ban" / "zek.conf").string();
    Ran file = run("fail2ban-regex " + shell_word(dir.file("auth.log")) + " " + shell_word(filter) +
                   " 2>&1");
    EXPECT_NE(file.output.find("3 matched"), std::string::npos) << file.output;
    // The same records as the system's log writes them.
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", std::localtime(&now));
    std::string syslog;
    for (const char* who : {"caller ann", "unknown caller mallory", "caller ann"})
        syslog += std::string(stamp) + " lab zek[4242]: failed login for " + who +
                  " from 192.0.2.7:50312\n";
    syslog += std::string(stamp) + " lab zek[4242]: login of caller ann from 192.0.2.7:50313\n";
    dir.write("syslog", syslog);
    Ran sys = run("fail2ban-regex " + shell_word(dir.file("syslog")) + " " + shell_word(filter) +
                  " 2>&1");
    EXPECT_NE(sys.output.find("3 matched"), std::string::npos) << sys.output;
}

// Twenty callers at once, each served by a program of its own, each given
// a 100 KB file of its own whole; each caller's bye closes its call.
TEST(ServeE2E, TwentyCallersAtOnceEachTypeTheirOwnFile) {
    if (!have("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate is missing";
    constexpr int CALLERS = 20;
    TempDir dir;
    std::vector<std::string> files;
    for (int n = 0; n < CALLERS; ++n) {
        std::string text;
        for (int line = 0; text.size() < 100 * 1024; ++line)
            text += "caller " + std::to_string(n) + " line " + std::to_string(line) +
                    " of a file that only this caller reads\n";
        dir.write("f" + std::to_string(n) + ".txt", text);
        files.push_back(text);
    }
    Activator service(dir, {});
    std::vector<std::unique_ptr<NetPeer>> callers;
    for (int n = 0; n < CALLERS; ++n)
        callers.push_back(std::make_unique<NetPeer>(service.dial(), true));
    for (auto& c : callers) ASSERT_TRUE(c->expect("C=>")) << c->all();
    for (int n = 0; n < CALLERS; ++n) callers[n]->type("type f" + std::to_string(n) + ".txt\r");
    for (int n = 0; n < CALLERS; ++n) {
        SCOPED_TRACE(n);
        NetPeer& c = *callers[n];
        ASSERT_TRUE(c.expect("\r\nC=>", 60));
        std::string shown;
        for (char ch : files[n]) shown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_NE(c.all().find(shown), std::string::npos) << "the whole file";
    }
    for (auto& c : callers) c->type("bye\r");
    auto asked = Clock::now();
    for (auto& c : callers) {
        EXPECT_TRUE(c->expect("Goodbye.")) << c->all();
        EXPECT_TRUE(c->expect_close(5));
    }
    EXPECT_LT(seconds_since(asked), 5.0);
}

// A pipe pair, raw: what a caller through SSH (ForceCommand) meets. The
// program ends when the far end closes, with status 0.
TEST(ServeE2E, PipePairRawEndsWithTheCall) {
    TempDir dir;
    Ran r = run("cd " + shell_word(dir.path()) +
                " && (printf 'echo -n\\recho hi there\\rquit\\r'; sleep 2) | " +
                "ZEK_HISTORY=off " + shell_word(ZEK_BINARY) + " --serve=raw 2>" +
                shell_word(dir.file("err")) + "; echo \"[$?]\"");
    EXPECT_NE(r.output.find("C=>"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Goodbye.\r\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[0]"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Quolvex"), std::string::npos) << "the banner is for the screen";
    EXPECT_NE(dir.read("err").find("Quolvex"), std::string::npos);
    // The far end gone without a word: the call ends, status 0.
    Ran gone = run("cd " + shell_word(dir.path()) + " && ZEK_HISTORY=off " +
                   shell_word(ZEK_BINARY) + " --serve=raw </dev/null 2>/dev/null; echo \"[$?]\"");
    EXPECT_NE(gone.output.find("[0]"), std::string::npos) << gone.output;
}

// Behind OpenSSH (ForceCommand zek --serve=raw, the caller named by
// ZEK_CALLER): a callers file line with the hash "ssh" serves that caller at
// once in their root; any other name is refused, and no password opens such
// a line.
TEST(ServeE2E, CallerNamedBySshNeedsNoSecondLogin) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("ann"));
    dir.write("ann/only-ann.txt", "x");
    dir.write("callers", "ann:ssh:-:" + dir.file("ann") + "\n");
    ::chmod(dir.file("callers").c_str(), 0600);
    auto serve = [&](const std::string& who, const std::string& keys) {
        return run("cd " + shell_word(dir.path()) + " && (printf " + shell_word(keys) +
                   "; sleep 2) | ZEK_HISTORY=off ZEK_CALLERS=" + shell_word(dir.file("callers")) +
                   (who.empty() ? "" : " ZEK_CALLER=" + who) + " " + shell_word(ZEK_BINARY) +
                   " --serve=raw 2>/dev/null; echo \"[$?]\"");
    };
    Ran ann = serve("ann", "dir\rbye\r");
    EXPECT_EQ(ann.output.find("Login:"), std::string::npos) << ann.output;
    EXPECT_NE(ann.output.find("only-ann.txt"), std::string::npos) << ann.output;
    EXPECT_NE(ann.output.find("Goodbye.\r\n"), std::string::npos) << ann.output;
    EXPECT_NE(ann.output.find("[0]"), std::string::npos) << ann.output;
    Ran bob = serve("bob", "dir\r");
    EXPECT_NE(bob.output.find("Host mode is not available for you."), std::string::npos)
        << bob.output;
    EXPECT_EQ(bob.output.find("C=>"), std::string::npos) << bob.output;
    EXPECT_NE(bob.output.find("[1]"), std::string::npos) << bob.output;
    Ran guess = serve("", "ann\rssh\r");
    EXPECT_NE(guess.output.find("Login incorrect"), std::string::npos) << guess.output;
    EXPECT_EQ(guess.output.find("C=>"), std::string::npos) << guess.output;
}

// inetd hands the connection over as standard error too: the screen's lines
// must not reach the caller (a local socket here: no address, no login).
TEST(ServeE2E, ConnectionAsStandardErrorGetsNoScreenLines) {
    TempDir dir;
    support::PeerProgram served(
        {"bash", "-c", "ZEK_HISTORY=off exec " + shell_word(ZEK_BINARY) + " --serve=raw 2>&1"},
        dir.path());
    NetPeer caller(::dup(served.sock()), false);
    ASSERT_TRUE(caller.expect("C=>")) << caller.all();
    caller.type("echo for the screen only\r");
    ASSERT_TRUE(caller.expect("C=>")) << caller.all();
    caller.type("bye\r");
    ASSERT_TRUE(caller.expect("Goodbye.")) << caller.all();
    EXPECT_EQ(served.wait(10), 0);
    EXPECT_EQ(caller.all().find("Quolvex"), std::string::npos) << caller.all();
    const std::string& all = caller.all();
    EXPECT_EQ(all.find("for the screen only", all.find("for the screen only") + 1),
              std::string::npos)
        << "echo's text is the screen's, the typed line the caller's own: " << all;
}

// Both units pass systemd-analyze verify, with ExecStart pointed at the
// built program and the manual found where the units say it is.
TEST(ServeE2E, UnitsPassSystemdAnalyzeVerify) {
    if (!have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is missing";
    TempDir dir;
    fs::create_directories(dir.file("man/man1"));
    fs::copy_file(SOURCE_TREE / "docs" / "zek.1", dir.file("man/man1/zek.1"));
    std::string unit =
        run("cat " + shell_word((SOURCE_TREE / "packaging" / "zek@.service").string())).output;
    const std::string from = "ExecStart=/usr/bin/zek --serve";
    ASSERT_NE(unit.find(from), std::string::npos);
    unit.replace(unit.find(from), from.size(), std::string("ExecStart=") + ZEK_BINARY + " --serve");
    dir.write("zek@.service", unit);
    fs::copy_file(SOURCE_TREE / "packaging" / "zek.socket", dir.file("zek.socket"));
    Ran verify = run("cd " + shell_word(dir.path()) + " && MANPATH=" + shell_word(dir.file("man")) +
                     " systemd-analyze verify zek.socket zek@.service 2>&1");
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

// On a listen: line a caller's bye hangs up and the host's prompt returns.
TEST(ServeE2E, CallersByeOnAListenLineGivesTheHostItsPrompt) {
    TempDir dir;
    dir.write("answer.scr", e2e::ANSWER_SCRIPT);
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}}, dir.path());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);
    NetPeer caller(support::tcp_dial(port), true);
    ASSERT_TRUE(caller.expect("C=>")) << caller.all();
    caller.type("exit\r");
    ASSERT_TRUE(caller.expect("Goodbye.\r\n")) << caller.all();
    EXPECT_TRUE(caller.expect_close(5));
    ASSERT_TRUE(z.expect("The caller said goodbye: the call is hung up ****\r\n")) << z.unread();
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0) << "the host's own bye ends the program";
}

// Into a log (standard output no terminal) listen writes one line, not a
// count rewritten in place; a call then ends the wait as before.
TEST(ServeE2E, WaitingForACallIsOneLineInALog) {
    TempDir dir;
    dir.write("commands", "set pause 10; listen\rbye\r");
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = support::start_program({"bash", "-c",
                                        "ZEK_COM1=listen:0 ZEK_HISTORY=off exec " +
                                            shell_word(ZEK_BINARY) + " <commands >log 2>&1"},
                                       dir.path(), null);
    ::close(null);
    const std::string mark = "Line: listening on 127.0.0.1:";
    std::string log;
    for (int i = 0; i < 400 && log.find("Waiting for call") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        log = dir.read("log");
    }
    ASSERT_NE(log.find(mark), std::string::npos) << log;
    int port = std::stoi(log.substr(log.find(mark) + mark.size()));
    NetPeer caller(support::tcp_dial(port), true);
    EXPECT_EQ(support::wait_program(pid, 20), 0);
    log = dir.read("log");
    EXPECT_NE(log.find("Waiting for call\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Call Answered"), std::string::npos) << log;
    EXPECT_EQ(log.find("Waiting for call -"), std::string::npos) << log;
}

TEST(ServeE2E, AddCallerRefusesARootThatIsNoDirectory) {
    TempDir dir;
    dir.write("plain", "x");
    for (const std::string& root : {dir.file("missing"), dir.file("plain")}) {
        SCOPED_TRACE(root);
        Zek z({"--add-caller", "bob", "-", root}, {{"ZEK_CALLERS", dir.file("callers")}});
        EXPECT_EQ(z.wait_exit(), 1);
        EXPECT_NE(z.screen().find("the root " + root + " cannot be used"), std::string::npos)
            << z.screen();
        EXPECT_EQ(z.screen().find("Password"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.file("callers")));
    }
}

}  // namespace
