// The XMODEM receiver against a scripted sender on the fake line, in virtual
// time: whole files, duplicates and cancels, the question after ten failed
// attempts, the header timeouts, batch names and a disk that fills (each kind
// of bad block is in xmodem_faults_test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "console/input.h"
#include "core/settings.h"
#include "host/host_mode.h"
#include "transfer/received_file.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/xmodem/wire.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

// `count` bytes that differ from block to block, every value included.
std::string pattern(std::size_t count, unsigned seed = 7) {
    return varied_bytes(count, 31, seed);
}

class XmodemReceiverTest : public ReceiveTest {};

TEST_F(XmodemReceiverTest, FilesArriveAsWholeBlocks) {
    // Sizes around a block, around the four-block write, and past the
    // wrap of the block number at 256.
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 130, 511, 512, 513, 300 * 128 + 5};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        fake.line.sent.clear();
        std::string content = pattern(size);
        ASSERT_EQ(receive_named("got.bin", file_steps(content)), 1);
        EXPECT_EQ(read_file("got.bin"), padded(content));
        std::size_t blocks = (size + 127) / 128;
        EXPECT_EQ(fake.line.sent, std::string(1, NAK) + std::string(blocks + 1, ACK));
        EXPECT_NE(out().find("Transfer complete\r\n"), std::string::npos);
    }
}

// A block is judged and acknowledged from what the driver's queue holds:
// the line is asked again only by the wait for the next block, which
// sleeps first, so a transfer makes no empty read per block.
TEST_F(XmodemReceiverTest, NoEmptyReadsBetweenABlockAndItsAck) {
    const std::string content = pattern(40 * 128);
    ASSERT_EQ(receive_named("got.bin", file_steps(content)), 1);
    EXPECT_EQ(read_file("got.bin"), content);
    EXPECT_LE(fake.line.empty_reads, 4);  // at the start and the end, none a block
}

TEST_F(XmodemReceiverTest, MessagesAndProgressMarks) {
    ASSERT_EQ(receive_named("two.txt", file_steps(std::string(200, 'x'))), 1);
    EXPECT_EQ(out(), crlf("\nWaiting to receive `two.txt'\n\n<   1>..Transfer complete\n"));

    fake.screen.reset();
    ASSERT_EQ(receive_named("many", file_steps(std::string(101 * 128, 'y'))), 1);
    std::string marks =
        "\n<   1>." + std::string(49, '.') + "\n<  51>." + std::string(49, '.') + "\n< 101>.";
    EXPECT_EQ(out(), crlf("\nWaiting to receive `many'\n" + marks + "Transfer complete\n"));

    fake.screen.reset();
    settings().view_on = 1;  // no marks while the view is on
    ASSERT_EQ(receive_named("quiet", file_steps(std::string(300, 'z'))), 1);
    EXPECT_EQ(out(), crlf("\nWaiting to receive `quiet'\nTransfer complete\n"));
}

TEST_F(XmodemReceiverTest, BlanksAreRemovedFromTheName) {
    ASSERT_EQ(receive_named("a b.txt", file_steps("hello")), 1);
    EXPECT_EQ(read_file("ab.txt"), padded("hello"));
}

TEST_F(XmodemReceiverTest, DuplicateBlockIsAcknowledgedAndStoredOnce) {
    std::string content = pattern(2 * 128);
    std::vector<Step> steps = file_steps(content);
    steps.insert(steps.begin() + 1, steps[0]);  // block 1 again: the sender lost our ACK
    steps[1].after_nak = false;
    ASSERT_EQ(receive_named("dup", steps), 1);
    EXPECT_EQ(read_file("dup"), content);
    EXPECT_NE(out().find(crlf("\nReceived duplicate sector 1\n")), std::string::npos) << out();
    EXPECT_EQ(out().find("Error"), std::string::npos);
    EXPECT_EQ(fake.line.sent, std::string(1, NAK) + std::string(4, ACK));
}

TEST_F(XmodemReceiverTest, TwoCansEndTheTransferWithoutAnAnswer) {
    std::string content = pattern(3 * 128);
    Mangle mangle = [](std::size_t step, int, const std::string& bytes) {
        return step == 1 ? std::string(2, CAN) : bytes;
    };
    ASSERT_EQ(receive_named("c", file_steps(content), mangle), 0);
    EXPECT_NE(out().find(crlf("\nSender CANcelled\n\n\nAborting.\a\n")), std::string::npos)
        << out();
    EXPECT_EQ(fake.line.sent, std::string(1, NAK) + std::string(1, ACK));
    // What came stays, beside the name; nothing takes the name.
    EXPECT_EQ(read_file("c.part"), content.substr(0, 128));
    EXPECT_FALSE(exists("c"));
    EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
}

// Block 6 of a file never comes; after ten attempts the user answers.
struct GiveUpCase {
    const char* name;
    const char* keys;     // typed at the question
    bool remote;          // a caller is served: no question
    int silent_sendings;  // sendings of block 6 that never arrive
    int result;
    const char* shown;   // what follows the tenth error
    std::size_t stored;  // bytes in the file at the end: what came stays
};

TEST_F(XmodemReceiverTest, TenFailedAttemptsAskRetryIgnoreAbort) {
    std::string content = pattern(6 * 128);
    const GiveUpCase cases[] = {
        {"abort", "a", false, 1000, 0, "\n\a\aRetry Ignore Abort ? a\n\n\nAborting.\a\n", 5 * 128},
        {"bad_key_then_abort", "xA", false, 1000, 0, "\n\a\aRetry Ignore Abort ? \aa\n", 5 * 128},
        {"remote_user_aborts", "", true, 1000, 0, "\n\nAborting.\a\n", 5 * 128},
        {"retry", "r", false, 11, 1, "\n\a\aRetry Ignore Abort ? r\n\nTimeout  Error 0\n", 6 * 128},
        {"ignore", "i", false, 1000, 1, "\n\a\aRetry Ignore Abort ? i\n", 6 * 128},
    };
    for (const GiveUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        fake.line.sent.clear();
        set_remote_user(c.remote ? 1 : 0);
        fake.keyboard.type(c.keys, fake.clock.now() + 3600 * 1000000LL);
        Mangle mangle = [&c](std::size_t step, int sending, const std::string& bytes) {
            return step == 5 && sending < c.silent_sendings ? std::string() : bytes;
        };
        EXPECT_EQ(receive_named("g", file_steps(content), mangle), c.result);
        std::size_t tenth = out().find(crlf("\nTimeout  Error 9\n"));
        ASSERT_NE(tenth, std::string::npos) << out();
        EXPECT_EQ(out().substr(tenth + crlf("\nTimeout  Error 9\n").size(), crlf(c.shown).size()),
                  crlf(c.shown));
        // A failed file keeps what came beside its name, which it never takes.
        std::string stored = read_file(c.result == 0 ? "g.part" : "g");
        std::filesystem::remove(path("g.part"));
        EXPECT_EQ(stored.size(), c.stored);
        if (c.result == 0) {
            EXPECT_EQ(fake.line.sent.substr(fake.line.sent.size() - 3), std::string(3, CAN));
        }
        if (std::string(c.name) == "retry") {
            EXPECT_EQ(stored, content);
        }
        if (std::string(c.name) == "ignore") {
            // Ignore takes what the buffer held there before: block 2.
            EXPECT_EQ(stored, content.substr(0, 5 * 128) + content.substr(128, 128));
        }
        EXPECT_EQ(fake.keyboard.pending(), 0u);
    }
    set_remote_user(0);
}

TEST_F(XmodemReceiverTest, StopKeyWhileWaitingAsksAtOnce) {
    std::string content = pattern(3 * 128);
    fake.keyboard.type_key(settings().stop_key, 2 * 1000000);
    fake.keyboard.type("a", 3600 * 1000000LL);
    Mangle mangle = [](std::size_t step, int, const std::string& bytes) {
        return step == 1 ? std::string() : bytes;
    };
    EXPECT_EQ(receive_named("s", file_steps(content), mangle), 0);
    EXPECT_NE(out().find(crlf("\nTimeout\n\a\aRetry Ignore Abort ? a\n")), std::string::npos)
        << out();
    EXPECT_EQ(out().find("Error"), std::string::npos);
}

TEST_F(XmodemReceiverTest, OtherKeysDoNotDisturbTheTransfer) {
    std::string content = pattern(5 * 128);
    for (int i = 0; i < 5; ++i) fake.keyboard.type("k", i * 3000);
    ASSERT_EQ(receive_named("k", file_steps(content)), 1);
    EXPECT_EQ(read_file("k"), content);
    // The keys wait for the prompt, as a line typed ahead.
    std::string kept;
    fake.clock.advance(1000000);
    for (int key = kbd_read_key(); key > 0; key = kbd_read_key()) kept += static_cast<char>(key);
    EXPECT_EQ(kept, "kkkkk");
}

// The first header wait of a block, then 40 ticks after each failure; each
// NAK follows a tick of quiet.
struct TimeoutCase {
    const char* name;
    int prev;
    bool batch;
    int first_ticks;
};

TEST_F(XmodemReceiverTest, HeaderTimeouts) {
    const TimeoutCase cases[] = {
        {"name_block", -1, true, 120},
        {"first_named_block", 0, false, 120},
        {"first_block_after_name", 0, true, 50},
        {"later_block", 7, false, 50},
    };
    set_remote_user(1);
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        xfer.batch = c.batch;
        ScriptedSender sender(fake.line, fake.clock, {});
        Micros start = fake.clock.now();
        unsigned char block[1024];
        std::size_t size = 0;
        EXPECT_EQ(xm_recv_block(xfer, block, c.prev, size), XM_BLOCK_FAILED);
        ASSERT_EQ(sender.heard.size(), 13u);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(sender.heard[k].at - start, (c.first_ticks + 1 + 41 * k) * TICK) << k;
        EXPECT_EQ(sender.heard[10].byte, CAN);
        EXPECT_EQ(sender.heard[12].at - start, (c.first_ticks + 1 + 41 * 9) * TICK);
    }
    set_remote_user(0);
}

TEST_F(XmodemReceiverTest, TicksScaleWithPause) {
    settings().pause = 10;
    Micros start = fake.clock.now();
    EXPECT_EQ(xm_getc(xfer, 400), XM_TIMEOUT);
    EXPECT_EQ(fake.clock.now() - start, 400 * TICK * 10 / 1150);
    EXPECT_EQ(xm_getc(xfer, 0), XM_TIMEOUT);
    EXPECT_EQ(fake.clock.now() - start, 400 * TICK * 10 / 1150);
}

TEST_F(XmodemReceiverTest, BatchOfFilesWithTheirNames) {
    xfer.batch = true;
    std::string one = pattern(300, 1), two = pattern(128, 2);
    std::vector<Step> steps = file_steps(one, "ONE.TXT");
    for (const Step& s : file_steps(two, "b:\\dir\\two.dat")) steps.push_back(s);
    steps.push_back({name_frame(""), true});
    ScriptedSender sender(fake.line, fake.clock, steps);
    sender.answers_crc = false;  // a checksum sender: the batch asks with NAK after 'C'
    char name[XM_NAME_BUFFER];
    ASSERT_EQ(xm_recv_file(xfer, name), 1);
    EXPECT_STREQ(name, "ONE.TXT");
    ASSERT_EQ(xm_recv_file(xfer, name), 1);
    EXPECT_STREQ(name, "two.dat");
    ASSERT_EQ(xm_recv_file(xfer, name), 2);
    EXPECT_EQ(read_file("ONE.TXT"), padded(one));
    EXPECT_EQ(read_file("two.dat"), padded(two));
    EXPECT_NE(
        out().find(crlf("\nWaiting... \rReceiving `ONE.TXT'\n\n<   1>...Transfer complete\n")),
        std::string::npos)
        << out();
    EXPECT_NE(out().find("\r\nWaiting... \rEnd of BATCH "), std::string::npos);
    // Three quick 'C's unanswered, then NAK, ACK for the name; NAK, ACKs for
    // the blocks and EOT; per file.
    EXPECT_EQ(fake.line.sent.substr(0, 10), std::string("CCC\x15\x06\x15\x06\x06\x06\x06"));
}

TEST_F(XmodemReceiverTest, RepeatedNameBlockIsADuplicate) {
    xfer.batch = true;
    std::vector<Step> steps = file_steps("data", "R.TXT");
    steps.insert(steps.begin() + 1, Step{name_frame("R.TXT"), true});
    ScriptedSender sender(fake.line, fake.clock, steps);
    sender.answers_crc = false;
    char name[XM_NAME_BUFFER];
    ASSERT_EQ(xm_recv_file(xfer, name), 1);
    EXPECT_NE(out().find(crlf("\nReceived duplicate sector 0\n")), std::string::npos) << out();
    EXPECT_EQ(read_file("R.TXT"), padded("data"));
}

// Names from the sender never reach outside the current directory, nor put
// control characters on the screen.
struct NameCase {
    const char* sent;
    const char* created;  // null: refused
    const char* shown;    // as printed
};

TEST_F(XmodemReceiverTest, NamesFromTheSender) {
    const NameCase cases[] = {
        {"a:\\sub\\x.txt", "x.txt", "x.txt"},
        {"../../etc/pwned", "pwned", "pwned"},
        {"/tmp/abs", "abs", "abs"},
        {"c:pad", "pad", "pad"},
        {"a_name_far_too_long.txt", "a_name_far_too_", "a_name_far_too_"},
        // The directory goes before the cut, and no character is cut in two.
        {"../../outside.txt", "outside.txt", "outside.txt"},
        {"documents/report.txt", "report.txt", "report.txt"},
        {"a/very/long/directory/path/notes.txt", "notes.txt", "notes.txt"},
        {"dir/fourteen_bytes\xc3\xa9.txt", "fourteen_bytes", "fourteen_bytes"},
        {"my file.txt", "myfile.txt", "my file.txt"},
        {"dir\\..", nullptr, ".."},
        {".", nullptr, "."},
        {"sub/", nullptr, ""},
        {"   ", nullptr, "   "},
        {"a\x1b[2Jb", nullptr, "a?[2Jb"},
        {"bell\a", nullptr, "bell?"},
        {"x\xc2\x9b"
         "2J",
         nullptr, "x??2J"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"dos\x82.txt", "dos\x82.txt", "dos?.txt"},
    };
    xfer.batch = true;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.sent);
        fake.screen.reset();
        fake.line.sent.clear();
        ScriptedSender sender(fake.line, fake.clock, file_steps("x", c.sent));
        sender.answers_crc = false;
        char name[XM_NAME_BUFFER];
        std::vector<std::string> before = listing();
        int r = xm_recv_file(xfer, name);
        EXPECT_NE(out().find("\rReceiving `" + std::string(c.shown) + "'"), std::string::npos)
            << out();
        if (c.created) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(read_file(c.created), padded("x"));
            std::remove(path(c.created).c_str());
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_NE(out().find("  Cannot create `"), std::string::npos);
            EXPECT_EQ(fake.line.sent.substr(fake.line.sent.size() - 3), std::string(3, CAN));
        }
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(out().find_first_of("\x1b\x07\x9b\x82"), std::string::npos);
    }
}

TEST_F(XmodemReceiverTest, FileThatCannotBeCreated) {
    ASSERT_EQ(receive_named("nodir\\f.txt", file_steps("x")), 0);
    EXPECT_EQ(out(), crlf("\nWaiting to receive `nodir\\f.txt'  Cannot create `nodir\\f.txt'\n"));
    EXPECT_EQ(fake.line.sent, std::string(3, CAN));
}

// A disk that fills: the host refuses writes past a size limit.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    sighandler_t old_handler_;
};

TEST_F(XmodemReceiverTest, FullDiskIsNeverReportedAsReceived) {
    const std::size_t sizes[] = {40 * 128, 9 * 128};  // fills mid-file; fills with the last blocks
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        fake.screen.reset();
        fake.line.sent.clear();
        int r;
        {
            FileSizeLimit limit(8 * 128 + 10);
            r = receive_named("full", file_steps(pattern(size)));
        }
        EXPECT_EQ(r, 0);
        EXPECT_NE(out().find(crlf("Error writing file\n")), std::string::npos) << out();
        EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
        EXPECT_NE(fake.line.sent.find(std::string(3, CAN)), std::string::npos);
        EXPECT_EQ(fake.line.sent.back(), CAN);  // the EOT is never acknowledged
    }
}

}  // namespace
}  // namespace zek

namespace zek {
namespace {

using namespace xmtest;

// What a receive asks with first, by its kind and the crc setting, and what
// a sender of either kind gets from it.
struct AskCase {
    const char* name;
    bool batch;
    CrcAsk crc;
    bool sender_crc;     // the sender serves 'C' with CRC-16 1K blocks
    std::string starts;  // the receiver's first bytes on the line
    Micros served_by;    // the name (or first) block taken by then
};

TEST_F(XmodemReceiverTest, BatchAsksForCrcFirstAndStillServesAChecksumSender) {
    const Micros S = 1000000;
    const AskCase cases[] = {
        {"batch_default_crc_sender", true, CrcAsk::automatic, true,
         "C\x06"
         "C",
         S / 10},
        {"batch_default_checksum_sender", true, CrcAsk::automatic, false, "CCC\x15\x06\x15", 4 * S},
        {"batch_crc_off", true, CrcAsk::off, false, "\x15\x06\x15", S / 10},
        {"named_default", false, CrcAsk::automatic, false, "\x15", S / 10},
        {"named_crc_on", false, CrcAsk::on, true, "C", S / 10},
    };
    std::string content = pattern(3000);
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.line.sent.clear();
        settings().crc = c.crc;
        xfer.batch = c.batch;
        received_batch_begin();
        Form form = c.sender_crc ? CRC_1K : CHECKSUM_128;
        ScriptedSender sender(fake.line, fake.clock,
                              file_steps(content, c.batch ? "ask.bin" : nullptr, form));
        sender.answers_crc = c.sender_crc;
        Micros start = fake.clock.now();
        char name[XM_NAME_BUFFER] = "ask.bin";
        ASSERT_EQ(xm_recv_file(xfer, name), 1) << out();
        EXPECT_EQ(fake.line.sent.substr(0, c.starts.size()), c.starts);
        std::size_t acked = fake.line.sent.find(static_cast<char>(ACK));
        ASSERT_NE(acked, std::string::npos);
        ASSERT_FALSE(sender.heard.empty());
        Micros first_ack = 0;
        for (const auto& h : sender.heard)
            if (h.byte == ACK) {
                first_ack = h.at;
                break;
            }
        EXPECT_LT(first_ack - start, c.served_by);
        std::string got = read_file("ask.bin");
        EXPECT_EQ(got.substr(0, content.size()), content);
        EXPECT_EQ(out().find("Error"), std::string::npos) << out();
    }
}

// The EOT is answered as it comes: no wait for a quiet line after it.
TEST_F(XmodemReceiverTest, EotIsAcknowledgedAtOnce) {
    std::string content = pattern(1000);
    ASSERT_EQ(receive_named("eot.bin", file_steps(content)), 1);
    ASSERT_GE(heard.size(), 2u);
    // The sender sends the EOT a latency after the last block's ACK; the
    // program's ACK of it follows within a millisecond of its coming.
    Micros eot_came = heard[heard.size() - 2].at + LATENCY;
    EXPECT_EQ(heard.back().byte, ACK);
    EXPECT_LE(heard.back().at - eot_came, 1000);
}

// An EOT with other bytes behind it is noise: NAKed, and the sender's EOT
// again ends the file.
TEST_F(XmodemReceiverTest, EotWithBytesBehindItIsConfirmedByAnother) {
    std::string content = pattern(200);
    Mangle noisy = [](std::size_t, int sending, const std::string& bytes) {
        if (bytes == std::string(1, EOT) && sending == 0) return bytes + "zz";
        return bytes;
    };
    ASSERT_EQ(receive_named("e2.bin", file_steps(content), noisy), 1) << out();
    EXPECT_EQ(read_file("e2.bin").substr(0, 200), content);
    std::string answers;
    for (const auto& h : heard) answers += static_cast<char>(h.byte);
    EXPECT_EQ(answers.substr(answers.size() - 2), (std::string{NAK, ACK}));
}

}  // namespace
}  // namespace zek

namespace zek {
namespace {

using namespace xmtest;

// A line typed while a transfer waits is kept for the prompt, and does not
// answer the question that comes after the attempts: only a key typed after
// the question does.
TEST_F(XmodemReceiverTest, LineTypedDuringTheWaitsIsKeptAndAnswersNoQuestion) {
    fake.keyboard.type("dir\r", 1000000);
    fake.keyboard.type("a", 200000000);
    EXPECT_EQ(receive_named("none.bin", {}), 0);
    EXPECT_NE(out().find(crlf("Retry Ignore Abort ? a\n")), std::string::npos) << out();
    std::string kept;
    for (int key = kbd_read_key(); key > 0; key = kbd_read_key()) kept += static_cast<char>(key);
    EXPECT_EQ(kept, "dir\r");
}

}  // namespace
}  // namespace zek
