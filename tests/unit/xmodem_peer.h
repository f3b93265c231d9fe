// Far ends of an XMODEM transfer scripted on the fake line: a sender that
// answers the program's NAKs and ACKs with blocks, and a receiver that checks
// the program's blocks and answers them. Both may be told to damage what they
// send, so that tests can show what the program does with a bad line.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/fake/fake_platform.h"
#include "platform/files.h"
#include "transfer/crc.h"
#include "transfer/run.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/xmodem/sender.h"

namespace zek::xmtest {

constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr char CRC_REQUEST = 'C';
constexpr Micros TICK = 100000;   // a transfer tick at the default pause
constexpr Micros LATENCY = 1000;  // how long the far end takes to answer

// How the far end frames its blocks: the check, and the data bytes of a block.
struct Form {
    bool crc = false;
    std::size_t block = 128;
};
constexpr Form CHECKSUM_128{};
constexpr Form CRC_128{true, 128};
constexpr Form CRC_1K{true, 1024};

// The check of a block's data: the 8-bit sum, or the CRC-16 high byte first.
inline std::string check_of(const std::string& block, bool crc) {
    if (crc) {
        std::uint16_t c =
            crc16_ccitt(reinterpret_cast<const unsigned char*>(block.data()), block.size());
        return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    }
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    return std::string(1, static_cast<char>(sum & 0xFF));
}

// A block on the wire: SOH (STX for 1K), number, complement, the data
// (`data` padded with `pad`), checksum or CRC.
inline std::string frame(int number, const std::string& data, char pad = 0x1A, Form form = {}) {
    std::string block = data.substr(0, form.block);
    block.resize(form.block, pad);
    std::string f;
    f += form.block == 1024 ? STX : SOH;
    f += static_cast<char>(number & 0xFF);
    f += static_cast<char>(255 - (number & 0xFF));
    f += block;
    f += check_of(block, form.crc);
    return f;
}

inline std::string name_frame(const std::string& name, Form form = {}) {
    return frame(0, name, 0, {form.crc, 128});
}

// The blocks that carry `content`, numbered from 1; none for an empty file.
inline std::vector<std::string> data_frames(const std::string& content, Form form = {}) {
    std::vector<std::string> frames;
    for (std::size_t at = 0, n = 1; at < content.size(); at += form.block, ++n)
        frames.push_back(frame(static_cast<int>(n), content.substr(at, form.block), 0x1A, form));
    return frames;
}

// `count` bytes that differ from block to block: byte i is i * step + seed,
// one more for every `block` bytes before it.
inline std::string varied_bytes(std::size_t count, unsigned step, unsigned seed,
                                std::size_t block = 128) {
    std::string s(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<char>((i * step + seed + i / block) & 0xFF);
    return s;
}

// `content` as the receiver stores it: whole blocks of `block` bytes, the
// last one padded.
inline std::string padded(const std::string& content, char pad = 0x1A, std::size_t block = 128) {
    std::string p = content;
    p.resize((content.size() + block - 1) / block * block, pad);
    return p;
}

// A step of the scripted sender: bytes to send, and whether it waits for a
// NAK before sending them (the start of a file, and the data after a name).
struct Step {
    std::string bytes;
    bool after_nak;
};

// The steps of a named-mode file, or of a batch file with its name block.
inline std::vector<Step> file_steps(const std::string& content, const char* name = nullptr,
                                    Form form = {}) {
    std::vector<Step> steps;
    if (name) steps.push_back({name_frame(name, form), true});
    bool first = true;
    for (const std::string& f : data_frames(content, form)) {
        steps.push_back({f, first});
        first = false;
    }
    steps.push_back({std::string(1, EOT), first});
    return steps;
}

// Damage applied to the bytes of one sending: the step, how often it was
// sent before, and the bytes. Returns what really goes on the line.
using Mangle = std::function<std::string(std::size_t step, int sending, const std::string& bytes)>;

// Sends its steps one after another: a step that waits for a NAK goes out on
// the next NAK (or 'C', unless it is deaf to it), every other on the ACK of the one before; a NAK
// while a step is unanswered sends it again. Two CANs from the program stop it.
class ScriptedSender {
  public:
    ScriptedSender(FakeLine& line, FakeClock& clock, std::vector<Step> steps)
        : line_(line), clock_(clock), steps_(std::move(steps)), sendings_(steps_.size(), 0) {
        line_.on_send = [this](FakeLine&, unsigned char b) { answer(b); };
    }
    Mangle mangle;
    // Extra time a sending takes on the line (a slow or stalled sender).
    std::function<Micros(std::size_t step, int sending)> delay;
    Micros latency = LATENCY;
    // False: a sender of the checksum form only, deaf to 'C' (it waits for NAK).
    bool answers_crc = true;
    std::size_t step() const { return next_; }
    int cans = 0;
    struct Heard {
        Micros at;
        unsigned char byte;
    };
    std::vector<Heard> heard;  // every byte from the program, with its time

  private:
    void send(std::size_t i) {
        std::string bytes = steps_[i].bytes;
        if (mangle) bytes = mangle(i, sendings_[i], bytes);
        Micros extra = delay ? delay(i, sendings_[i]) : 0;
        ++sendings_[i];
        line_.receive(bytes, clock_.now() + latency + extra);
        waiting_answer_ = true;
    }
    void answer(unsigned char b) {
        heard.push_back({clock_.now(), b});
        if (b == CAN) ++cans;
        if (cans >= 2 || next_ >= steps_.size()) return;
        if (b == NAK || (b == CRC_REQUEST && answers_crc)) {
            send(next_);
        } else if (b == ACK && waiting_answer_) {
            waiting_answer_ = false;
            ++next_;
            if (next_ < steps_.size() && !steps_[next_].after_nak) send(next_);
        }
    }
    FakeLine& line_;
    FakeClock& clock_;
    std::vector<Step> steps_;
    std::vector<int> sendings_;
    std::size_t next_ = 0;
    bool waiting_answer_ = false;
};

// Takes the program's blocks apart and answers them: ACK for a good block or
// an EOT, NAK for a bad one, unless `reply` says otherwise. `blocks` holds the
// data of every good block in order of arrival (repeats included).
class ScriptedReceiver {
  public:
    ScriptedReceiver(FakeLine& line, FakeClock& clock) : line_(line), clock_(clock) {
        line_.on_send = [this](FakeLine&, unsigned char b) { take(b); };
    }
    // Starts the transfer: a NAK (or 'C') from the far end, a moment from now.
    // With 'C' the blocks are checked with CRC-16.
    void start(char request = NAK) {
        crc = request == CRC_REQUEST;
        line_.receive(std::string(1, request), clock_.now() + latency);
    }
    bool crc = false;  // blocks end with a CRC-16 rather than a sum
    // The answer to the n-th block or EOT (counting from 0); `good` tells
    // whether it arrived intact. Empty: no answer.
    std::function<std::string(int n, bool good, const std::string& bytes)> reply;
    // Called after each answer to a block or EOT has gone on the line, for
    // what follows it (a batch receiver asks for the next part with a NAK).
    std::function<void(bool good, const std::string& bytes)> after_answer;
    // Damage to a whole block on its way here (`frame` may be changed);
    // false: the block is lost and gets no answer.
    std::function<bool(std::string& frame)> damage;
    Micros latency = LATENCY;
    std::vector<std::string> blocks;  // data of the good blocks
    std::vector<int> numbers;         // their block numbers
    std::vector<char> starts;         // the first byte of each good block (SOH or STX)
    int eots = 0;
    int cans = 0;
    std::string stray;                // bytes outside any block
    std::vector<Micros> frame_times;  // when each block or EOT was complete

    // The data of the good blocks, joined.
    std::string data(std::size_t from = 0) const {
        std::string all;
        for (std::size_t i = from; i < blocks.size(); ++i) all += blocks[i];
        return all;
    }
    // The file as a receiver keeps it: each data block once, in order; a
    // repeat of the block before is dropped, as XMODEM receivers do.
    std::string file() const {
        std::string all;
        int expected = 1;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (numbers[i] != (expected & 0xFF)) continue;
            all += blocks[i];
            ++expected;
        }
        return all;
    }

  private:
    void respond(const std::string& def, bool good) {
        frame_times.push_back(clock_.now());
        std::string a = reply ? reply(answers_, good, pending_) : def;
        ++answers_;
        if (!a.empty()) line_.receive(a, clock_.now() + latency);
        if (after_answer) after_answer(good, pending_);
    }
    void take(unsigned char b) {
        if (pending_.empty()) {
            if (b == SOH || b == STX) {
                pending_.push_back(static_cast<char>(b));
            } else if (b == EOT) {
                ++eots;
                pending_ = std::string(1, EOT);
                respond(std::string(1, ACK), true);
                pending_.clear();
            } else {
                if (b == CAN) ++cans;
                stray.push_back(static_cast<char>(b));
            }
            return;
        }
        pending_.push_back(static_cast<char>(b));
        std::size_t size = pending_[0] == STX ? 1024 : 128;
        std::size_t check = crc ? 2 : 1;
        if (pending_.size() < 3 + size + check) return;
        if (damage && !damage(pending_)) {
            pending_.clear();
            return;
        }
        unsigned char number = static_cast<unsigned char>(pending_[1]);
        std::string data = pending_.substr(3, size);
        bool good = pending_.substr(3 + size) == check_of(data, crc) &&
                    number + static_cast<unsigned char>(pending_[2]) == 255;
        if (good) {
            blocks.push_back(data);
            numbers.push_back(number);
            starts.push_back(pending_[0]);
        }
        respond(std::string(1, good ? ACK : NAK), good);
        pending_.clear();
    }
    FakeLine& line_;
    FakeClock& clock_;
    std::string pending_;
    int answers_ = 0;
};

// A transfer test: the fakes, and drive C: standing for a fresh directory
// that is also the current one.
class TransferTest : public ZekTest {
  protected:
    TransferTest() {
        char pattern[] = "/tmp/zek-xm-XXXXXX";
        dir_ = mkdtemp(pattern);
        drives_configure(("C=" + dir_).c_str(), dir_.c_str());
    }
    ~TransferTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write_file(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string read_file(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Sends the file `name` holding `content`, opened as the transfer commands do.
    int send(const std::string& name, const std::string& content, bool batch = false) {
        write_file(name, content);
        xfer.batch = batch;
        xfer.file = file_open_read(name.c_str());
        EXPECT_NE(xfer.file, nullptr);
        int r = xm_send_file(xfer, name.c_str());
        file_close(xfer.file);
        xfer.file = nullptr;
        return r;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    // The names in the directory, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir_;
    XmRun xfer;  // the run of the transfer under test
};

// A receive test: the program receives from a scripted sender.
class ReceiveTest : public TransferTest {
  protected:
    // Receives `name` in named mode from a sender with `steps`.
    int receive_named(const char* name, std::vector<Step> steps, Mangle mangle = nullptr) {
        xfer.batch = false;
        ScriptedSender sender(fake.line, fake.clock, std::move(steps));
        sender.mangle = std::move(mangle);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", name);
        int r = xm_recv_file(xfer, buf);
        heard = sender.heard;
        return r;
    }
    std::vector<ScriptedSender::Heard> heard;  // what the sender heard
};

// Bytes as text a test failure can show.
inline std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    return out;
}

}  // namespace zek::xmtest
