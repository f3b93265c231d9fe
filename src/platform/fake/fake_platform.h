// Fakes of the platform seam for in-process tests: scripted keys, a captured
// screen, a scripted line with settable modem lines, and a virtual clock that
// jumps ahead whenever the program waits, so long timeouts take no time.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/resettable.h"
#include "platform/platform.h"

namespace zek {

// Thrown by FakeProcess::exit: the program ended with this code.
struct FakeExit {
    int code;
};
// Thrown when the program would wait for ever: nothing scripted can wake it.
struct FakeStuck {};

class FakeClock : public Clock {
  public:
    Micros now() override { return now_; }
    int wait(int what, Micros deadline) override;
    void advance(Micros by) { now_ += by; }
    int waits = 0;    // waits so far
    Micros now_ = 0;  // the virtual time
    // A wait that would go past this ends as FakeStuck: for a run whose far
    // end has said all it will, where only a person could stop a loop.
    Micros give_up = WAIT_FOREVER;
    class FakeKeyboard* keyboard = nullptr;
    class FakeLine* line = nullptr;
};

class FakeKeyboard : public Keyboard {
  public:
    explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}
    // Keys that arrive at virtual time `at` (now when negative).
    void type(const std::string& keys, Micros at = -1);
    void type_key(int key, Micros at = -1) { type(std::string(1, static_cast<char>(key)), at); }
    // After the scripted keys, the input ends (as a pipe does).
    void end() { ended_ = true; }
    int read_key() override;
    bool interactive() const override { return interactive_; }
    Micros next_key_time() const;
    bool has_key_now() const;
    bool interactive_ = true;
    std::size_t pending() const { return keys_.size(); }

  private:
    struct Key {
        Micros at;
        int key;
    };
    FakeClock& clock_;
    std::deque<Key> keys_;
    bool ended_ = false;     // the input ends after the scripted keys
    bool end_seen_ = false;  // the program has read the end
};

class FakeScreen : public Screen {
  public:
    void write(Stream stream, const char* data, std::size_t size) override;
    void flush() override { ++flushes; }
    void clear() override { ++clears; }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    bool is_terminal() const override { return terminal_; }
    bool take_resize() override {
        bool was = resized_;
        resized_ = false;
        return was;
    }
    std::string out;  // what standard output showed
    std::string err;  // what standard error showed
    std::string all;  // both, in order
    int flushes = 0;
    int clears = 0;
    void reset() { out.clear(), err.clear(), all.clear(); }
    int columns_ = 80;      // the width the program is told
    int rows_ = 24;         // the height it is told
    bool terminal_ = true;  // standard output is a terminal
    bool resized_ = false;  // the size changed and the program has not looked yet
};

class FakeLine : public LineDevice {
  public:
    explicit FakeLine(FakeClock& clock) : clock_(clock) {}
    // Bytes that arrive from the far end at virtual time `at` (now when negative).
    void receive(const std::string& bytes, Micros at = -1);
    // The modem lines become `bits` at virtual time `at`.
    void set_status(unsigned bits, Micros at = -1);
    // Called for every byte the program sends, to script a far end.
    std::function<void(FakeLine&, unsigned char)> on_send;

    bool is_open() const override { return open; }
    std::size_t read(unsigned char* buf, std::size_t max) override;
    void write(const unsigned char* data, std::size_t size) override;
    void flush() override {}
    unsigned modem_status() override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override;
    bool set_speed(unsigned rate) override {
        speed = rate;
        return true;
    }
    // A BREAK goes into `events` as "BREAK" when the line can send one.
    bool send_break() override {
        if (can_break) events.push_back("BREAK");
        return can_break;
    }
    bool far_end_wants_echo() override { return wants_echo; }
    void offer_echo(bool on) override { echo_offers.push_back(on); }
    // Each size goes into `events` as "size 80x24".
    void set_window_size(int columns, int rows) override {
        events.push_back("size " + std::to_string(columns) + "x" + std::to_string(rows));
    }
    bool open_to_network() const override { return network; }
    std::string peer_address() const override { return peer; }
    WirePace wire_pace() const override { return pace; }
    bool set_framing(const Framing& f, std::string& why) override {
        if (refuse_framing) {
            why = refusal;
            return false;
        }
        return LineDevice::set_framing(f, why);
    }
    ModemChoices modem_choices() const override { return choices; }
    // The line's device goes away at virtual time `from` and is back at `until`.
    void away_between(Micros from, Micros until) {
        gone_from_ = from;
        gone_until_ = until;
    }
    bool away() const override;
    std::string device_path() const override { return "/dev/ttyFAKE"; }
    void set_reconnect(bool on) override { reconnect = on; }
    Micros next_event() const;
    bool has_byte_now() const;

    std::string sent;                 // every byte the program sent
    std::vector<std::string> events;  // "DTR on", "RTS off", in order
    bool dtr = false;
    bool rts = false;
    unsigned speed = 0;
    WirePace pace;        // what the line reports of its wire
    int empty_reads = 0;  // reads that found nothing waiting
    bool open = true;
    bool can_break = true;          // the line is of a kind that sends a BREAK
    bool wants_echo = true;         // the far end does not echo its own typing
    std::vector<bool> echo_offers;  // each offer (true) or withdrawal of our echo
    bool network = false;           // callers reach the line from the network
    std::string peer;               // where the call comes from, as a TCP line says it
    bool refuse_framing = false;    // the line cannot make any framing but the one it has
    std::string refusal;            // then: what it says why
    ModemChoices choices;           // the modem-line choices of the line's name
    bool reconnect = true;          // what set reconnect last told the line

  private:
    struct Bytes {
        Micros at;
        unsigned char byte;
    };
    struct Change {
        Micros at;
        unsigned bits;
    };
    FakeClock& clock_;
    std::deque<Bytes> incoming_;
    std::deque<Change> changes_;
    unsigned status_ = LINE_CTS | LINE_DSR;
    Micros gone_from_ = WAIT_FOREVER;   // when the device goes away
    Micros gone_until_ = WAIT_FOREVER;  // when it is back
};

class FakeProcess : public Process {
  public:
    void exit_program(int code) override { throw FakeExit{code}; }
};

// All the fakes, installed for the life of the object, with every module's
// state back at its start values.
struct FakePlatform {
    FakePlatform();
    ~FakePlatform();
    FakeClock clock;
    FakeKeyboard keyboard{clock};
    FakeScreen screen;
    FakeLine line{clock};
    FakeProcess process;
};

}  // namespace zek
