// The prompt as people use it in a real terminal and over telnet: pasted and
// typed-ahead lines all run, the cursor keys edit and recall lines however
// their bytes arrive, and help and usage lines say what a command takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;

const std::string LEFT = "\x1b[D", UP = "\x1b[A", DOWN = "\x1b[B", HOME = "\x1bOH";

std::string ten_lines(const std::string& command) {
    std::string keys;
    for (int i = 0; i < 10; ++i) keys += command + std::to_string(i) + "\r";
    return keys;
}

// At the first prompt, types a file of `content` and waits for `shown` of
// it: the program is busy showing the rest.
void typing_a_big_file(Zek& z, const std::string& content, const std::string& shown) {
    z.dir().write("big.txt", content);
    ASSERT_TRUE(z.expect("C>>"));
    z.type("type " + z.dir().file("big.txt") + "\r");
    ASSERT_TRUE(z.expect(shown));
}

TEST(PromptE2E, PasteOfTenLinesRunsTen) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    z.type(ten_lines("echo line"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(z.expect("\r\nline" + std::to_string(i) + "\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.screen().find("Invalid"), std::string::npos);
    z.bye();
}

TEST(PromptE2E, KeysTypedDuringLongOutputAreReadAfterwardsInOrder) {
    Zek z;
    ASSERT_NO_FATAL_FAILURE(typing_a_big_file(
        z, std::string(4000, 'x') + "\n" + std::string(200000, 'y') + "\nEND\n", "xxxxxxxx"));
    z.type("echo first\recho second\r");  // while the file is still being shown
    ASSERT_TRUE(z.expect("END\r\n"));
    ASSERT_TRUE(z.expect("\r\nfirst\r\n"));
    ASSERT_TRUE(z.expect("\r\nsecond\r\n"));
    z.bye();
}

TEST(PromptE2E, OutputKeysStillPauseAndStop) {
    Zek z;
    ASSERT_NO_FATAL_FAILURE(typing_a_big_file(z, std::string(300000, 'y') + "\nEND\n", "yyyy"));
    z.type("\x13");  // Ctrl-S pauses; the key after it goes on and is used up
    z.type("q");
    z.type("\x03");  // Ctrl-C ends the listing
    z.type("echo after\r");
    ASSERT_TRUE(z.expect("\r\nafter\r\n"));
    EXPECT_EQ(z.screen().find("END"), std::string::npos);
    EXPECT_EQ(z.screen().find("qecho"), std::string::npos);
    // A key still breaks a running loop, and is used up.
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"while rem; sleep 1; end; echo out\r", "echo out\r\n"},
        {"k", "out\r\n"},
        {"echo next\r", "\r\nC>>echo next\r\nnext\r\n"},
    }));
    z.bye();
}

TEST(PromptE2E, CtrlSPausesUntilAKeyThatIsUsedUp) {
    Zek z;
    ASSERT_NO_FATAL_FAILURE(typing_a_big_file(z, std::string(300000, 'y') + "\nEND\n", "yyyy"));
    z.type("\x13");
    EXPECT_FALSE(z.expect("END", 0.5));  // paused
    ASSERT_NO_FATAL_FAILURE(z.play({{"z", "END\r\n"}, {"echo ok\r", "\r\nC>>echo ok\r\nok\r\n"}}));
    z.bye();
}

TEST(PromptE2E, CursorKeysSplitAtEveryByteEditMidLine) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    // Every byte of every sequence arrives on its own.
    z.type_slowly("echo abd" + LEFT + "c" + HOME + "\x1b[3~" + "E\r");
    ASSERT_TRUE(z.expect("\r\nabcd\r\n\r\nC>>")) << z.screen();  // Echo abcd ran
    // An ESC whose sequence never comes is the keys it was.
    z.type("echo \x1b[");
    ASSERT_TRUE(z.expect("echo "));
    usleep(1200000);
    z.type("z\r");
    ASSERT_TRUE(z.expect("^[[z\r\n"));
    z.bye();
}

TEST(PromptE2E, HistoryOverTenLinesAndItsFileForLocalLinesOnly) {
    TempDir state;
    Zek z({}, {{"ZEK_HISTORY", ""}, {"XDG_STATE_HOME", state.path()}});
    ASSERT_TRUE(z.expect("C>>"));
    for (int i = 0; i < 10; ++i) {
        z.type("echo h" + std::to_string(i) + "\r");
        ASSERT_TRUE(z.expect("\r\nh" + std::to_string(i) + "\r\n"));
    }
    std::string up10;
    for (int i = 0; i < 10; ++i) up10 += UP;
    z.type_slowly(up10 + "\r", 0.01);
    ASSERT_TRUE(z.expect("\r\nh0\r\n"));
    z.type_slowly(UP + UP + UP + DOWN + "\r", 0.01);  // h0, h9, h8, then back to h9
    ASSERT_TRUE(z.expect("\r\nh9\r\n"));
    z.bye();
    std::string file = state.read("zek/history");
    EXPECT_EQ(file.substr(0, 16), "echo h0\necho h1\n");
    EXPECT_NE(file.find("echo h9\necho h0\necho h9\nbye\n"), std::string::npos) << file;
    // The next run starts with those lines.
    Zek again({}, {{"ZEK_HISTORY", ""}, {"XDG_STATE_HOME", state.path()}});
    ASSERT_TRUE(again.expect("C>>"));
    again.type_slowly(UP + UP + "\r", 0.01);
    ASSERT_TRUE(again.expect("\r\nh9\r\n"));
    again.type("quit\r");
    EXPECT_EQ(again.wait_exit(), 0);
}

TEST(PromptE2E, HelpUsageBannerAndOptions) {
    Zek z({"-pZ"});
    ASSERT_TRUE(z.expect("help lists the commands, help NAME tells of one; bye leaves\r\n"));
    ASSERT_TRUE(z.expect("ERROR: Unknown option -Z \a\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    z.type("help cap\r");
    ASSERT_TRUE(z.expect(
        "help cap\r\ncap; cap open FILE [-a]; cap save|zap|close|on|off|xon|none; cap SIZE\r\n"));
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"cap open\r", "Invalid command\r\nusage: cap open FILE [-a]\r\n"},
        {"nosuchword\r", "Invalid command\r\n\r\nC>>"},
        {"yn Go on?\r", "Go on? (y/n) "},
        {"y", "y\r\n"},
    }));
    z.type("exit\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

// The names help lists, read from its output (several lines, then a blank one).
std::vector<std::string> listed_names(Zek& z, const std::string& prompt) {
    z.type("help\r");
    if (!z.expect("Commands:\r\n") || !z.expect("\r\n\r\n" + prompt)) return {};
    std::string list = z.screen().substr(z.screen().rfind("Commands:\r\n") + 11);
    std::vector<std::string> names;
    for (std::size_t at = 0; (at = list.find_first_not_of(" \r\n", at)) < list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos || list.compare(at, 2, "\r\n") == 0) break;
        names.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

TEST(PromptE2E, HelpNameForEveryCommand) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    std::vector<std::string> names = listed_names(z, "C>>");
    ASSERT_GT(names.size(), 30u);
    std::string keys;
    for (const std::string& name : names) keys += "help " + name + "\r";
    z.type(keys);
    for (const std::string& name : names) {
        ASSERT_TRUE(z.expect("help " + name + "\r\n" + name)) << name;
        ASSERT_TRUE(z.expect("\r\nC>>")) << name;
    }
    EXPECT_EQ(z.screen().find("No command"), std::string::npos);
    z.bye();
}

// A caller over telnet on a listening line.
class TelnetCall {
  public:
    explicit TelnetCall(const std::map<std::string, std::string>& env = {}) {
        host_.write("answer.scr", e2e::ANSWER_SCRIPT);
        std::map<std::string, std::string> all = env;
        all["ZEK_COM1"] = "listen:0";
        z_ = std::make_unique<Zek>(std::vector<std::string>{"answer.scr"}, all, host_.path());
    }
    // Dials in; false when the caller does not get the prompt.
    bool dial() {
        int port = e2e::start_host(*z_);
        if (port <= 0) return false;
        caller_ = std::make_unique<NetPeer>(e2e::tcp_dial(port), true);
        return caller_->expect("\r\nC=>");
    }
    Zek& host() { return *z_; }
    NetPeer& caller() { return *caller_; }
    void release() { z_->release_caller(); }

  private:
    TempDir host_;
    std::unique_ptr<Zek> z_;
    std::unique_ptr<NetPeer> caller_;
};

TEST(PromptE2E, TelnetCallerPasteRunsEveryLine) {
    TelnetCall call;
    ASSERT_TRUE(call.dial());
    call.caller().type(ten_lines("rem "));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(call.caller().expect("rem " + std::to_string(i) + "\r\n\r\nC=>"));
    EXPECT_EQ(call.caller().all().find("Invalid"), std::string::npos);
    call.release();
    call.host().bye();
}

TEST(PromptE2E, TelnetCallerEditsAndRecallsWithTheirScreenInStep) {
    TempDir state;
    TelnetCall call({{"ZEK_HISTORY", ""}, {"XDG_STATE_HOME", state.path()}});
    ASSERT_TRUE(call.dial());
    NetPeer& c = call.caller();
    // One byte at a time, sequences split at every byte.
    for (char k : "hlp" + LEFT + LEFT + "e" + "\x05" + " rem\r") {
        c.type(std::string(1, k));
        usleep(20000);
    }
    ASSERT_TRUE(c.expect("hlp\b\belp\b\blp rem\r\nrem [ANYTHING]\r\n"));
    ASSERT_TRUE(c.expect("\r\nC=>"));
    for (char k : UP + UP + "\r") {  // only the caller's own line is there
        c.type(std::string(1, k));
        usleep(20000);
    }
    ASSERT_TRUE(c.expect("help rem\r\nrem [ANYTHING]\r\n"));
    ASSERT_TRUE(c.expect("\r\nC=>"));
    EXPECT_EQ(c.all().find("answer"), std::string::npos);
    // The host's screen showed the same editing.
    EXPECT_TRUE(call.host().expect("hlp\b\belp\b\blp rem\r\n"));
    // Help for the caller only of what the caller may run.
    const char* refused[] = {"del", "mdm",  "remote", "baud",   "set", "script", "listen", "sleep",
                             "yn",  "test", "term",   "rxwait", "cap", "cls",    "dos"};
    std::string keys;
    for (const char* name : refused) keys += std::string("help ") + name + "\r";
    c.type(keys);
    for (const char* name : refused)
        ASSERT_TRUE(c.expect(std::string(name) + " not allowed from remote user.\a\r\n"));
    call.release();
    call.host().bye();
    std::string file = state.read("zek/history");
    EXPECT_EQ(file.find("rem"), std::string::npos) << file;
    EXPECT_NE(file.find("bye"), std::string::npos) << file;
}

}  // namespace
