// A caller uploads and downloads files while the host serves it: with lrzsz
// in named mode, and with a second copy of the program in batch mode. A tap
// on the line records what the host sends, which must be protocol bytes only
// from the start message to the next prompt.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/peer_program.h"
#include "xmodem_link.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

constexpr unsigned char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15;
const std::string PROMPT = "\r\nC=>";

// Copies bytes both ways between the caller's end of the host's line and a
// peer, keeping what the host sent.
class Tap {
  public:
    Tap(int line, int peer) : line_(line), peer_(peer) {
        if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { run(); });
    }
    ~Tap() {
        stop();
        close(wake_[0]);
        close(wake_[1]);
    }
    void stop() {
        if (!thread_.joinable()) return;
        char c = 0;
        if (write(wake_[1], &c, 1) < 0) {
        }
        thread_.join();
    }
    std::string from_host() {
        std::lock_guard<std::mutex> lock(mutex_);
        return from_host_;
    }

  private:
    void run() {
        char buf[65536];
        for (;;) {
            // Once the peer has ended, only the host's side is still recorded;
            // once the host has closed its line, the tap only waits to stop.
            pollfd p[3] = {{line_open_ ? line_ : -1, POLLIN, 0},
                           {peer_open_ ? peer_ : -1, POLLIN, 0},
                           {wake_[0], POLLIN, 0}};
            if (poll(p, 3, -1) < 0) continue;
            if (p[2].revents) return;
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = read(line_, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    from_host_.append(buf, static_cast<std::size_t>(n));
                    send_all(peer_, buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    line_open_ = false;
                }
            }
            if (p[1].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(peer_, buf, sizeof buf);
                if (n > 0) {
                    e2e::write_all(line_, std::string(buf, static_cast<std::size_t>(n)));
                } else {
                    peer_open_ = false;
                }
            }
        }
    }
    void send_all(int fd, const char* data, std::size_t size) {
        while (peer_open_ && size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == ENOTSOCK) n = ::write(fd, data, size);
                if (n < 0) return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    int line_, peer_;
    bool line_open_ = true;  // the host has not closed its line
    bool peer_open_ = true;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::string from_host_;
    std::thread thread_;
};

// What is left after the receiver's answers (NAK and ACK) at the start of `bytes`.
std::string after_receiver_answers(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) == NAK ||
                                static_cast<unsigned char>(bytes[i]) == ACK || bytes[i] == 'C'))
        ++i;
    return bytes.substr(i);
}

// CRC-16 of XMODEM (polynomial 0x1021, from 0), as the blocks carry it.
unsigned block_crc(const std::string& bytes, std::size_t at, std::size_t size) {
    unsigned crc = 0;
    for (std::size_t k = 0; k < size; ++k) {
        crc ^= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + k])) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
        crc &= 0xFFFF;
    }
    return crc;
}

// The length of the well-formed block at `i` (128 bytes with a sum or a
// CRC, 1K with a CRC), or 0.
std::size_t block_at(const std::string& bytes, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b != SOH && b != STX) return 0;
    std::size_t size = b == STX ? 1024 : 128;
    if (i + 3 + size > bytes.size()) return 0;
    unsigned n = static_cast<unsigned char>(bytes[i + 1]);
    unsigned complement = static_cast<unsigned char>(bytes[i + 2]);
    if (n + complement != 255) return 0;
    if (i + 3 + size + 2 <= bytes.size()) {
        unsigned crc = block_crc(bytes, i + 3, size);
        unsigned sent = static_cast<unsigned char>(bytes[i + 3 + size]) << 8 |
                        static_cast<unsigned char>(bytes[i + 4 + size]);
        if (crc == sent) return 3 + size + 2;
    }
    if (size == 1024) return 0;
    unsigned sum = 0;
    for (std::size_t k = 0; k < 128; ++k) sum += static_cast<unsigned char>(bytes[i + 3 + k]);
    return (sum & 0xFF) == static_cast<unsigned char>(bytes[i + 131]) ? 132 : 0;
}

// What is left after whole, well-formed blocks and end-of-file marks.
std::string after_sender_blocks(const std::string& bytes, int& blocks) {
    std::size_t i = 0;
    blocks = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) == EOT) {
            ++i;
            continue;
        }
        std::size_t n = block_at(bytes, i);
        if (n == 0) break;
        ++blocks;
        i += n;
    }
    return bytes.substr(i);
}

// The host's line after the tap stopped: the rest of what the host sent, up
// to its next prompt.
std::string rest_until_prompt(int line, const std::string& recorded) {
    if (recorded.find(PROMPT) != std::string::npos) return "";
    std::string rest;
    e2e::read_until(line, rest, PROMPT, 20);
    return rest;
}

// Everything the host sent while the tap ran, and after it up to its next
// prompt.
std::string host_sent(Tap& tap, int line) {
    tap.stop();
    std::string sent = tap.from_host();
    return sent + rest_until_prompt(line, sent);
}

// lrzsz on the caller's end of the line for the transfer the caller asked
// for; `sent` gets what the host sent from then to its next prompt.
void lrzsz_transfer(Zek& z, int line, const std::vector<std::string>& argv, const std::string& cwd,
                    std::string& sent) {
    support::PeerProgram peer(argv, cwd);
    Tap tap(line, peer.sock());
    ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread();
    EXPECT_EQ(peer.wait(), 0);
    ASSERT_TRUE(z.expect(PROMPT));
    sent = host_sent(tap, line);
}

// The host, faster waits set (by `pause`), serving a caller whose end of
// the line is `line`.
void serve(Zek& z, int line, const std::string& pause = e2e::TRANSFER_PACE) {
    ASSERT_GE(line, 0);
    ASSERT_TRUE(e2e::start_transfers(z, pause));
    z.type("remote\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(line, got, PROMPT));
}

// The caller types a command and reads up to `text`.
void caller_runs(int line, const std::string& command, const std::string& text) {
    e2e::write_all(line, command);
    std::string got;
    ASSERT_TRUE(e2e::read_until(line, got, text)) << got;
}

TEST(HostTransferE2E, CallerUploadsAndDownloadsWithLrzsz) {
    if (!support::installed({"sx", "rx"})) GTEST_SKIP() << "lrzsz is not installed";
    TempDir host_dir, caller_dir;
    const std::string content = e2e::binary_content(3000, 7);
    caller_dir.write("up.bin", content);
    host_dir.write("down.txt", "for the caller\n");
    Zek z({}, {}, host_dir.path());
    int line = z.open_line();
    ASSERT_NO_FATAL_FAILURE(serve(z, line));

    // Upload: the host receives what sx sends.
    ASSERT_NO_FATAL_FAILURE(caller_runs(line, "rn up.bin\r", "\r\nStart your send mode now..."));
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(
        lrzsz_transfer(z, line, {"sx", "-q", "up.bin"}, caller_dir.path(), sent));
    EXPECT_NE(sent.find(static_cast<char>(ACK)), std::string::npos);
    EXPECT_EQ(after_receiver_answers(sent), PROMPT);
    EXPECT_EQ(host_dir.read("up.bin"), e2e::padded(content));

    // Download: the caller's rx receives what the host sends.
    ASSERT_NO_FATAL_FAILURE(
        caller_runs(line, "sn down.txt\r", "\r\nStart your receive mode now..."));
    ASSERT_NO_FATAL_FAILURE(
        lrzsz_transfer(z, line, {"rx", "-q", "down.txt"}, caller_dir.path(), sent));
    int blocks = 0;
    EXPECT_EQ(after_sender_blocks(sent, blocks), PROMPT);
    EXPECT_GE(blocks, 1);
    EXPECT_EQ(caller_dir.read("down.txt"), e2e::padded("for the caller\n"));

    // The shell goes on for the caller.
    ASSERT_NO_FATAL_FAILURE(caller_runs(line, "echo after\r", PROMPT));
    ASSERT_TRUE(z.expect("after\r\n"));
    z.type("r");
    ASSERT_TRUE(z.expect("C>>"));
    e2e::hang_up_and_leave(z, line);
}

TEST(HostTransferE2E, CallerRunsBatchTransfersWithSecondCopy) {
    TempDir host_dir, caller_dir;
    const std::string big = e2e::binary_content(2000, 3);
    host_dir.write("a.txt", "first\n");
    host_dir.write("b.txt", big);
    caller_dir.write("c.dat", std::string(300, 'c'));
    Zek host({}, {}, host_dir.path()), caller({}, {}, caller_dir.path());
    int line = host.open_line();
    ASSERT_NO_FATAL_FAILURE(serve(host, line));
    ASSERT_TRUE(e2e::start_transfers(caller));
    int caller_line = caller.open_line();
    ASSERT_GE(caller_line, 0);

    // The caller downloads every .txt file of the host.
    ASSERT_NO_FATAL_FAILURE(caller_runs(line, "sb *.txt\r", "\r\nStart your receive mode now..."));
    {
        Tap tap(line, caller_line);
        caller.type("rb\r");
        ASSERT_TRUE(host.expect("End of BATCH", 120)) << host.unread();
        ASSERT_TRUE(caller.expect("End of BATCH", 60)) << caller.unread();
        ASSERT_TRUE(caller.expect("C>>"));
        ASSERT_TRUE(host.expect(PROMPT));
        std::string sent = host_sent(tap, line);
        int blocks = 0;
        EXPECT_EQ(after_sender_blocks(sent, blocks), PROMPT);
        // name, data, name, data (two 1K blocks: the receive asks for CRC), empty name
        EXPECT_GE(blocks, 1 + 1 + 1 + 2 + 1);
    }
    EXPECT_EQ(caller_dir.read("a.txt"), "first\n");  // cut to the length sent
    EXPECT_TRUE(caller_dir.read("b.txt") == big);

    // The caller uploads to the host.
    ASSERT_NO_FATAL_FAILURE(caller_runs(line, "rb\r", "\r\nStart your send mode now..."));
    {
        Tap tap(line, caller_line);
        caller.type("sb c.dat\r");
        ASSERT_TRUE(host.expect("End of BATCH", 120)) << host.unread();
        ASSERT_TRUE(caller.expect("End of BATCH", 60)) << caller.unread();
        ASSERT_TRUE(host.expect(PROMPT));
        std::string sent = host_sent(tap, line);
        EXPECT_EQ(after_receiver_answers(sent), PROMPT);
    }
    EXPECT_EQ(host_dir.read("c.dat"), std::string(300, 'c'));

    host.type("r");
    ASSERT_TRUE(host.expect("C>>"));
    close(line);
    close(caller_line);
    host.type("bye\r");
    caller.type("bye\r");
    EXPECT_EQ(host.wait_exit(), 0);
    EXPECT_EQ(caller.wait_exit(), 0);
}

// A transfer that fails for a caller gives up at once: the question that only
// the host could answer is not asked.
TEST(HostTransferE2E, FailedTransferAbortsForCallerWithoutAsking) {
    TempDir host_dir;
    Zek z({}, {}, host_dir.path());
    int line = z.open_line();
    ASSERT_NO_FATAL_FAILURE(serve(z, line, "set pause 10\r"));
    e2e::write_all(line, "rn never.bin\r");
    std::string got;
    // The receiver cancels, then the caller has the prompt again.
    ASSERT_TRUE(e2e::read_until(line, got, "\x18\x18\x18" + PROMPT, 60)) << got;
    ASSERT_TRUE(z.expect(PROMPT));
    EXPECT_EQ(z.screen().find("Retry Ignore Abort"), std::string::npos);
    e2e::write_all(line, "echo still here\r");
    ASSERT_TRUE(z.expect("still here\r\n"));
    z.type("r");
    ASSERT_TRUE(z.expect("C>>"));
    e2e::hang_up_and_leave(z, line);
}

}  // namespace
