// XMODEM-CRC, XMODEM-1K and YMODEM against lrzsz and between two copies of
// the program: every form each side may pick, with the receiver started
// first and the sender started first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "harness.h"
#include "support/file_times.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::TestFile;
using e2e::Zek;

// The sizes around both block lengths, every byte value, and a file whose
// own last bytes are the pad byte, in groups: lrzsz rb takes two seconds a
// file, so the groups run side by side.
std::vector<TestFile> ymodem_files(int group) {
    std::vector<TestFile> files;
    const std::vector<std::size_t> sizes[] = {
        {0, 1}, {127, 128}, {129, 1023}, {1024, 1025}, {100000}};
    for (std::size_t size : sizes[group])
        files.push_back({"s" + std::to_string(size), e2e::binary_content(size, 11)});
    if (group == 4) {
        files.push_back({"allbytes", e2e::binary_content(4096, 12)});
        files.push_back({"ends1a", "text at the end\n" + std::string(5, '\x1a')});
    }
    return files;
}

constexpr std::int64_t STAMP = 1500000000;  // the time stamp the sent files carry

void write_stamped(const TempDir& dir, const TestFile& f, std::int64_t stamp) {
    dir.write(f.name, f.content);
    support::set_mtime(dir.file(f.name), stamp);
}

using support::mtime_of;

// True when `got` is `content` followed by fewer than 1024 pad bytes: what an
// XMODEM receiver without a length keeps.
bool padded_copy(const std::string& got, const std::string& content) {
    if (got.size() < content.size() || got.size() - content.size() >= 1024) return false;
    if (got.compare(0, content.size(), content) != 0) return false;
    return got.find_first_not_of('\x1a', content.size()) == std::string::npos;
}

using e2e::seconds_since;

// A cycle of a receiver's start requests takes 10 s; a side started first
// must not cost one.
constexpr double WITHOUT_A_CYCLE = 8.0;

// The program's batch send to lrzsz rb: exact files with their time stamps;
// the first file goes without waiting a cycle of rb's requests.
void batch_to_rb(bool receiver_first, int group) {
    TempDir to;
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    std::vector<TestFile> files = ymodem_files(group);
    for (const TestFile& f : files) write_stamped(z.dir(), f, STAMP);
    std::unique_ptr<LinePeer> rb;
    if (receiver_first) {
        rb = std::make_unique<LinePeer>(line, std::vector<std::string>{"rb", "-q"}, to.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    auto begun = std::chrono::steady_clock::now();
    z.type("sb " + z.dir().path() + "/*\r");
    ASSERT_TRUE(z.expect("Sending in Batch Mode"));
    if (!receiver_first)
        rb = std::make_unique<LinePeer>(line, std::vector<std::string>{"rb", "-q"}, to.path());
    ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << rb->errors();
    EXPECT_LT(seconds_since(begun), WITHOUT_A_CYCLE) << z.screen();
    ASSERT_TRUE(z.expect("End of BATCH", 60)) << z.unread() << rb->errors();
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(rb->wait(), 0) << rb->errors();
    for (const TestFile& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(to.read(f.name) == f.content) << to.read(f.name).size();
        EXPECT_EQ(mtime_of(to.file(f.name)), STAMP);
    }
    e2e::hang_up_and_leave(z, line);
}

struct RbCase {
    const char* name;
    bool receiver_first;
    int group;  // of ymodem_files
    friend void PrintTo(const RbCase& c, std::ostream* os) { *os << c.name; }
};

const RbCase RB_CASES[] = {
    {"TinyFilesReceiverFirst", true, 0},
    {"AroundOneBlockSenderFirst", false, 1},
    {"BelowOneK", false, 2},
    {"AroundOneK", true, 3},
    {"LargeAndEveryByte", false, 4},
};

class BatchSendToRb : public e2e::LrzszCases<RbCase> {};

TEST_P(BatchSendToRb, FilesArriveWholeWithTheirTime) {
    batch_to_rb(GetParam().receiver_first, GetParam().group);
}

INSTANTIATE_TEST_SUITE_P(XmodemCrcE2E, BatchSendToRb, ::testing::ValuesIn(RB_CASES));

struct SxCase {
    const char* crc;                 // the receiver's setting
    std::vector<std::string> flags;  // sx's own
};

// lrzsz sx and sx -k to the named receive, asked with NAK and with 'C'; the
// receiver started first and the sender started first.
void sx_to_named_receive(bool receiver_first) {
    const SxCase cases[] = {
        {"off", {}},
        {"on", {}},
        {"off", {"-k"}},
        {"on", {"-k"}},
    };
    const TestFile files[] = {{"x1025", e2e::binary_content(1025, 6)},
                              {"x100k", e2e::binary_content(100000, 7)}};
    TempDir from;
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    for (const SxCase& c : cases) {
        z.type(std::string("set crc ") + c.crc + "\r");
        ASSERT_TRUE(z.expect("C>>"));
        for (const TestFile& f : files) {
            SCOPED_TRACE(std::string(c.crc) + (c.flags.empty() ? "" : " -k") + " " + f.name);
            from.write(f.name, f.content);
            std::vector<std::string> argv = {"sx", "-q"};
            argv.insert(argv.end(), c.flags.begin(), c.flags.end());
            argv.push_back(f.name);
            auto begun = std::chrono::steady_clock::now();
            std::unique_ptr<LinePeer> sx;
            if (!receiver_first) {
                sx = std::make_unique<LinePeer>(line, argv, from.path());
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            z.type("rn " + z.dir().file(f.name) + "\r");
            ASSERT_TRUE(z.expect("Waiting to receive"));
            if (receiver_first) sx = std::make_unique<LinePeer>(line, argv, from.path());
            ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << sx->errors();
            EXPECT_LT(seconds_since(begun), WITHOUT_A_CYCLE);
            ASSERT_TRUE(z.expect("C>>"));
            EXPECT_EQ(sx->wait(), 0) << sx->errors();
            EXPECT_TRUE(padded_copy(z.dir().read(f.name), f.content));
        }
    }
    e2e::hang_up_and_leave(z, line);
}

struct OrderCase {
    const char* name;
    bool receiver_first;
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

const OrderCase SX_CASES[] = {
    {"ReceiverFirst", true},
    {"SenderFirst", false},
};

class SxToNamedReceive : public e2e::LrzszCases<OrderCase> {};

TEST_P(SxToNamedReceive, EveryFormArrives) {
    sx_to_named_receive(GetParam().receiver_first);
}

INSTANTIATE_TEST_SUITE_P(XmodemCrcE2E, SxToNamedReceive, ::testing::ValuesIn(SX_CASES));

// The named send to lrzsz rx -c, in 128-byte and 1K CRC blocks; the receiver
// started first (its 'C' waiting) and the sender started first.
void named_send_to_rx_crc(bool receiver_first, const char* block) {
    const TestFile files[] = {{"c1.bin", e2e::binary_content(1000, 8)},
                              {"c2.bin", e2e::binary_content(100000, 9)}};
    TempDir to;
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type(std::string("set block ") + block + "\r");
    ASSERT_TRUE(z.expect("C>>"));
    for (const TestFile& f : files) {
        SCOPED_TRACE(std::string(block) + " " + f.name);
        z.dir().write(f.name, f.content);
        std::vector<std::string> argv = {"rx", "-c", "-q", f.name};
        std::unique_ptr<LinePeer> rx;
        if (receiver_first) {
            rx = std::make_unique<LinePeer>(line, argv, to.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        auto begun = std::chrono::steady_clock::now();
        z.type("sn " + z.dir().file(f.name) + "\r");
        ASSERT_TRUE(z.expect("Waiting to send"));
        if (!receiver_first) rx = std::make_unique<LinePeer>(line, argv, to.path());
        ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << rx->errors();
        EXPECT_LT(seconds_since(begun), WITHOUT_A_CYCLE);
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_EQ(rx->wait(), 0) << rx->errors();
        EXPECT_TRUE(padded_copy(to.read(f.name), f.content));
    }
    e2e::hang_up_and_leave(z, line);
}

struct RxCase {
    const char* name;
    bool receiver_first;
    const char* block;  // the sender's setting
    friend void PrintTo(const RxCase& c, std::ostream* os) { *os << c.name; }
};

const RxCase RX_CASES[] = {
    {"ReceiverFirst", true, "auto"},
    {"SenderFirst", false, "auto"},
    {"OneKReceiverFirst", true, "1k"},
    {"OneKSenderFirst", false, "1k"},
};

class NamedSendToRxCrc : public e2e::LrzszCases<RxCase> {};

TEST_P(NamedSendToRxCrc, FilesArrive) {
    named_send_to_rx_crc(GetParam().receiver_first, GetParam().block);
}

INSTANTIATE_TEST_SUITE_P(XmodemCrcE2E, NamedSendToRxCrc, ::testing::ValuesIn(RX_CASES));

// Two copies of the program joined by their lines, in every combination of
// the receiver's crc setting and the sender's block setting (crc auto with
// block auto are the defaults: a batch in 1K CRC blocks, a named transfer in
// checksum blocks).
struct Combination {
    const char* crc;
    const char* block;
};
constexpr Combination COMBINATIONS[] = {
    {"auto", "auto"}, {"off", "auto"}, {"off", "128"}, {"off", "1k"},
    {"on", "auto"},   {"on", "128"},   {"on", "1k"},
};

void zek_to_zek(bool batch) {
    const TestFile files[] = {{"z0", ""},
                              {"z1.txt", "one line\n"},
                              {"z2.bin", e2e::binary_content(5000, 10)},
                              {"z3.bin", e2e::binary_content(1024, 13)}};
    e2e::TwoCopies two;
    ASSERT_NO_FATAL_FAILURE(two.start());
    two.join();
    for (const TestFile& f : files) write_stamped(two.outgoing, f, STAMP);
    for (const Combination& c : COMBINATIONS) {
        SCOPED_TRACE(std::string("crc ") + c.crc + ", block " + c.block);
        two.receiver.type(std::string("set crc ") + c.crc + "\r");
        ASSERT_TRUE(two.receiver.expect("C>>"));
        two.sender.type(std::string("set block ") + c.block + "\r");
        ASSERT_TRUE(two.sender.expect("C>>"));
        if (batch) {
            two.receiver.type("rb\r");
            ASSERT_TRUE(two.receiver.expect("Waiting... "));
            two.sender.type("sb *\r");
            ASSERT_TRUE(two.sender.expect("End of BATCH", 60)) << two.sender.unread();
            ASSERT_TRUE(two.receiver.expect("End of BATCH", 60)) << two.receiver.unread();
        } else {
            two.receiver.type("rn z1.txt z2.bin z3.bin\r");
            ASSERT_TRUE(two.receiver.expect("Waiting to receive"));
            two.sender.type("sn z1.txt z2.bin z3.bin\r");
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(two.receiver.expect("Transfer complete", 60)) << two.receiver.unread();
        }
        ASSERT_TRUE(two.receiver.expect("C>>"));
        ASSERT_TRUE(two.sender.expect("C>>"));
        for (const TestFile& f : files) {
            if (!batch && f.content.empty()) continue;
            SCOPED_TRACE(f.name);
            std::string got = two.incoming.read(f.name);
            if (batch) {
                EXPECT_TRUE(got == f.content) << got.size();
                EXPECT_EQ(mtime_of(two.incoming.file(f.name)), STAMP);
            } else {
                EXPECT_TRUE(padded_copy(got, f.content)) << got.size();
            }
            unlink(two.incoming.file(f.name).c_str());
        }
    }
    two.part();
    two.bye();
}

TEST(XmodemCrcE2E, ZekToZekBatchInEveryCombination) {
    zek_to_zek(true);
}

TEST(XmodemCrcE2E, ZekToZekNamedInEveryCombination) {
    zek_to_zek(false);
}

}  // namespace
