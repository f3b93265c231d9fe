// ZMODEM between the program and lrzsz in both directions, and between two
// copies of the program: batches of awkward sizes and byte values, escaped
// controls, existing files kept, resume, auto-start from terminal mode, and
// the same over TCP, raw and telnet, with a caller in host mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"
#include "support/file_times.h"
#include "support/peer_program.h"
#include "tcp_peer.h"
#include "tcp_server.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::TestFile;
using e2e::Zek;

// Only the bytes that ZMODEM and telnet treat specially.
std::string special_bytes() {
    // The list is an array of chars, not a string literal, so the closing 0 is one of its ten
    // elements and sizeof adds no terminator. Values above 0x7F need the cast because a braced
    // list refuses to narrow an int constant that a signed char can't hold.
    const char specials[] = {0x18,
                             0x11,
                             0x13,
                             static_cast<char>(0x91),
                             static_cast<char>(0x93),
                             static_cast<char>(0xFF),
                             0x10,
                             '\r',
                             '@',
                             0};
    std::string s;
    // Seven and ten share no factor, so stepping by 7 visits all ten values before repeating, and
    // i / 13 shifts the cycle by one every 13 bytes to vary which bytes are neighbours. For
    // example i = 0, 1, 2 picks entries 0, 7, 4, while i = 12 and 13 pick 4 and 2 (91 + 1 = 92)
    // where the plain cycle would give 1.
    for (int i = 0; i < 3000; ++i) s += specials[(i * 7 + i / 13) % sizeof specials];
    return s;
}

// The summaries that the tests wait for ("7 sent", "7 received") count these entries, so adding or
// removing a file means changing those texts too. Three sizes sit just below, at and just above
// 1024 bytes, the usual limit of a ZMODEM data subpacket.
std::vector<TestFile> batch() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"b1023", e2e::binary_content(1023, 2)},
        {"b1024", e2e::binary_content(1024, 3)},
        {"b1025", e2e::binary_content(1025, 4)},
        {"b100000", e2e::binary_content(100000, 5)},
        {"special", special_bytes()},
    };
}

using e2e::lrzsz_installed;

// The assertion only returns from this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop their own test as well.
void start(Zek& z) {
    ASSERT_TRUE(e2e::start_transfers(z));
}

// Files with times of their own, so that the receiver's copy shows the time came along.
void write_batch(const TempDir& dir, const std::vector<TestFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        dir.write(files[i].name, files[i].content);
        // The time is set after the write, since writing would change it again. Each file lies
        // 1000 seconds after the one before: the first gets 1500000000 and the seventh 1500006000,
        // so a time given to the wrong file shows up.
        support::set_mtime(dir.file(files[i].name), 1500000000 + static_cast<time_t>(i) * 1000);
    }
}

void expect_batch(const TempDir& from, const TempDir& to, const std::vector<TestFile>& files) {
    for (const TestFile& f : files) {
        SCOPED_TRACE(f.name);
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing up to 100000 binary
        // bytes; only the size that was read is shown.
        EXPECT_TRUE(to.read(f.name) == f.content) << to.read(f.name).size();
        // A copy that does not exist gives -1 from mtime_of, which can't equal a time set by
        // write_batch, so even the empty file has to be there.
        EXPECT_EQ(support::mtime_of(to.file(f.name)), support::mtime_of(from.file(f.name)));
    }
}

// The command is taken by value, so the caller's option list stays as it was. The names are
// relative, which means the peer has to run in the directory that holds the files.
std::vector<std::string> with_names(std::vector<std::string> argv,
                                    const std::vector<TestFile>& files) {
    for (const TestFile& f : files) argv.push_back(f.name);
    return argv;
}

std::string names_of(const std::vector<TestFile>& files) {
    std::string s;
    // Each name brings its own leading space, so the result can follow a command word directly:
    // "sz" becomes "sz empty one b1023" and so on.
    for (const TestFile& f : files) s += " " + f.name;
    return s;
}

// lrzsz's sz sends the batch to rz, with options on both sides.
void sz_to_rz(const std::vector<std::string>& sz_options, const std::string& rz_word) {
    TempDir from, to;
    std::vector<TestFile> files = batch();
    write_batch(from, files);
    Zek z({}, {}, to.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    // The receiver is up before lrzsz's sz is put on the line, so the sender's first bytes meet a
    // program that is ready for them.
    z.type(rz_word + "\r");
    ASSERT_TRUE(z.expect("Receiving with ZMODEM"));
    LinePeer sz(line, with_names(sz_options, files), from.path());
    ASSERT_TRUE(z.expect("ZMODEM: 7 received, 0 skipped, 0 failed", 20))
        << z.unread() << sz.errors();
    ASSERT_TRUE(z.expect("C>>"));
    // The program's summary tells only the receiver's side; the exit status shows that the sender
    // was content as well.
    EXPECT_EQ(sz.wait(), 0) << sz.errors();
    expect_batch(from, to, files);
    e2e::hang_up_and_leave(z, line);
}

// The program's sz sends the batch to lrzsz's rz.
void program_sz_to_rz(const std::string& sz_word, const std::vector<std::string>& rz_argv) {
    TempDir to;
    std::vector<TestFile> files = batch();
    Zek z;
    // The batch goes into the program's own directory, which exists only once z does, and the cd
    // below makes the relative names on the sz command resolve there.
    write_batch(z.dir(), files);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("cd " + z.dir().path() + "\r");
    ASSERT_TRUE(z.expect("C>>"));
    // The receiving peer gets the line before the sz command is typed, so that the sender has
    // someone to answer it.
    LinePeer rz(line, rz_argv, to.path());
    z.type(sz_word + names_of(files) + "\r");
    ASSERT_TRUE(z.expect("ZMODEM: 7 sent, 0 skipped, 0 failed", 60)) << z.unread() << rz.errors();
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(rz.wait(), 0) << rz.errors();
    expect_batch(z.dir(), to, files);
    e2e::hang_up_and_leave(z, line);
}

// One row of the table below, run by either sz_to_rz or program_sz_to_rz according to
// program_sends.
struct BatchCase {
    const char* name;
    bool program_sends;              // the program's sz to lrzsz's rz, or lrzsz's sz to its rz
    std::vector<std::string> lrzsz;  // lrzsz's command
    const char* program;             // the program's command
    // GoogleTest finds this friend by argument lookup and prints the case's name in its messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

// Within a row, escaping of control characters (-e) is asked for on both sides or on neither.
const BatchCase BATCH_CASES[] = {
    {"LrzszSzToRz", false, {"sz", "-q"}, "rz"},
    {"LrzszSzEscapingControlsToRzEscapingControls", false, {"sz", "-q", "-e"}, "rz -e"},
    {"SzToLrzszRz", true, {"rz", "-q"}, "sz"},
    {"SzEscapingControlsToLrzszRzEscaping", true, {"rz", "-q", "-e"}, "sz -e"},
};

class BatchWithLrzsz : public e2e::LrzszCases<BatchCase> {};

TEST_P(BatchWithLrzsz, FilesArriveWholeWithTheirTime) {
    const BatchCase& c = GetParam();
    // A fatal failure in either helper returns only from the helper, so nothing that relies on its
    // success may follow here.
    if (c.program_sends)
        program_sz_to_rz(c.program, c.lrzsz);
    else
        sz_to_rz(c.lrzsz, c.program);
}

INSTANTIATE_TEST_SUITE_P(ZmodemLrzszE2E, BatchWithLrzsz, ::testing::ValuesIn(BATCH_CASES));

TEST(ZmodemLrzszE2E, SixteenMegabytesBothWays) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir far;
    // 16 << 20 is 16777216 bytes. The file goes out from `far`, and the copy that arrives in
    // `here` is then the source for the way back, so both results are compared with this one
    // string.
    std::string big = e2e::binary_content(16 << 20, 11);
    far.write("big", big);
    TempDir here;
    Zek z({}, {}, here.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("rz\r");
    ASSERT_TRUE(z.expect("Receiving with ZMODEM"));
    {
        // The inner scope destroys the sending peer before the receiving one is given the same
        // line; two peers there at once would take each other's bytes.
        LinePeer sz(line, {"sz", "-q", "big"}, far.path());
        ASSERT_TRUE(z.expect("ZMODEM: 1 received", 60)) << z.unread() << sz.errors();
        EXPECT_EQ(sz.wait(), 0);
    }
    EXPECT_TRUE(here.read("big") == big);
    ASSERT_TRUE(z.expect("C>>"));
    TempDir back;
    LinePeer rz(line, {"rz", "-q"}, back.path());
    z.type("sz big\r");
    ASSERT_TRUE(z.expect("ZMODEM: 1 sent", 60)) << z.unread() << rz.errors();
    EXPECT_EQ(rz.wait(), 0) << rz.errors();
    EXPECT_TRUE(back.read("big") == big);
    e2e::hang_up_and_leave(z, line);
}

// An existing file is kept and the sender told to skip it; with resume, a
// file that holds the start of the incoming one is completed.
TEST(ZmodemLrzszE2E, ExistingFileKeptAndCutFileResumed) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from;
    std::string whole = e2e::binary_content(300000, 7);
    from.write("keep", "new content");
    from.write("cut", whole);
    Zek z;
    z.dir().write("keep", "old content");
    // The cut lies inside a 1024-byte block (123457 = 120 * 1024 + 577), so the resume has to work
    // from an arbitrary offset and not only from a block boundary.
    z.dir().write("cut", whole.substr(0, 123457));
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("cd " + z.dir().path() + "\r");
    ASSERT_TRUE(z.expect("C>>"));
    z.type("rz\r");
    ASSERT_TRUE(z.expect("Receiving with ZMODEM"));
    {
        // Without -r the shortened file counts as an existing file like any other, hence two
        // skipped and both left as they were.
        LinePeer sz(line, {"sz", "-q", "keep", "cut"}, from.path());
        ASSERT_TRUE(z.expect("ZMODEM: 0 received, 2 skipped, 0 failed", 60)) << z.unread();
        // The wait only makes sure that sz has left the line before the next peer takes it; its
        // status is not checked, as no file was transferred.
        sz.wait();
    }
    EXPECT_NE(z.screen().find("`keep' exists: skipped (rz -y replaces, rz -r resumes)"),
              std::string::npos);
    EXPECT_EQ(z.dir().read("keep"), "old content");
    EXPECT_EQ(z.dir().read("cut"), whole.substr(0, 123457));
    ASSERT_TRUE(z.expect("C>>"));
    z.type("rz -r\r");
    ASSERT_TRUE(z.expect("Receiving with ZMODEM"));
    LinePeer sz(line, {"sz", "-q", "-r", "cut"}, from.path());
    // The offset is the length of the part already there, so the sender has 300000 - 123457 =
    // 176543 bytes left to send.
    ASSERT_TRUE(z.expect("Resuming `cut' at 123457", 60)) << z.unread();
    ASSERT_TRUE(z.expect("ZMODEM: 1 received, 0 skipped, 0 failed", 60)) << z.unread();
    EXPECT_EQ(sz.wait(), 0);
    // Comparing the whole content also checks the seam: a byte lost or repeated at the offset
    // would make it differ.
    EXPECT_TRUE(z.dir().read("cut") == whole);
    e2e::hang_up_and_leave(z, line);
}

// lrzsz's rz resumes a file that the program's sz -r sends again.
TEST(ZmodemLrzszE2E, LrzszRzResumesWhatSzSends) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir to;
    std::string whole = e2e::binary_content(200000, 8);
    // The receiver starts with 70001 of 200000 bytes, again a length that is no multiple of 1024.
    to.write("cut", whole.substr(0, 70001));
    Zek z;
    z.dir().write("cut", whole);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    LinePeer rz(line, {"rz", "-q", "-r"}, to.path());
    // The full path saves a cd. The copy is still looked for as plain "cut" in `to`, so the
    // directory part must not travel with the name.
    z.type("sz -r " + z.dir().file("cut") + "\r");
    ASSERT_TRUE(z.expect("ZMODEM: 1 sent", 60)) << z.unread() << rz.errors();
    EXPECT_EQ(rz.wait(), 0) << rz.errors();
    EXPECT_TRUE(to.read("cut") == whole);
    e2e::hang_up_and_leave(z, line);
}

// In terminal mode the far end's sz starts the receive; afterwards the
// session is terminal mode again.
TEST(ZmodemLrzszE2E, TerminalModeReceivesWhenTheFarEndSends) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from;
    std::vector<TestFile> files = {{"auto.bin", e2e::binary_content(50000, 9)}};
    write_batch(from, files);
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("cd " + z.dir().path() + "\r");
    ASSERT_TRUE(z.expect("C>>"));
    z.type("term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    {
        // No rz is typed here: the bytes that sz sends are what makes the program leave plain
        // display and receive.
        LinePeer sz(line, {"sz", "-q", "auto.bin"}, from.path());
        ASSERT_TRUE(z.expect("ZMODEM receive started by the far end", 30)) << z.unread();
        ASSERT_TRUE(z.expect("ZMODEM: 1 received, 0 skipped, 0 failed", 60)) << z.unread();
        EXPECT_EQ(sz.wait(), 0);
    }
    expect_batch(from, z.dir(), files);
    // With the peer gone the test writes to the line itself; the text appears on the screen only
    // if the program is showing incoming data again.
    e2e::write_all(line, "still here\r\n");
    ASSERT_TRUE(z.expect("still here"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    // With auto-start off the header is only shown.
    z.type("set zauto off\r");
    ASSERT_TRUE(z.expect("C>>"));
    z.type("term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    // These are the opening bytes of a ZMODEM sender's hex header. The literal is split because a
    // hex escape takes in every hex digit that follows it, so "\x18B0..." in one piece would be
    // read as a single oversized character.
    e2e::write_all(line,
                   "**\x18"
                   "B00000000000000\r\n");
    ASSERT_TRUE(z.expect("B00000000000000"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    // The message was shown earlier in this test, when auto-start was on, so the search begins at
    // the command that turned it off.
    EXPECT_EQ(z.screen().find("started by the far end", z.screen().find("set zauto off")),
              std::string::npos);
    e2e::hang_up_and_leave(z, line);
}

TEST(ZmodemBetweenCopiesE2E, BatchOverThePseudoTerminals) {
    std::vector<TestFile> files = batch();
    e2e::TwoCopies two;
    write_batch(two.outgoing, files);
    ASSERT_NO_FATAL_FAILURE(two.start());
    two.join();
    two.receiver.type("rz\r");
    ASSERT_TRUE(two.receiver.expect("Receiving with ZMODEM"));
    // The pattern has to take in all seven files although none of their names has a dot.
    two.sender.type("sz *.*\r");
    ASSERT_TRUE(two.sender.expect("ZMODEM: 7 sent, 0 skipped, 0 failed", 60))
        << two.sender.unread();
    ASSERT_TRUE(two.receiver.expect("ZMODEM: 7 received, 0 skipped, 0 failed", 60))
        << two.receiver.unread();
    two.part();
    expect_batch(two.outgoing, two.incoming, files);
    two.bye();
}

// Two copies over TCP: one answers on a listening line, the other calls it.
void between_copies_over_tcp(const char* suffix) {
    std::vector<TestFile> files = batch();
    // Port 0 lets the system pick a free port, so tests running side by side don't collide;
    // listening_port then finds out which one it was.
    Zek answerer({}, {{"ZEK_COM1", std::string("listen:0") + suffix}});
    int port = e2e::listening_port(answerer);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(answerer.expect("C>>"));
    answerer.type("set pause 10\rlisten\r");
    ASSERT_TRUE(answerer.expect("Waiting for call"));
    // The caller is created only after the answerer waits for a call, and gets the same suffix, so
    // that both ends agree on telnet or raw.
    Zek caller({}, {{"ZEK_COM1", "tcp:127.0.0.1:" + std::to_string(port) + suffix}});
    write_batch(caller.dir(), files);
    ASSERT_NO_FATAL_FAILURE(start(caller));
    ASSERT_TRUE(answerer.expect("Call Answered", 30)) << answerer.unread();
    // The answerer moves to its own directory before rz, because that is where expect_batch looks
    // for the copies.
    answerer.type("set pause 460\rcd " + answerer.dir().path() + "\rrz\r");
    ASSERT_TRUE(answerer.expect("Receiving with ZMODEM"));
    caller.type("cd " + caller.dir().path() + "\rsz *.*\r");
    ASSERT_TRUE(caller.expect("ZMODEM: 7 sent, 0 skipped, 0 failed", 60)) << caller.unread();
    ASSERT_TRUE(answerer.expect("ZMODEM: 7 received, 0 skipped, 0 failed", 60))
        << answerer.unread();
    expect_batch(caller.dir(), answerer.dir(), files);
    caller.bye();
    answerer.bye();
}

TEST(ZmodemBetweenCopiesE2E, BatchOverTelnet) {
    between_copies_over_tcp("");
}

TEST(ZmodemBetweenCopiesE2E, BatchOverRawTcp) {
    between_copies_over_tcp(",raw");
}

// A caller in host mode runs rz and sz with lrzsz on its end of a telnet
// call: every byte value passes both ways.
TEST(ZmodemLrzszE2E, TelnetCallerUploadsAndDownloads) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir host, far;
    // The special bytes open the upload and close the download, so the two files between them test
    // both edges of a transfer.
    std::string up = special_bytes() + e2e::binary_content(70000, 12);
    std::string down = e2e::binary_content(90000, 13) + special_bytes();
    far.write("up.bin", up);
    host.write("down.bin", down);
    host.write("answer.scr", e2e::ANSWER_SCRIPT);
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}}, host.path());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);
    e2e::NetPeer caller(e2e::tcp_dial(port), true);
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    caller.type("rz\r");
    ASSERT_TRUE(caller.expect("Start your send mode now..."));
    // transfer returns only when lrzsz has ended, and is true only for status 0, so the summary
    // below can be waited for straight away.
    ASSERT_TRUE(caller.transfer({"sz", "up.bin"}, far.path()));
    ASSERT_TRUE(z.expect("ZMODEM: 1 received, 0 skipped, 0 failed")) << z.unread();
    EXPECT_TRUE(host.read("up.bin") == up);
    // The prompt may have been swallowed by sz along with the last reply, so Enter asks for a
    // fresh one.
    caller.type("\r");
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    caller.type("sz down.bin\r");
    ASSERT_TRUE(caller.expect("Start your receive mode now..."));
    ASSERT_TRUE(caller.transfer({"rz"}, far.path()));
    ASSERT_TRUE(z.expect("ZMODEM: 1 sent, 0 skipped, 0 failed")) << z.unread();
    EXPECT_TRUE(far.read("down.bin") == down);
    z.type("q");
    EXPECT_EQ(z.wait_exit(), 0);
}

// The program calls a raw TCP port where lrzsz takes the call.
void raw_tcp_with_lrzsz(bool program_sends) {
    // The skip returns from this helper only, which is enough because the tests that call it do
    // nothing afterwards.
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir here, far;
    std::string content = special_bytes() + e2e::binary_content(200000, 14);
    (program_sends ? here : far).write("net.bin", content);
    e2e::TcpServer server;
    ASSERT_TRUE(server.listening());
    Zek z({}, {{"ZEK_COM1", server.line(",raw")}}, here.path());
    int call = server.accept();
    ASSERT_GE(call, 0);
    std::vector<std::string> peer = program_sends ? std::vector<std::string>{"rz", "-q"}
                                                  : std::vector<std::string>{"sz", "-q", "net.bin"};
    pid_t lrzsz = support::start_program(peer, far.path(), call);
    // lrzsz has the connection now; if the test kept its own descriptor, the call would stay open
    // after lrzsz ended.
    close(call);
    ASSERT_NO_FATAL_FAILURE(start(z));
    z.type(program_sends ? "sz net.bin\r" : "rz\r");
    ASSERT_TRUE(z.expect(program_sends ? "ZMODEM: 1 sent, 0 skipped, 0 failed"
                                       : "ZMODEM: 1 received, 0 skipped, 0 failed",
                         60))
        << z.unread();
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
    support::wait_program(lrzsz, 20);  // lrzsz finishes writing, or is killed
    EXPECT_TRUE((program_sends ? far : here).read("net.bin") == content);
}

TEST(ZmodemLrzszE2E, SzToLrzszOverRawTcp) {
    raw_tcp_with_lrzsz(true);
}

TEST(ZmodemLrzszE2E, LrzszToRzOverRawTcp) {
    raw_tcp_with_lrzsz(false);
}

}  // namespace
