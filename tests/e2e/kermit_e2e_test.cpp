// Kermit between the program and the Kermits Debian ships, both ways, on the
// program's pseudo-terminal: G-Kermit on the line's far end as its standard
// input and output, C-Kermit opening the far end itself with long packets
// and a window. Batches of awkward sizes and every byte value, file times,
// a line with parity, existing files kept, the stop key, auto-start from
// terminal mode, and two copies over a line that damages what passes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "fault_relay.h"
#include "harness.h"
#include "support/file_times.h"
#include "support/peer_program.h"
#include "xmodem_link.h"

namespace {

using e2e::TempDir;
using e2e::TestFile;
using e2e::Zek;

std::string every_byte() {
    std::string s;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s + std::string(300, '\x01') + std::string(300, '~');
}

std::vector<TestFile> batch() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"b1023", e2e::binary_content(1023, 2)},
        {"b1024", e2e::binary_content(1024, 3)},
        {"b100000", e2e::binary_content(100000, 5)},
        {"every", every_byte()},
    };
}

void write_batch(const TempDir& dir, const std::vector<TestFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        dir.write(files[i].name, files[i].content);
        support::set_mtime(dir.file(files[i].name), 1500000000 + static_cast<time_t>(i) * 1000);
    }
}

void expect_batch(const TempDir& from, const TempDir& to, const std::vector<TestFile>& files,
                  bool times) {
    for (const TestFile& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(to.read(f.name) == f.content) << to.read(f.name).size();
        if (!times) continue;
        EXPECT_EQ(support::mtime_of(to.file(f.name)), support::mtime_of(from.file(f.name)));
    }
}

std::vector<std::string> names(const std::vector<TestFile>& files) {
    std::vector<std::string> v;
    for (const TestFile& f : files) v.push_back(f.name);
    return v;
}

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

std::string summary(const char* what, std::size_t count) {
    return "Kermit: " + std::to_string(count) + " " + what + ", 0 skipped, 0 failed";
}

// A peer program with the far end of the program's line as its standard
// input and output (G-Kermit), or one that opens the line itself
// (C-Kermit, given /dev/null).
class Peer {
  public:
    Peer(const std::vector<std::string>& argv, const std::string& cwd, int io)
        : pid_(support::start_program(argv, cwd, io, errors_.file("err"))) {}
    ~Peer() {
        if (support::program_status(pid_) < 0) support::kill_program(pid_);
    }
    int wait(double seconds = 60) { return support::wait_program(pid_, seconds); }
    int status() { return support::program_status(pid_); }
    std::string errors() const { return errors_.read("err"); }

  private:
    TempDir errors_;  // where its standard error goes
    pid_t pid_;
};

bool installed() {
    return support::installed({"gkermit", "kermit"});
}

#define NEED_KERMITS() \
    if (!installed()) GTEST_SKIP() << "gkermit or kermit is not installed"

std::vector<std::string> ckermit(const std::string& device, const std::string& actions) {
    return {"kermit",
            "-Y",
            "-l",
            device,
            "-b",
            "115200",
            "-C",
            "set carrier-watch off,set flow none,set file type binary,set file names literal," +
                actions + ",exit"};
}

int dev_null() {
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

TEST(KermitE2E, GkermitSendsABatchToRk) {
    NEED_KERMITS();
    TempDir from, to;
    std::vector<TestFile> files = batch();
    write_batch(from, files);
    Zek z({}, {}, to.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("rk\r");
    ASSERT_TRUE(z.expect("Receiving with Kermit"));
    std::vector<std::string> argv = {"gkermit", "-P", "-i", "-s"};
    for (const std::string& n : names(files)) argv.push_back(n);
    Peer gk(argv, from.path(), line);
    ASSERT_TRUE(z.expect(summary("received", files.size()), 60)) << z.unread() << gk.errors();
    EXPECT_EQ(gk.wait(), 0) << gk.errors();
    expect_batch(from, to, files, false);
    e2e::hang_up_and_leave(z, line);
}

// With every control prefixed, and with only the few a line may act on.
TEST(KermitE2E, SkSendsABatchToGkermit) {
    NEED_KERMITS();
    for (const char* prefix : {"all", "cautious"}) {
        SCOPED_TRACE(prefix);
        TempDir to;
        std::vector<TestFile> files = batch();
        Zek z;
        write_batch(z.dir(), files);
        int line = -1;
        ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
        z.type("set kprefix " + std::string(prefix) + "; cd " + z.dir().path() + "\r");
        ASSERT_TRUE(z.expect("C>>"));
        Peer gk({"gkermit", "-P", "-i", "-r"}, to.path(), line);
        z.type("sk " + joined(names(files)) + "\r");
        ASSERT_TRUE(z.expect(summary("sent", files.size()), 60)) << z.unread() << gk.errors();
        EXPECT_EQ(gk.wait(), 0) << gk.errors();
        expect_batch(z.dir(), to, files, false);
        e2e::hang_up_and_leave(z, line);
    }
}

// C-Kermit as the partners' recipe sets it (a window of 8, packets of 4000),
// and with the longest packets and widest window it has (9025 and 31).
TEST(KermitE2E, CKermitWithLongPacketsAndAWindowSendsToRkWithTimes) {
    NEED_KERMITS();
    TempDir from;
    std::vector<TestFile> files = batch();
    files.push_back({"big", e2e::binary_content(600000, 7)});
    write_batch(from, files);
    for (const char* settings : {"set window 8,set send packet-length 4000",
                                 "set window 31,set send packet-length 9024"}) {
        SCOPED_TRACE(settings);
        TempDir to;
        Zek z({}, {}, to.path());
        ASSERT_TRUE(e2e::start_transfers(z));
        z.type("rk\r");
        ASSERT_TRUE(z.expect("Receiving with Kermit"));
        int io = dev_null();
        Peer ck(ckermit(z.line_link(), std::string(settings) + ",msend " + joined(names(files))),
                from.path(), io);
        ASSERT_TRUE(z.expect(summary("received", files.size()), 60)) << z.unread() << ck.errors();
        EXPECT_EQ(ck.wait(), 0) << ck.errors();
        close(io);
        expect_batch(from, to, files, true);
        z.bye();
    }
}

// The partners' recipe, then C-Kermit's longest packets and widest window
// with only the few controls prefixed.
TEST(KermitE2E, SkSendsThreeToCKermitWithTimes) {
    NEED_KERMITS();
    struct Case {
        const char* receive;
        const char* prefix;
    };
    for (const Case& c : {Case{"set window 8,set receive packet-length 4000", "all"},
                          Case{"set window 31,set receive packet-length 9024", "cautious"}}) {
        SCOPED_TRACE(c.receive);
        TempDir to;
        std::vector<TestFile> files = {{"first", e2e::binary_content(5000, 1)},
                                       {"second", every_byte()},
                                       {"third", e2e::binary_content(300000, 3)}};
        Zek z;
        write_batch(z.dir(), files);
        ASSERT_TRUE(e2e::start_transfers(z));
        z.type("set kprefix " + std::string(c.prefix) + "; cd " + z.dir().path() + "\r");
        ASSERT_TRUE(z.expect("C>>"));
        int io = dev_null();
        Peer ck(ckermit(z.line_link(), std::string(c.receive) + ",receive"), to.path(), io);
        usleep(500000);  // C-Kermit opens the line and waits
        z.type("sk first second third\r");
        ASSERT_TRUE(z.expect(summary("sent", 3), 60)) << z.unread() << ck.errors();
        EXPECT_EQ(ck.wait(), 0) << ck.errors();
        close(io);
        expect_batch(z.dir(), to, files, true);
        z.bye();
    }
}

// A 7E1 line both ways: C-Kermit with even parity, the program with the
// line's framing at 7 data bits and even parity (eighth-bit prefixing asked
// for from the start), and again with the line left at 8 bits, where the
// parity the far end's packets carry turns the prefixing on.
TEST(KermitE2E, SevenBitLineBothWaysWithEighthBitPrefixing) {
    NEED_KERMITS();
    for (const char* framing : {"set bits 7; set parity even", "set bits 8"}) {
        SCOPED_TRACE(framing);
        TempDir far;
        std::vector<TestFile> files = {{"seven", every_byte()}};
        write_batch(far, files);
        Zek z;
        ASSERT_TRUE(e2e::start_transfers(
            z, e2e::TRANSFER_PACE + std::string(framing) + "; cd " + z.dir().path() + "\r"));
        z.type("rk\r");
        ASSERT_TRUE(z.expect("Receiving with Kermit"));
        int io = dev_null();
        {
            Peer ck(ckermit(z.line_link(), "set parity even,send seven"), far.path(), io);
            ASSERT_TRUE(z.expect(summary("received", 1), 60)) << z.unread() << ck.errors();
            EXPECT_EQ(ck.wait(), 0) << ck.errors();
        }
        expect_batch(far, z.dir(), files, true);

        TempDir back;
        Peer ck(ckermit(z.line_link(), "set parity even,receive"), back.path(), io);
        usleep(500000);
        z.type("sk seven\r");
        ASSERT_TRUE(z.expect(summary("sent", 1), 60)) << z.unread() << ck.errors();
        EXPECT_EQ(ck.wait(), 0) << ck.errors();
        close(io);
        expect_batch(z.dir(), back, files, true);
        z.bye();
    }
}

TEST(KermitE2E, ExistingFileKeptUnlessOverwriteIsOn) {
    NEED_KERMITS();
    TempDir from;
    from.write("kept", "new content");
    Zek z;
    z.dir().write("kept", "old");
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(
        e2e::start_on_line(z, line, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    z.type("rk\r");
    ASSERT_TRUE(z.expect("Receiving with Kermit"));
    {
        Peer gk({"gkermit", "-P", "-i", "-s", "kept"}, from.path(), line);
        ASSERT_TRUE(z.expect("`kept' exists: skipped (set koverwrite on replaces)"));
        ASSERT_TRUE(z.expect("Kermit: 0 received, 1 skipped, 0 failed", 30)) << z.unread();
        gk.wait(30);
    }
    EXPECT_EQ(z.dir().read("kept"), "old");
    z.type("set koverwrite on; rk\r");
    ASSERT_TRUE(z.expect("Receiving with Kermit"));
    Peer gk({"gkermit", "-P", "-i", "-s", "kept"}, from.path(), line);
    ASSERT_TRUE(z.expect(summary("received", 1), 30)) << z.unread();
    EXPECT_EQ(gk.wait(), 0);
    EXPECT_EQ(z.dir().read("kept"), "new content");
    e2e::hang_up_and_leave(z, line);
}

// A name keeps only its last part; one that the batch already wrote is
// made unique, with a message.
TEST(KermitE2E, ReceivedNamesKeepTheirBaseAndCollisionsAreRenamed) {
    NEED_KERMITS();
    TempDir from, to;
    from.write("one", "first");
    ASSERT_EQ(mkdir(from.file("sub").c_str(), 0755), 0);
    from.write("sub/one", "second");
    Zek z({}, {}, to.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("rk\r");
    ASSERT_TRUE(z.expect("Receiving with Kermit"));
    Peer gk({"gkermit", "-P", "-i", "-s", "one", "sub/one"}, from.path(), line);
    ASSERT_TRUE(z.expect("`one' came twice in this batch: this one is `one-2'\r\n"));
    ASSERT_TRUE(z.expect(summary("received", 2), 30)) << z.unread();
    EXPECT_EQ(gk.wait(), 0);
    EXPECT_EQ(to.read("one"), "first");
    EXPECT_EQ(to.read("one-2"), "second");
    e2e::hang_up_and_leave(z, line);
}

// The stop key during a receive: the sender gets an error packet and ends
// too; what arrived stays under its partial name, no file of the name.
TEST(KermitE2E, StopKeyEndsTheTransferOnBothSides) {
    NEED_KERMITS();
    TempDir from;
    from.write("huge", e2e::binary_content(30000000, 4));
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(
        e2e::start_on_line(z, line, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    z.type("rk\r");
    ASSERT_TRUE(z.expect("Receiving with Kermit"));
    Peer gk({"gkermit", "-P", "-i", "-s", "huge"}, from.path(), line);
    ASSERT_TRUE(z.expect("Receiving `huge'", 30));
    z.type("\x1f");
    ASSERT_TRUE(z.expect("Cancelled", 30)) << z.unread();
    ASSERT_TRUE(z.expect("Kermit: 0 received, 0 skipped, 1 failed", 30)) << z.unread();
    EXPECT_GT(gk.wait(30), 0);  // it ended, with a failure
    EXPECT_EQ(access(z.dir().file("huge").c_str(), F_OK), -1);
    e2e::hang_up_and_leave(z, line);
}

// The stop key during a send: the receiver is told by an error packet and
// ends with a failure.
TEST(KermitE2E, StopKeyEndsASendOnBothSides) {
    NEED_KERMITS();
    TempDir to;
    Zek z;
    z.dir().write("huge", e2e::binary_content(30000000, 5));
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(
        e2e::start_on_line(z, line, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    Peer gk({"gkermit", "-P", "-i", "-r"}, to.path(), line);
    z.type("sk huge\r");
    ASSERT_TRUE(z.expect("Sending `huge'", 30));
    z.type("\x1f");
    ASSERT_TRUE(z.expect("Cancelled", 30)) << z.unread();
    ASSERT_TRUE(z.expect("Kermit: 0 sent, 0 skipped, 1 failed", 30)) << z.unread();
    EXPECT_GT(gk.wait(30), 0);  // it ended, with a failure
    e2e::hang_up_and_leave(z, line);
}

// A receiver that refuses a file (C-Kermit keeping its own): the sender
// skips it and goes on with the next.
TEST(KermitE2E, FileRefusedByTheReceiverIsSkipped) {
    NEED_KERMITS();
    TempDir to;
    to.write("taken", "theirs");
    Zek z;
    z.dir().write("taken", "ours");
    z.dir().write("fresh", "new");
    ASSERT_TRUE(e2e::start_transfers(z, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    int io = dev_null();
    Peer ck(ckermit(z.line_link(), "set file collision discard,receive"), to.path(), io);
    usleep(500000);
    z.type("sk taken fresh\r");
    ASSERT_TRUE(z.expect("`taken' skipped by the receiver", 30)) << z.unread();
    ASSERT_TRUE(z.expect("Kermit: 1 sent, 1 skipped, 0 failed", 30)) << z.unread();
    EXPECT_EQ(ck.wait(), 0) << ck.errors();
    close(io);
    EXPECT_EQ(to.read("taken"), "theirs");
    EXPECT_EQ(to.read("fresh"), "new");
    z.bye();
}

TEST(KermitE2E, SenderStartedInTerminalModeStartsRk) {
    NEED_KERMITS();
    TempDir from;
    std::vector<TestFile> files = {{"auto", e2e::binary_content(20000, 8)}};
    write_batch(from, files);
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(
        e2e::start_on_line(z, line, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    z.start_term();
    {
        Peer gk({"gkermit", "-P", "-i", "-s", "auto"}, from.path(), line);
        ASSERT_TRUE(z.expect("Kermit receive started by the far end", 30)) << z.unread();
        ASSERT_TRUE(z.expect(summary("received", 1), 30)) << z.unread();
        EXPECT_EQ(gk.wait(), 0);
    }
    expect_batch(from, z.dir(), files, false);
    z.leave_term();
    e2e::hang_up_and_leave(z, line);
}

// The stop key then S in terminal mode with a far end that asks for
// nothing (a boot loader's receive): the question offers Kermit. (A
// receiver's NAK seen in terminal mode picks Kermit by itself: the unit
// tests of the watch.)
TEST(KermitE2E, StopKeyThenSOffersKermit) {
    NEED_KERMITS();
    TempDir to;
    Zek z;
    const std::string content = e2e::binary_content(5000, 3);
    z.dir().write("board.bin", content);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
    z.type("\x1fS");
    ASSERT_TRUE(z.expect("Send which files? "));
    z.type(z.dir().file("board.bin") + "\r");
    ASSERT_TRUE(z.expect(" K)ermit ? ")) << z.unread();
    Peer gk({"gkermit", "-P", "-i", "-r"}, to.path(), line);
    z.type("k");
    ASSERT_TRUE(z.expect("[Kermit send complete; back in terminal mode]", 60)) << z.unread();
    EXPECT_EQ(gk.wait(), 0) << gk.errors();
    EXPECT_EQ(to.read("board.bin"), content);
    z.leave_term();
    e2e::hang_up_and_leave(z, line);
}

// Kermit's noise looks like a packet's start; both ways are hit alike; no
// stall.
const e2e::FaultPlan KERMIT_FAULTS{"\x01#Y\r", 1.0, -1};

// Every file exact, or failed with a message: never one reported received
// that differs.
void judge(const Zek& receiver, const std::string& got, const std::string& sent) {
    if (receiver.screen().find(summary("received", 1)) != std::string::npos) {
        EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
    } else {
        EXPECT_NE(receiver.screen().find("failed"), std::string::npos) << receiver.screen();
    }
}

const std::string FAULT_PACE = "set pause 115\r";

TEST(KermitE2E, BetweenCopiesOverABadLine) {
    int arrived = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::string content = e2e::binary_content(400000, seed);
        e2e::TwoCopies two;
        two.outgoing.write("noisy.bin", content);
        ASSERT_NO_FATAL_FAILURE(two.start(FAULT_PACE));
        e2e::FaultRelay relay(two.sender_line, two.receiver_line, seed, 0.05, KERMIT_FAULTS);
        two.receiver.type("rk\r");
        ASSERT_TRUE(two.receiver.expect("Receiving with Kermit"));
        two.sender.type("sk noisy.bin\r");
        EXPECT_TRUE(two.receiver.expect("Kermit: ", 120)) << two.receiver.unread();
        EXPECT_TRUE(two.sender.expect("Kermit: ", 60)) << two.sender.unread();
        judge(two.receiver, two.incoming.read("noisy.bin"), content);
        arrived += two.receiver.screen().find(summary("received", 1)) != std::string::npos;
    }
    EXPECT_GE(arrived, 2);  // retries get most of them through
}

TEST(KermitE2E, PeersOverABadLine) {
    NEED_KERMITS();
    int arrived = 0;
    for (unsigned seed = 4; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        TempDir from;
        std::string content = e2e::binary_content(200000, seed);
        from.write("noisy.bin", content);
        Zek receiver;
        ASSERT_TRUE(
            e2e::start_transfers(receiver, FAULT_PACE + "cd " + receiver.dir().path() + "\r"));
        int line = receiver.open_line();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        receiver.type("rk\r");
        ASSERT_TRUE(receiver.expect("Receiving with Kermit"));
        {
            e2e::FaultRelay relay(pair[0], line, seed, 0.05, KERMIT_FAULTS);
            Peer gk({"gkermit", "-P", "-i", "-s", "noisy.bin"}, from.path(), pair[1]);
            ASSERT_TRUE(receiver.expect("Kermit: ", 120)) << receiver.unread() << gk.errors();
            gk.wait(30);
        }
        judge(receiver, receiver.dir().read("noisy.bin"), content);
        arrived += receiver.screen().find(summary("received", 1)) != std::string::npos;
        close(pair[0]);
        close(pair[1]);
        close(line);
    }
    EXPECT_GE(arrived, 1);
}

}  // namespace

namespace {

TEST(KermitE2E, SkToGkermitOverABadLine) {
    NEED_KERMITS();
    TempDir to;
    std::string content = e2e::binary_content(200000, 6);
    Zek sender;
    sender.dir().write("noisy.bin", content);
    ASSERT_TRUE(e2e::start_transfers(sender, FAULT_PACE + "cd " + sender.dir().path() + "\r"));
    int line = sender.open_line();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    {
        e2e::FaultRelay relay(line, pair[0], 6, 0.05, KERMIT_FAULTS);
        Peer gk({"gkermit", "-P", "-i", "-r"}, to.path(), pair[1]);
        sender.type("sk noisy.bin\r");
        ASSERT_TRUE(sender.expect("Kermit: ", 120)) << sender.unread();
        int status = gk.wait(30);
        if (sender.screen().find(summary("sent", 1)) != std::string::npos) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(to.read("noisy.bin") == content);
        } else {
            EXPECT_NE(sender.screen().find("failed"), std::string::npos);
        }
    }
    close(pair[0]);
    close(pair[1]);
    close(line);
}

}  // namespace
