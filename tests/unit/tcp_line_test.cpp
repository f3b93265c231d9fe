// The line that places calls over TCP, against a server on loopback: the
// call at start, the carrier, DTR hanging up and calling again, and telnet.
#include "platform/tcp_line.h"

#include <gtest/gtest.h>

#include "tcp_test_peer.h"

namespace zek {
namespace {

using namespace tcp_test;

LineAddress loopback(int port, bool telnet) {
    return {"127.0.0.1", std::to_string(port), telnet, true};
}

class TcpLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = serve_on(port);
        ASSERT_GE(server, 0);
    }
    void TearDown() override {
        if (far >= 0) ::close(far);
        if (server >= 0) ::close(server);
    }
    void call(bool telnet = false) {
        std::string error;
        ASSERT_TRUE(line.open(loopback(port, telnet), error)) << error;
        far = accept_one(server);
        ASSERT_GE(far, 0);
    }
    int port = 0;
    int server = -1;
    int far = -1;  // the server's end of the call
    TcpLine line;
};

TEST_F(TcpLineTest, CarriesBytesBothWaysAndLosesCarrierWhenTheFarEndCloses) {
    call();
    EXPECT_EQ(line.modem_status(), unsigned(LINE_CTS | LINE_DSR | LINE_DCD));
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    line_send(line, every);
    EXPECT_EQ(read_bytes(far, every.size()), every);
    send_all(far, every);
    EXPECT_EQ(line_read(line, every.size()), every);

    send_all(far, "last words");
    ::close(far);
    far = -1;
    EXPECT_EQ(line_read(line, 10), "last words");  // nothing the far end sent is lost
    line_read(line, 1, 200);
    EXPECT_FALSE(wait_would_wake(line));  // reading the close ended the call
    EXPECT_EQ(line.modem_status() & LINE_DCD, 0u);
    line_send(line, "into the void");  // dropped, without harm
}

TEST_F(TcpLineTest, DroppingDtrHangsUpAndRaisingItCallsAgain) {
    call();
    line.write(reinterpret_cast<const unsigned char*>("bye"), 3);
    line.set_dtr(false);
    bool closed = false;
    EXPECT_EQ(read_to_end(far, closed), "bye");  // what was written goes out before the hang-up
    EXPECT_TRUE(closed);
    EXPECT_EQ(line.modem_status() & LINE_DCD, 0u);
    EXPECT_FALSE(wait_would_wake(line));

    line.set_dtr(true);
    ::close(far);
    far = accept_one(server);
    ASSERT_GE(far, 0);
    EXPECT_TRUE(line.modem_status() & LINE_DCD);
    line.set_dtr(true);  // raising DTR with a call up places no second call
    EXPECT_FALSE(readable(server, 100));
}

TEST_F(TcpLineTest, AFailedCallLeavesAWorkingLineThatCallsAgainOnDtr) {
    ::close(server);  // nobody answers at this port now
    server = -1;
    std::string error;
    EXPECT_FALSE(line.open(loopback(port, false), error));
    EXPECT_EQ(error, "Connection refused");
    EXPECT_EQ(line.modem_status(), unsigned(LINE_CTS | LINE_DSR));
    EXPECT_EQ(line.poll_request().fd, -1);
    unsigned char buf[8];
    EXPECT_EQ(line.read(buf, sizeof buf), 0u);
    line_send(line, "nobody hears this");

    server = serve_on(port);
    ASSERT_GE(server, 0);
    line.write(reinterpret_cast<const unsigned char*>("stale"), 5);  // not flushed before the call
    line.set_dtr(true);
    far = accept_one(server);
    ASSERT_GE(far, 0);
    EXPECT_TRUE(line.modem_status() & LINE_DCD);
    line.flush();
    EXPECT_EQ(read_bytes(far, 1, nullptr, 100), "");  // the bytes sent without a call never arrive
}

// A telnet call: our offers go out first, the far end's commands never show
// as data, and once binary is agreed bytes pass as they are, 255 doubled.
TEST_F(TcpLineTest, TelnetCallNegotiatesBinary) {
    call(true);
    std::string offers = read_bytes(far, 12);
    EXPECT_NE(offers.find("\xff\xfb\x00", 0, 3), std::string::npos);  // WILL BINARY
    EXPECT_NE(offers.find("\xff\xfd\x00", 0, 3), std::string::npos);  // DO BINARY
    send_all(far, std::string("\xff\xfd\x00\xff\xfb\x00\xff\xfd\x03\xff\xfb\x03", 12));
    send_all(far, std::string("ab\xff\xf1"
                              "c\xff\xff\r\0\r\n",
                              11));
    EXPECT_EQ(line_read(line, 7), std::string("abc\xff\r\0\r\n", 8));
    line_send(line, std::string("\xff\r\0", 3));
    EXPECT_EQ(read_bytes(far, 4), std::string("\xff\xff\r\0", 4));
}

// A call that names no protocol sends no offers; the far end's first bytes
// decide: a telnet command makes it a telnet call (answered, and our offers
// follow), anything else, an IAC of data among it, a raw one for good.
TEST_F(TcpLineTest, CallWithoutProtocolSpeaksWhatTheFarEndSpeaks) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // what the far end sends, piece by piece
        std::string data;                 // what the line reads
        bool telnet;                      // the program answers in telnet
    };
    const Case cases[] = {
        {"raw_data_with_iac",
         {std::string("\x01\xff\xff\xfe", 4)},
         std::string("\x01\xff\xff\xfe", 4),
         false},
        {"iac_of_data_first",
         {std::string("\xff\x01"
                      "ab",
                      4)},
         std::string("\xff\x01"
                     "ab",
                     4),
         false},
        {"telnet_will_binary", {std::string("\xff\xfb\x00hi", 5)}, "hi", true},
        {"iac_alone_then_do", {"\xff", std::string("\xfd\x03ok", 4)}, "ok", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineAddress address{"127.0.0.1", std::to_string(port), true, false};
        std::string error;
        TcpLine detecting;
        ASSERT_TRUE(detecting.open(address, error)) << error;
        int peer = accept_one(server);
        ASSERT_GE(peer, 0);
        EXPECT_EQ(read_bytes(peer, 1, nullptr, 100), "");  // no offers before the far end speaks
        std::string got;
        for (const std::string& piece : c.pieces) {
            send_all(peer, piece);
            readable(peer, 50);  // time for the piece to arrive
            got += line_read(detecting, 0);
        }
        if (got.size() < c.data.size()) got += line_read(detecting, c.data.size() - got.size());
        EXPECT_EQ(got, c.data);
        std::string answer = read_bytes(peer, 3, nullptr, 300);
        EXPECT_EQ(!answer.empty() && answer[0] == '\xff', c.telnet) << answer.size();
        ::close(peer);
    }
}

// A far end whose only byte is 255 and then hangs up sent data, not a
// command: the byte is read before the carrier goes.
TEST_F(TcpLineTest, LoneIacBeforeAHangUpIsData) {
    LineAddress address{"127.0.0.1", std::to_string(port), true, false};
    std::string error;
    ASSERT_TRUE(line.open(address, error)) << error;
    far = accept_one(server);
    ASSERT_GE(far, 0);
    send_all(far, "\xff");
    readable(far, 50);
    EXPECT_EQ(line_read(line, 0), "");  // held: a command may follow
    ::close(far);
    far = -1;
    EXPECT_EQ(line_read(line, 1), "\xff");
    EXPECT_EQ(line.modem_status() & LINE_DCD, 0u);
}

struct AddressCase {
    const char* text;
    const char* default_host;
    bool any_port;
    bool ok;
    const char* host;
    const char* port;
    bool telnet;
};

TEST(TcpLineAddress, ReadsTheLineNames) {
    const AddressCase cases[] = {
        {"example.org:23", nullptr, false, true, "example.org", "23", true},
        {"10.0.0.1:2323,raw", nullptr, false, true, "10.0.0.1", "2323", false},
        {"[::1]:23", nullptr, false, true, "::1", "23", true},
        {"::1:23", nullptr, false, true, "::1", "23", true},
        {"h:23,telnet", nullptr, false, true, "h", "23", true},
        {"2323", "127.0.0.1", true, true, "127.0.0.1", "2323", true},
        {"0.0.0.0:0,raw", "127.0.0.1", true, true, "0.0.0.0", "0", false},
        {"007", "127.0.0.1", true, true, "127.0.0.1", "7", true},
        {"2323", nullptr, false, false, "", "", true},
        {"h:0", nullptr, false, false, "", "", true},
        {"h:65536", nullptr, false, false, "", "", true},
        {"h:99999999999999999999", nullptr, false, false, "", "", true},
        {"h:2x", nullptr, false, false, "", "", true},
        {"h:", nullptr, false, false, "", "", true},
        {":23", nullptr, false, false, "", "", true},
        {"[::1:23", nullptr, false, false, "", "", true},
        {"h:23,fast", nullptr, false, false, "", "", true},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        LineAddress a;
        std::string error;
        ASSERT_EQ(parse_line_address(c.text, c.default_host, c.any_port, a, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.telnet, c.telnet);
    }
    LineAddress a;
    std::string error;
    EXPECT_FALSE(parse_line_address(std::string(300, 'h') + ":23", nullptr, false, a, error));
}

}  // namespace
}  // namespace zek
