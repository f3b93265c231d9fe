// The eight transfer commands: modes from the command word, their argument
// checks, the per-file loops of batch and named transfers, the estimate
// line, and the console around a transfer for a caller.
#include <gtest/gtest.h>

#include "console/output.h"
#include "host/host_mode.h"
#include "serial/driver.h"
#include "transfer/xmodem/commands.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

// A receiver on the far end that asks for the first part of a batch at once,
// and for each next part with a NAK a moment after it acknowledged the part
// before.
struct BatchReceiver : ScriptedReceiver {
    // The callback is set before start(), so it is in place when the first answer goes out. It
    // asks again 50000 microseconds after an EOT or after a good block numbered 0. Block numbers
    // are one byte, so data block 256 would also read as 0 and draw a stray NAK; files sent to
    // this receiver must stay shorter than that. The lambda holds references, so line and clock
    // must outlive the receiver.
    BatchReceiver(FakeLine& line, FakeClock& clock) : ScriptedReceiver(line, clock) {
        after_answer = [&line, &clock](bool good, const std::string& bytes) {
            bool ends_part = bytes[0] == EOT || (good && bytes[1] == 0);
            if (ends_part) line.receive(std::string(1, NAK), clock.now() + 50000);
        };
        start();
    }
};

// The file names carried by the name blocks that arrived, in order.
std::vector<std::string> names_sent(const ScriptedReceiver& r) {
    std::vector<std::string> names;
    // blocks and numbers run in parallel, one entry per block. c_str() cuts the block at its first
    // zero byte, which leaves the name alone; the block that ends a batch gives an empty string,
    // so it shows in the list as "".
    for (std::size_t i = 0; i < r.blocks.size(); ++i)
        if (r.numbers[i] == 0) names.push_back(r.blocks[i].c_str());
    return names;
}

class TransferCommandsTest : public TransferTest {
  protected:
    // Runs one statement and returns the handler's result.
    int call(const std::string& statement) {
        // The statement is copied because the handler gets writable text. Longer input is cut to
        // 255 characters, the command word to 39. Without a blank, find() gives npos and the whole
        // statement is the word.
        char text[256], word[40];
        std::snprintf(text, sizeof text, "%s", statement.c_str());
        std::snprintf(word, sizeof word, "%s", statement.substr(0, statement.find(' ')).c_str());
        return run_and_result(text, word);
    }
};

// The batch flag is checked one way only: false forbids "Batch Mode" on the screen, true merely
// allows it. That is why "s" and "sb" can carry true although they stop at the missing filename
// before any mode is shown.
struct ArgumentCase {
    const char* statement;
    int result;
    const char* shown;  // what the screen begins with
    bool batch;
};

TEST_F(TransferCommandsTest, ModesAndArguments) {
    const ArgumentCase cases[] = {
        {"rn", 0, "no filename entered\n", false},
        {"ra", 0, "no filename entered\n", false},
        {"s", 0, "no filename entered\n", true},
        {"sb", 0, "no filename entered\n", true},
        {"sn", 0, "no filename entered\n", false},
        {"SA", 0, "no filename entered\n", false},
        {"rb x y", 1, "filenames ignored in batch\nReceiving in Batch Mode\n\nWaiting... ", true},
        {"R", 1, "Receiving in Batch Mode\n\nWaiting... ", true},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.statement);
        fake.screen.reset();
        ScriptedSender sender(fake.line, fake.clock, {{name_frame("", CRC_128), true}});
        EXPECT_EQ(call(c.statement), c.result);
        EXPECT_EQ(out().substr(0, crlf(c.shown).size()), crlf(c.shown));
        bool batch_shown = out().find("Batch Mode") != std::string::npos;
        EXPECT_TRUE(!batch_shown || c.batch);
    }
}

struct EstimateCase {
    unsigned speed;
    std::uint64_t size;
    std::int64_t tenths;
};

TEST_F(TransferCommandsTest, Estimates) {
    // The expected tenths count whole 128-byte blocks only, each as 132 bytes of ten bits, rounded
    // down per block. At 300 baud a block is 13200 / 300 = 44 tenths, and 100000 bytes are 781
    // blocks, giving 34364. At 2400 baud 5.5 becomes 5, so ten blocks give 50. 127 bytes hold no
    // whole block and give 0. The last row needs a result wider than a signed 32-bit integer.
    const EstimateCase cases[] = {
        {300, 127, 0},      {9600, 1000, 7}, {300, 100000, 34364},
        {1200, 10000, 858}, {110, 128, 120}, {2400, 1280, 50},
        {4800, 128, 2},     {600, 256, 44},  {110, 4000000000ULL, 3750000000LL},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(xm_estimate(c.speed, c.size), c.tenths);
    }
}

TEST_F(TransferCommandsTest, EstimateLineOnlyWithASpeed) {
    // At 115200 baud a block takes about 0.11 tenths, which would round to nothing, so here the
    // division comes last: 10000 blocks * 13200 / 115200 = 1145 tenths, shown as 1 min 54.5 secs.
    const struct {
        unsigned speed;
        std::size_t size;
        const char* line;
    } cases[] = {
        {1200, 10000, "\n10000 bytes, 1 min 25.8 secs xmit time at 1200 baud"},
        {300, 100000, "\n100000 bytes, 57 min 16.4 secs xmit time at 300 baud"},
        {300, 127, "\n127 bytes, 0 min 0.0 secs xmit time at 300 baud"},
        {115200, 1280000, "\n1280000 bytes, 1 min 54.5 secs xmit time at 115200 baud"},
        {0, 5000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fake.screen.reset();
        // The reset keeps one row's speed from reaching the next. The row with speed 0 sets none
        // after it, and the screen must then start directly with the waiting line.
        mdm_reset();
        if (c.speed) mdm_set_baud(c.speed);
        write_file("f", std::string(c.size, 'e'));
        ScriptedReceiver r(fake.line, fake.clock);
        r.start();
        EXPECT_EQ(call("sn f"), 1);
        EXPECT_EQ(out().substr(0, crlf(std::string(c.line) + "\nWaiting to send").size()),
                  crlf(std::string(c.line) + "\nWaiting to send"));
    }
}

TEST_F(TransferCommandsTest, NamedSendSkipsAFileThatCannotBeOpened) {
    write_file("b", "bee");
    ScriptedReceiver r(fake.line, fake.clock);
    r.start();
    EXPECT_EQ(call("sn a b"), 0);  // a failed; b is still sent
    EXPECT_EQ(fake.line.sent.substr(0, 3), std::string(3, CAN));
    EXPECT_EQ(out().substr(0, crlf("Can't open `a'\n").size()), crlf("Can't open `a'\n"));
    EXPECT_EQ(r.data(), padded("bee"));
    EXPECT_EQ(r.eots, 1);
}

TEST_F(TransferCommandsTest, NamedReceiveOfSeveralFilesStopsAtTheFirstFailure) {
    // The far end plays two complete files back to back and then falls silent, so x1 and x2
    // succeed and the loop fails while waiting for x3.
    std::vector<Step> steps = file_steps("one");
    for (const Step& s : file_steps("two")) steps.push_back(s);
    ScriptedSender sender(fake.line, fake.clock, steps);
    set_remote_user(1);  // the third file never comes: aborted without a question
    EXPECT_EQ(call("rn x1 x2 x3 x4"), 0);
    set_remote_user(0);
    EXPECT_EQ(read_file("x1"), padded("one"));
    EXPECT_EQ(read_file("x2"), padded("two"));
    EXPECT_FALSE(exists("x3"));  // nothing of it came: no file, no partial one
    EXPECT_FALSE(exists("x3.part"));
    EXPECT_FALSE(exists("x4"));
}

TEST_F(TransferCommandsTest, BatchSendInNameOrderThenTheEnd) {
    write_file("b2.txt", "second");
    write_file("b1.txt", "first");
    write_file("c.dat", "other");
    BatchReceiver r(fake.line, fake.clock);
    EXPECT_EQ(call("sb b*.txt c.dat"), 1);
    // b2.txt was created first, yet b1.txt leads: the matches of a pattern are sorted. The
    // arguments themselves keep their order, so c.dat follows both. The closing "" is the empty
    // name block that ends the batch.
    EXPECT_EQ(names_sent(r), (std::vector<std::string>{"b1.txt", "b2.txt", "c.dat", ""}));
    EXPECT_NE(out().find(crlf("Sending in Batch Mode\n")), std::string::npos);
    EXPECT_NE(out().find(crlf("\nEnd of BATCH ")), std::string::npos);
}

// A receiver that ends without answering the end of the batch (its last ACK
// lost) costs one timeout: every file was acknowledged, so the batch counts
// as sent, and no question is asked.
TEST_F(TransferCommandsTest, UnansweredEndOfBatchCostsOneTimeout) {
    std::string a(3000, 'a'), b = "bee";
    write_file("a.bin", a);
    write_file("b.bin", b);
    BatchReceiver r(fake.line, fake.clock);
    r.reply = [](int, bool good, const std::string& bytes) {
        bool end_of_batch = bytes[0] == SOH && bytes[1] == 0 && bytes[3] == 0;
        if (end_of_batch) return std::string();
        return std::string(1, good ? ACK : NAK);
    };
    Micros end_asked = 0;
    r.after_answer = [&](bool good, const std::string& bytes) {
        bool ends_part = bytes[0] == EOT || (good && bytes[1] == 0 && bytes[3] != 0);
        if (!ends_part) return;
        end_asked = fake.clock.now() + 50000;
        fake.line.receive(std::string(1, NAK), end_asked);
    };
    EXPECT_EQ(call("sb a.bin b.bin"), 1);
    EXPECT_EQ(names_sent(r), (std::vector<std::string>{"a.bin", "b.bin", ""}));
    EXPECT_NE(
        out().find(crlf("\nAll files sent; the receiver did not answer the end of the batch\n")),
        std::string::npos)
        << out();
    EXPECT_EQ(out().find("Retry"), std::string::npos) << out();
    EXPECT_EQ(out().find("Unable to send file name"), std::string::npos) << out();
    // One answer's timeout (100 ticks of 100 ms) after the end block went out.
    EXPECT_LE(fake.clock.now() - end_asked, 10000000 + 100000);
    // Both files went whole: the data blocks between the name blocks.
    std::string got;
    for (std::size_t i = 0; i < r.blocks.size(); ++i)
        if (r.numbers[i] != 0) got += r.blocks[i];
    EXPECT_EQ(got.substr(0, a.size()), a);
    EXPECT_EQ(got.substr(got.size() - 128, b.size()), b);
}

// A name that matches nothing is reported at once and counts as failed; the
// other names are still sent, and with none left no transfer is begun.
struct MissingCase {
    const char* statement;
    std::vector<std::string> names;  // the batch's name blocks, the end's empty one last
    const char* message;             // on either stream
};

TEST_F(TransferCommandsTest, MissingFilesFailAtOnce) {
    write_file("b.txt", "bee");
    const MissingCase cases[] = {
        {"sb *.zz", {}, "\n'*.zz' NOT FOUND\n"},
        {"sb nothing.bin b.txt", {"b.txt", ""}, "\n'nothing.bin' NOT FOUND\n"},
        {"sb b.txt nothing.bin", {"b.txt", ""}, "\n'nothing.bin' NOT FOUND\n"},
        {"sz nothing.bin", {}, "ZMODEM: 0 sent, 0 skipped, 1 failed\n"},
        {"sn nothing.bin", {}, "Can't open `nothing.bin'\n"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.statement);
        fake.screen.reset();
        fake.line.sent.clear();
        BatchReceiver r(fake.line, fake.clock);
        Micros start = fake.clock.now();
        EXPECT_EQ(call(c.statement), 0);
        EXPECT_EQ(names_sent(r), c.names);
        EXPECT_NE(fake.screen.all.find(crlf(c.message)), std::string::npos) << fake.screen.all;
        if (c.names.empty()) {
            EXPECT_LT(fake.clock.now() - start, 1000000);
            // No session: at most the cancel of a named send for a receiver waiting.
            EXPECT_TRUE(fake.line.sent.empty() || fake.line.sent == std::string(3, CAN))
                << fake.line.sent;
        }
    }
}

TEST_F(TransferCommandsTest, FailedFileEndsTheBatchWithoutItsEnd) {
    write_file("one.c", std::string(300, '1'));
    write_file("two.c", "2");
    BatchReceiver r(fake.line, fake.clock);
    // Block 2 is answered with two CANs. one.c has 300 bytes and so needs three blocks, which puts
    // the cancel in the middle of the file, after its name and first block were accepted.
    r.reply = [](int, bool good, const std::string& bytes) {
        if (bytes[0] == SOH && bytes[1] == 2) return std::string(2, CAN);
        return std::string(1, good ? ACK : NAK);
    };
    EXPECT_EQ(call("sb one.c two.c"), 0);
    // Neither the name of two.c nor the empty closing name may follow a failed file; a closing
    // name would tell the receiver that the batch was complete.
    EXPECT_EQ(names_sent(r), (std::vector<std::string>{"one.c"}));
    EXPECT_EQ(r.stray, std::string(3, CAN));  // the cancel after the failure
    EXPECT_EQ(r.eots, 0);
}

TEST_F(TransferCommandsTest, BatchSendToBatchReceiveNamesAndBlanks) {
    // What the sender's name block carries, the receiver turns into a file.
    write_file("x y.txt", "blank in the name");
    BatchReceiver r(fake.line, fake.clock);
    EXPECT_EQ(call("sb x*.txt"), 1);
    EXPECT_EQ(names_sent(r), (std::vector<std::string>{"x y.txt", ""}));
}

TEST_F(TransferCommandsTest, HostNamesAreShownHarmlessly) {
    write_file("e\x1b[2J.txt", "escape");
    BatchReceiver r(fake.line, fake.clock);
    EXPECT_EQ(call("sb e*"), 1);
    // The escape byte is replaced by '?' for the screen only, so a file name cannot drive the
    // terminal, while the name block carries the byte unchanged.
    EXPECT_NE(out().find("Waiting to send `e?[2J.txt'"), std::string::npos) << out();
    EXPECT_EQ(out().find('\x1b'), std::string::npos);
    EXPECT_EQ(names_sent(r), (std::vector<std::string>{"e\x1b[2J.txt", ""}));  // the name as it is
}

TEST_F(TransferCommandsTest, CallerGetsTheLineToItself) {
    const struct {
        const char* statement;
        const char* start_message;
        // Microseconds from the start of the command; -1 marks the row that sends, where the far
        // end needs a receiver instead.
        Micros first_nak;  // when the receive asks for the first block
    } cases[] = {
        {"rn up.txt", "\nStart your send mode now...", 1000000},
        {"sn down.txt", "\nStart your receive mode now...", -1},
    };
    write_file("down.txt", "for the caller");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        fake.screen.reset();
        fake.line.sent.clear();
        set_remote_user(1);
        set_output_mirrored(true);
        Micros start = fake.clock.now();
        ScriptedSender sender(fake.line, fake.clock, file_steps("from the caller"));
        std::unique_ptr<ScriptedReceiver> receiver;
        if (c.first_nak < 0) {
            receiver = std::make_unique<ScriptedReceiver>(fake.line, fake.clock);
            receiver->start();
        }
        EXPECT_EQ(call(c.statement), 1);
        // Mirroring has to be off while blocks travel, or screen text would mix with the protocol
        // bytes on the line, and on again afterwards for the caller's next output.
        EXPECT_EQ(output_mirrored(), 1);
        std::string shown = crlf(c.start_message);
        EXPECT_EQ(fake.line.sent.substr(0, shown.size()), shown);
        EXPECT_EQ(out().substr(0, shown.size()), shown);
        // Everything sent after the start message must be protocol. The progress texts are looked
        // for here and must be absent, although "Transfer complete" does appear on the local
        // screen.
        std::string protocol = fake.line.sent.substr(shown.size());
        EXPECT_EQ(protocol.find("Waiting"), std::string::npos);
        EXPECT_EQ(protocol.find("Transfer complete"), std::string::npos);
        EXPECT_NE(out().find("Transfer complete"), std::string::npos);
        if (c.first_nak >= 0) {
            auto nak = std::find_if(sender.heard.begin(), sender.heard.end(),
                                    [](const ScriptedSender::Heard& h) { return h.byte == NAK; });
            ASSERT_NE(nak, sender.heard.end());
            // The pause before the first NAK is measured on the fake clock, so it is exact: one
            // second for the caller to start sending.
            EXPECT_EQ(nak->at - start, c.first_nak);
            EXPECT_EQ(read_file("up.txt"), padded("from the caller"));
        } else {
            EXPECT_EQ(receiver->data(), padded("for the caller"));
        }
    }
    set_remote_user(0);
}

TEST_F(TransferCommandsTest, LocalUserKeepsMirroringAsItWas) {
    ScriptedSender sender(fake.line, fake.clock, {{name_frame("", CRC_128), true}});
    EXPECT_EQ(call("r"), 1);
    EXPECT_EQ(output_mirrored(), 0);
    EXPECT_EQ(fake.line.sent, "C\x06");
}

}  // namespace
}  // namespace zek
