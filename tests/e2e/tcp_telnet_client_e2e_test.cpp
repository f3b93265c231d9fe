// The telnet client that Linux users have (Debian's telnet package) calling
// the listening line: it agrees to the host's echo, so what the caller types
// shows once, and its Enter key runs one command and brings one prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "pty_program.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

const char* TELNET = "/usr/bin/telnet";

// The telnet client in a terminal of its own.
struct TelnetClient : e2e::PtyProgram {
    explicit TelnetClient(int port) : PtyProgram({TELNET, "127.0.0.1", std::to_string(port)}) {}
};

TEST(TcpTelnetClientE2E, EchoOnceAndOnePromptPerLine) {
    if (access(TELNET, X_OK) != 0) GTEST_SKIP() << "no telnet client (Debian package telnet)";
    TempDir host;
    host.write("answer.scr", e2e::ANSWER_SCRIPT);
    host.write("note.txt", "hello\n");
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}}, host.path());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);

    TelnetClient caller(port);
    ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    ASSERT_NO_FATAL_FAILURE(e2e::play(caller, {{"dir\r", "note    .txt"}, {"", "\r\nC=>"}}));
    // What the caller typed shows once: the client leaves the echo to the host.
    EXPECT_NE(caller.all().find("\r\nC=>dir\r\n."), std::string::npos) << caller.all();
    ASSERT_NO_FATAL_FAILURE(e2e::play(caller, {
                                                  {"type note.txt\r", "type note.txt\r\n"},
                                                  {"", "\r\nhello\r\n"},
                                                  {"", "\r\nC=>"},
                                                  {"rem\r", "rem\r\n"},
                                                  {"", "\r\nC=>"},
                                              }));
    // One Enter, one prompt: nothing after the last prompt.
    EXPECT_FALSE(caller.expect("C=>", 1)) << caller.all();

    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.type("mdm off\r");
    EXPECT_TRUE(caller.expect("Connection closed by foreign host."));
    z.bye();
}

}  // namespace
