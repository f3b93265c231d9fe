// The XMODEM sender against a scripted receiver on the fake line, in virtual
// time: the blocks of a file, every kind of answer, the question after six
// attempts, the start and EOT waits, the name blocks and the byte trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings.h"
#include "files/paths.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/xmodem/sender.h"
#include "transfer/xmodem/wire.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

std::string pattern(std::size_t count, unsigned seed = 3) {
    return varied_bytes(count, 7, seed);
}

// The base class is constructed before the receiver member, so the member can bind to the
// fixture's line and clock in the initializer. Tests that loop over cases build a local
// ScriptedReceiver instead, so that its recorded blocks, numbers and times start empty for each
// case.
class XmodemSenderTest : public TransferTest {
  protected:
    XmodemSenderTest() : receiver(fake.line, fake.clock) {}
    // The answer to every block numbered `number`: `answer`; ACK to the rest.
    void answer_block(int number, const std::string& answer) {
        // A block has its number in the second byte, while EOT is a single byte, so the size test
        // keeps EOT out of the comparison. The cast matters for numbers above 127, which a signed
        // char would turn negative. Both values are captured by copy because the lambda is called
        // after answer_block has returned.
        receiver.reply = [number, answer](int, bool good, const std::string& bytes) {
            if (bytes.size() > 1 && static_cast<unsigned char>(bytes[1]) == number) return answer;
            return std::string(1, good ? ACK : NAK);
        };
    }
    ScriptedReceiver receiver;
};

TEST_F(XmodemSenderTest, FileGoesOutInWholeBlocks) {
    // Size 0 must send no block at all, just the EOT. 257 * 128 is long enough to carry the block
    // number past its one-byte range.
    const std::size_t sizes[] = {0, 1, 127, 128, 130, 256, 384, 513, 257 * 128};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        ScriptedReceiver r(fake.line, fake.clock);
        r.start();
        std::string content = pattern(size);
        ASSERT_EQ(send("f.bin", content), 1);
        EXPECT_EQ(r.data(), padded(content));
        // Rounds up to whole blocks: 0 gives 0, 1 and 128 give 1, 130 gives 2, 513 gives 5.
        ASSERT_EQ(r.numbers.size(), (size + 127) / 128);
        // Numbers start at 1 and wrap to 0, not to 1: the 256th block (i = 255) is numbered 0 and
        // the 257th is numbered 1.
        for (std::size_t i = 0; i < r.numbers.size(); ++i) EXPECT_EQ(r.numbers[i], (i + 1) & 0xFF);
        EXPECT_EQ(r.eots, 1);
        EXPECT_EQ(r.stray, "");
    }
}

TEST_F(XmodemSenderTest, MessagesAndProgressMarks) {
    receiver.start();
    ASSERT_EQ(send("two.txt", std::string(130, 'x')), 1);
    // 130 bytes make two blocks: the first prints the numbered mark with its dot, the second adds
    // one more dot.
    EXPECT_EQ(out(), crlf("\nWaiting to send `two.txt'\n\n<   1>..Transfer complete\n"));

    fake.screen.reset();
    receiver.start();
    ASSERT_EQ(send("big", std::string(301 * 128, 'y')), 1);
    std::string marks;
    // A new line of marks begins at blocks 1, 51, 101 and so on up to 301. The head already holds
    // the dot of its own block, so a full line needs 49 more. At 251 the test 301 <= 301 still
    // gives a full line; at 301 no block follows, so nothing is added.
    for (int first = 1; first <= 301; first += 50) {
        char head[16];
        std::snprintf(head, sizeof head, "\n<%4d>.", first);
        marks += head + std::string(first + 50 <= 301 ? 49 : 0, '.');
    }
    EXPECT_EQ(out(), crlf("\nWaiting to send `big'\n" + marks + "Transfer complete\n"));
}

// The receiver's first answer to block 1 and what the sender makes of it.
struct AnswerCase {
    const char* name;
    std::string answer;
    int result;
    std::string message;
    std::size_t sendings;  // how often block 1 went out
};

TEST_F(XmodemSenderTest, AnswersToABlock) {
    const AnswerCase cases[] = {
        {"ack", "\x06", 1, "", 1},
        {"nothing", "", 1, "\nTimeout on sector ACK.  attempt 0", 2},
        {"nak", "\x15", 1, "\nReceived NAK for sector ACK. attempt 0", 2},
        {"stray_then_ack", "A\x06", 1, "\n1 stray byte while waiting for the ACK of block 1.", 1},
        {"single_can_then_ack", "\x18\x06", 1,
         "\n1 stray byte while waiting for the ACK of block 1.", 1},
        {"strays_then_ack", "abc\x06", 1, "\n3 stray bytes while waiting for the ACK of block 1.",
         1},
        {"stray_then_nothing", "A", 1,
         "\nTimeout on sector ACK.  attempt 0\n1 stray byte while waiting for the ACK of block 1.",
         2},
        {"two_cans", "\x18\x18", 0, "\nReceiver CANcelled transmission", 1},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        ScriptedReceiver r(fake.line, fake.clock);
        bool first = true;
        r.reply = [&](int, bool, const std::string& bytes) {
            if (bytes.size() > 1 && bytes[1] == 1 && first) {
                first = false;
                return c.answer;
            }
            return std::string(1, ACK);
        };
        r.start();
        std::string content = pattern(2 * 128);
        EXPECT_EQ(send("a", content), c.result);
        std::size_t ones = std::count(r.numbers.begin(), r.numbers.end(), 1);
        EXPECT_EQ(ones, c.sendings);
        std::string expected = "\nWaiting to send `a'\n\n<   1>." + c.message;
        EXPECT_EQ(out().substr(0, crlf(expected).size()), crlf(expected)) << out();
        if (c.result == 1) {
            EXPECT_EQ(r.data(ones - 1), content);
        }
    }
}

TEST_F(XmodemSenderTest, AnswerWaitIsHundredTicks) {
    set_remote_user(1);  // no question at the end
    ScriptedReceiver r(fake.line, fake.clock);
    r.reply = [](int, bool, const std::string&) { return std::string(); };
    // Nobody asks to start: the sender starts by itself after 400 ticks.
    EXPECT_EQ(send("x", "abc"), 0);
    ASSERT_EQ(r.frame_times.size(), 6u);
    // The six sendings fall at 400, 500, 600, 700, 800 and 900 ticks. The times are compared with
    // the clock itself, not with a saved start, so nothing before the send may advance it.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.frame_times[i], (400 + 100 * i) * TICK);
    EXPECT_NE(out().find(crlf("\nTimeout on sector ACK.  attempt 5")), std::string::npos);
    EXPECT_NE(out().find(crlf("\nNo ACKnowledgment of sector, aborting\n\a\a")), std::string::npos);
    set_remote_user(0);
}

// Block 2 is refused six times; then the user answers.
struct GiveUpCase {
    const char* name;
    const char* keys;
    bool remote;
    int refusals;  // NAKs for block 2 before it is taken
    int result;
    const char* shown;  // after the sixth refusal
};

TEST_F(XmodemSenderTest, SixFailedAttemptsAskRetryIgnoreAbort) {
    // In the retry case, six of the seven refusals use up attempts 0 to 5 and bring the question.
    // The answer r starts the count again, so the seventh refusal prints attempt 0 and the next
    // sending is taken. A count of 1000 stands for a block that is never accepted within the test:
    // Ignore then moves on to block 3, whose progress dot follows the answer.
    const GiveUpCase cases[] = {
        {"abort", "a", false, 1000, 0,
         "\n\a\aRetry Ignore Abort ? a\n\nNo ACKnowledgment of sector, aborting\n\a\a"},
        {"remote_user", "", true, 1000, 0, "\nNo ACKnowledgment of sector, aborting\n\a\a"},
        {"retry", "r", false, 7, 1,
         "\n\a\aRetry Ignore Abort ? r\n\nReceived NAK for sector ACK. attempt 0"},
        {"ignore", "i", false, 1000, 1, "\n\a\aRetry Ignore Abort ? i\n."},
    };
    std::string content = pattern(3 * 128);
    for (const GiveUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        set_remote_user(c.remote ? 1 : 0);
        // The key arrives an hour ahead in virtual time, far beyond the waits for answers, so it
        // is still unread when the question comes up.
        fake.keyboard.type(c.keys, fake.clock.now() + 3600 * 1000000LL);
        ScriptedReceiver r(fake.line, fake.clock);
        int refused = 0;
        r.reply = [&](int, bool, const std::string& bytes) {
            if (bytes.size() > 1 && bytes[1] == 2 && refused < c.refusals) {
                ++refused;
                return std::string(1, NAK);
            }
            return std::string(1, ACK);
        };
        r.start();
        EXPECT_EQ(send("g", content), c.result);
        std::string sixth = crlf("\nReceived NAK for sector ACK. attempt 5");
        std::size_t at = out().find(sixth);
        ASSERT_NE(at, std::string::npos) << out();
        EXPECT_EQ(out().substr(at + sixth.size(), crlf(c.shown).size()), crlf(c.shown));
        if (c.result == 1) {
            EXPECT_EQ(r.eots, 1);
            // Success means the sender went on to block 3 and the EOT, even after Ignore, when
            // block 2 was never acknowledged.
            EXPECT_EQ(r.numbers.back(), 3);
        }
    }
    set_remote_user(0);
}

TEST_F(XmodemSenderTest, StopKeyAsksAndAbortsQuietly) {
    // The key comes during the wait for the answer to the first frame, which the receiver leaves
    // unanswered. The question must follow attempt 0 directly instead of after six attempts.
    fake.keyboard.type_key(settings().stop_key, 5 * 1000000);
    fake.keyboard.type("a", 3600 * 1000000LL);
    receiver.reply = [](int n, bool, const std::string&) {
        return n == 0 ? std::string() : "\x06";
    };
    receiver.start();
    EXPECT_EQ(send("s", "data"), 0);
    EXPECT_NE(out().find(crlf("\nTimeout on sector ACK.  attempt 0\n\a\aRetry Ignore Abort ? a\n")),
              std::string::npos)
        << out();
    // Abort after the stop key leaves out the message that follows an abort after six failed
    // attempts.
    EXPECT_EQ(out().find("No ACKnowledgment"), std::string::npos);
}

struct StartStopCase {
    const char* name;
    char answer;    // to the question
    int result;     // of the send
    int blocks;     // good blocks the receiver got
    Micros nak_at;  // when the receiver asks; 0: never
};

// One press of the stop key while the sender waits for the receiver's first
// request brings the question at once, not after the 40 s start wait: Abort
// gives up without a block, Retry waits again, Ignore goes on as for NAK.
TEST_F(XmodemSenderTest, OneStopKeyAtTheStartWaitAsksAtOnce) {
    // With the stop key at 1 s and the answer at 2 s, Retry returns to the wait and the NAK at 5 s
    // releases the block. Ignore has no NAK to wait for and must send without one. The four bytes
    // of data fit one block, so the expected count is 0 or 1.
    const StartStopCase cases[] = {
        {"abort", 'a', 0, 0, 0},
        {"retry_then_the_receiver_asks", 'r', 1, 1, 5 * 1000000},
        {"ignore_sends_at_once", 'i', 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        ScriptedReceiver r(fake.line, fake.clock);
        r.reply = [](int, bool good, const std::string&) {
            return std::string(1, good ? ACK : NAK);
        };
        Micros t0 = fake.clock.now();
        fake.keyboard.type_key(settings().stop_key, t0 + 1000000);
        fake.keyboard.type(std::string(1, c.answer), t0 + 2 * 1000000);
        // The offset is relative to t0 because the virtual clock keeps running from one case to
        // the next.
        if (c.nak_at) fake.line.receive(std::string(1, NAK), t0 + c.nak_at);
        EXPECT_EQ(send("q", "data"), c.result);
        EXPECT_NE(out().find(crlf("\n\a\aRetry Ignore Abort ? ") + c.answer), std::string::npos)
            << out();
        EXPECT_EQ(static_cast<int>(r.blocks.size()), c.blocks);
        if (c.blocks > 0) {
            EXPECT_LT(r.frame_times[0], t0 + 10 * 1000000);  // long before 40 s
        }
    }
}

TEST_F(XmodemSenderTest, StartWait) {
    // Other bytes are thrown away and the wait goes on, a single CAN among
    // them; a CAN pair gives up with a message of its own.
    fake.line.receive("junk", 0);
    fake.line.receive(std::string(1, NAK), 30 * 1000000);
    ASSERT_EQ(send("w", "x"), 1);
    ASSERT_FALSE(receiver.frame_times.empty());
    // The first block leaves at the very moment the NAK arrives, so the junk read earlier adds no
    // delay.
    EXPECT_EQ(receiver.frame_times[0], 30 * 1000000 + 0);

    fake.line.sent.clear();
    // The x between the CAN and the NAK shows that a lone CAN is dropped like other bytes and the
    // later NAK still starts the file.
    fake.line.receive(std::string(1, CAN) + "x" + NAK, fake.clock.now() + 1000);
    EXPECT_EQ(send("w", "x"), 1);

    fake.line.sent.clear();
    fake.screen.reset();
    fake.line.receive(std::string(2, CAN), fake.clock.now() + 1000);
    EXPECT_EQ(send("w", "x"), 0);
    // Cancelling before the start means that neither a block nor an EOT goes out.
    EXPECT_EQ(fake.line.sent, "");
    EXPECT_NE(out().find(crlf("\nReceiver cancelled\n")), std::string::npos) << out();
}

TEST_F(XmodemSenderTest, EndOfFileHandshake) {
    const int acked_at[] = {0, 4, -1};  // which EOT is answered with ACK; -1 none
    for (int k : acked_at) {
        SCOPED_TRACE(k);
        fake.screen.reset();
        ScriptedReceiver r(fake.line, fake.clock);
        int eot = 0;
        r.reply = [k, &eot](int, bool, const std::string& bytes) {
            if (bytes[0] != EOT) return std::string(1, ACK);
            // The counter advances with each EOT, so k = 4 refuses four and accepts the fifth, the
            // last one the sender tries. With -1 the comparison never holds and all five are
            // refused.
            return std::string(1, eot++ == k ? ACK : NAK);
        };
        r.start();
        int result = send("e", "end");
        if (k >= 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(r.eots, k + 1);
            EXPECT_NE(out().find(crlf("Transfer complete\n")), std::string::npos);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(r.eots, 5);
            EXPECT_NE(out().find(crlf("\nNo acknowledgment of End Of File, aborting\n\a\a")),
                      std::string::npos);
        }
    }
}

TEST_F(XmodemSenderTest, BatchNameBlocks) {
    // The name block goes first, then a NAK starts the data.
    receiver.reply = [](int, bool good, const std::string& bytes) {
        // Both answers to the name block come in one string: the ACK accepts the name and the NAK
        // behind it asks for the first data block.
        if (bytes.size() > 1 && bytes[1] == 0) return std::string("\x06\x15");
        return std::string(1, good ? ACK : NAK);
    };
    receiver.start();
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    write_file("sub/x.txt", "hello");
    xfer.batch = true;
    xfer.file = file_open_read("sub\\x.txt");
    ASSERT_EQ(xm_send_file(xfer, "sub\\x.txt"), 1);
    file_close(xfer.file);
    ASSERT_EQ(receiver.numbers.size(), 2u);
    EXPECT_EQ(receiver.numbers[0], 0);
    struct stat st {};
    ASSERT_EQ(stat(path("sub/x.txt").c_str(), &st), 0);
    char info[40];
    int n =
        std::snprintf(info, sizeof info, "5 %llo", static_cast<unsigned long long>(st.st_mtime));
    // The name block holds the name without its directory, a zero byte, the size in decimal and
    // the modification time in octal. The rest of the 128 bytes is zero, unlike the padding of a
    // data block.
    std::string block = std::string("x.txt") + '\0' + info;
    EXPECT_EQ(receiver.blocks[0], block + std::string(128 - block.size(), '\0')) << n;
    EXPECT_EQ(receiver.blocks[1], padded("hello"));

    fake.screen.reset();
    receiver.start();
    // An empty name ends the batch with a name block of zeros. The EOT count stays at 1, from the
    // file before, because no EOT follows this block.
    ASSERT_EQ(xm_send_file(xfer, ""), 1);
    EXPECT_EQ(out(), crlf("\nEnd of BATCH "));
    EXPECT_EQ(receiver.blocks.back(), std::string(128, '\0'));
    EXPECT_EQ(receiver.eots, 1);
}

TEST_F(XmodemSenderTest, NameBlockRefused) {
    set_remote_user(1);
    // Number 0 is the name block, so its refusal stops the transfer before any data. As a remote
    // user gets no question, both messages appear in a row: the one for the block, then the one
    // for the name.
    answer_block(0, std::string(1, NAK));
    receiver.start();
    EXPECT_EQ(send("n.txt", "x", true), 0);
    EXPECT_NE(
        out().find(crlf("\nNo ACKnowledgment of sector, aborting\n\a\a\nUnable to send file name "
                        "`n.txt'\a\n")),
        std::string::npos)
        << out();
    set_remote_user(0);
}

// The trace shows every byte sent: block headers, checksums and EOT in hex,
// data bytes in hex or, with view ascii, as text.
TEST_F(XmodemSenderTest, Trace) {
    settings().view_on = 1;
    std::string data = "Hi\n\x1a\xe9";
    unsigned sum = 0;
    std::string block = data;
    block.resize(128, 0x1A);
    // The checksum covers the padding too. The five data bytes add up to 446 and the 123 padding
    // bytes of 26 to 3198; 3644 modulo 256 is 60, shown as 3c.
    for (unsigned char c : block) sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%2x ", sum & 0xFF);

    // Hex bytes are padded with a blank to two places, so the newline shows as " a". In text form
    // the newline is printed as itself, while 1a and e9 appear as bracketed hex.
    std::string hex_data = "48 69  a 1a e9 ";
    for (int i = 0; i < 123; ++i) hex_data += "1a ";
    std::string text_data = "Hi\n[1a][e9]";
    for (int i = 0; i < 123; ++i) text_data += "[1a]";
    const struct {
        int ascii;
        std::string shown;
    } cases[] = {{0, hex_data}, {1, text_data}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascii);
        settings().view_ascii = c.ascii;
        fake.screen.reset();
        receiver.start();
        ASSERT_EQ(send("t", data), 1);
        // The leading 1, 1 and fe are the header byte, the block number and its complement (255 -
        // 1 = 254). The 4 after the checksum is the EOT. Header, checksum and EOT stay in hex in
        // both modes, and the trace takes the place of the progress marks.
        EXPECT_EQ(out(), crlf("\nWaiting to send `t'\n 1  1 fe " + c.shown + checksum +
                              " 4 Transfer complete\n"));
    }
}

}  // namespace
}  // namespace zek

namespace zek {
namespace {

// A YMODEM receiver whose request for the data comes on its own cycle:
// `data_request_after` after it acknowledged the name block ('C' at once
// for the name itself). `takes_early` false: a receiver not ready yet,
// which loses what comes before its request.
struct CycleCase {
    const char* name;
    Micros data_request_after;
    bool takes_early;
    std::size_t first_block_sendings;
};

TEST_F(XmodemSenderTest, FirstDataBlockGoesSoonAfterTheNameBlock) {
    const CycleCase cases[] = {
        {"asks_at_once", 1000, true, 1},
        {"asks_after_4.75_s_takes_what_came", 4750000, true, 1},
        {"asks_after_4.75_s_not_ready_before", 4750000, false, 2},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clock.advance(10000000);  // what the case before left on the line has come
        mdm_drain();
        fake.screen.reset();
        ScriptedReceiver r(fake.line, fake.clock);
        Micros name_acked = -1;
        Micros asked = -1;
        // After the ACK has gone (the fake line keeps its bytes in the order given).
        r.after_answer = [&](bool good, const std::string& bytes) {
            if (!good || bytes[0] != SOH || bytes[1] != 0) return;
            name_acked = fake.clock.now();
            asked = name_acked + c.data_request_after;
            fake.line.receive("C", asked);
        };
        std::vector<Micros> first_block_at;  // every arrival of block 1, taken or lost
        r.damage = [&](std::string& frame) {
            if (frame[1] == 1) first_block_at.push_back(fake.clock.now());
            return c.takes_early || frame[1] == 0 || fake.clock.now() >= asked;
        };
        r.start(CRC_REQUEST);
        std::string content = pattern(3000);
        ASSERT_EQ(send("y.bin", content, true), 1) << out();
        ASSERT_EQ(first_block_at.size(), c.first_block_sendings) << out();
        EXPECT_LT(first_block_at[0] - name_acked, 1000000);
        EXPECT_EQ(std::count(r.numbers.begin(), r.numbers.end(), 1), 1);
        EXPECT_EQ(r.file(), padded(content, 0x1A, 1024).substr(0, 3072)) << r.file().size();
        EXPECT_EQ(r.starts[1], STX);  // the form the name was asked for: CRC, 1K
        EXPECT_EQ(out().find("Timeout"), std::string::npos) << out();
    }
}

// A single file sent after the receiver's request had already come: the
// first block goes at once; a receiver that asks again gets it again.
TEST_F(XmodemSenderTest, RequestAlreadyWaitingIsAnsweredAtOnce) {
    for (bool asks_again : {false, true}) {
        SCOPED_TRACE(asks_again);
        fake.clock.advance(10000000);
        mdm_drain();
        fake.screen.reset();
        fake.line.sent.clear();
        ScriptedReceiver r(fake.line, fake.clock);
        fake.line.receive("C");  // before the command began
        fake.clock.advance(1000);
        r.crc = true;
        std::vector<Micros> arrivals;
        r.damage = [&](std::string&) {
            bool lost = asks_again && arrivals.empty();
            if (lost) fake.line.receive("C", fake.clock.now() + 3000000);
            arrivals.push_back(fake.clock.now());
            return !lost;
        };
        Micros start = fake.clock.now();
        ASSERT_EQ(send("w.bin", pattern(200)), 1) << out();
        ASSERT_FALSE(arrivals.empty());
        EXPECT_LT(arrivals[0] - start, 100000);
        EXPECT_EQ(r.file(), padded(pattern(200)));
        EXPECT_EQ(out().find("attempt"), std::string::npos) << out();
    }
}

// A receiver whose last ACK was lost while its far end printed 10 KB of its
// own text: a line or two about it, never a line a byte.
TEST_F(XmodemSenderTest, FarEndTextWhileWaitingForAnAckIsOneReport) {
    set_remote_user(1);  // no question: the attempts end the transfer
    ScriptedReceiver r(fake.line, fake.clock);
    std::string text;
    for (int i = 0; text.size() < 10240; ++i)
        text += "U-Boot> unknown command 'x' - try 'help'\r\n";
    r.reply = [&](int n, bool good, const std::string& bytes) {
        if (bytes[0] == SOH && bytes[1] == 2) {
            if (n == 1) return text;  // the ACK lost, the far end's shell talking
            return std::string();
        }
        return std::string(1, good ? ACK : NAK);
    };
    r.start();
    EXPECT_EQ(send("t.bin", pattern(256)), 0);
    std::size_t lines = std::count(out().begin(), out().end(), '\n');
    EXPECT_LE(lines, 14u) << out();
    EXPECT_NE(out().find("stray bytes while waiting for the ACK of block 2"), std::string::npos)
        << out();
    EXPECT_EQ(out().find("Received ["), std::string::npos);
}

}  // namespace
}  // namespace zek

namespace zek {
namespace {

// A batch receiver whose request was waiting and that asks again just as
// the name block goes (its request crossing the block): the name block is
// taken, with no stray byte and no second name block.
TEST_F(XmodemSenderTest, RepeatedRequestCrossingTheNameBlockIsNoStray) {
    ScriptedReceiver r(fake.line, fake.clock);
    fake.line.receive("C");
    fake.clock.advance(1000);
    r.crc = true;
    bool crossed = false;
    r.damage = [&](std::string& frame) {
        if (frame[1] == 0 && !crossed) {
            crossed = true;
            fake.line.receive("C");  // before the ACK the receiver gives
        }
        return true;
    };
    ASSERT_EQ(send("x.bin", pattern(300), true), 1) << out();
    EXPECT_EQ(std::count(r.numbers.begin(), r.numbers.end(), 0), 1);
    EXPECT_EQ(out().find("stray"), std::string::npos) << out();
    EXPECT_EQ(r.file(), padded(pattern(300)));
}

}  // namespace
}  // namespace zek
