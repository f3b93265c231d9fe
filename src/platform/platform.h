// The platform seam: the few operations through which the program reaches the
// keyboard, the screen and its streams, the serial line, the clock and the
// process. Tests install fakes (platform/fake/). Beside this file:
//   registry.cpp       the installed services with their quiet stand-ins, the
//                      exit hook, flush_output (the functions declared here)
//   posix.cpp          the POSIX screen, event loop (Clock) and process (posix.h)
//   posix_keyboard.cpp the POSIX keyboard (posix_keyboard.h)
//   line_open.cpp      the LineDevice that ZEK_COM1 names (line_open.h), from
//                      pty_line, serial_port, tcp_line and listen_line
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line_framing.h"

namespace zek {

using Micros = std::int64_t;  // microseconds on the platform clock
constexpr Micros WAIT_FOREVER = INT64_MAX;

// What a wait may be ended by, besides its deadline.
enum WaitFor : int {
    WAIT_KEYBOARD = 1,  // a key arrives (or the keyboard reaches its end)
    WAIT_LINE = 2,      // a byte or a change of the modem lines arrives on the line
};

// Results of Keyboard::read_key other than a key.
constexpr int KEY_NONE = -1;  // nothing is waiting
constexpr int KEY_END = -2;   // the input has ended for good (a pipe or file ran out)

enum Stream : int { STREAM_OUT = 1, STREAM_ERR = 2 };

// Bits of LineDevice::modem_status.
enum LineStatus : unsigned {
    LINE_CTS = 0x10,
    LINE_DSR = 0x20,
    LINE_RI = 0x40,
    LINE_DCD = 0x80,
};

// A descriptor that the real wait sleeps on.
struct PollRequest {
    int fd = -1;
    short events = 0;
};

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // The next key (0-255) without waiting, KEY_NONE or KEY_END.
    virtual int read_key() = 0;
    virtual PollRequest poll_request() const { return {}; }
    // A wait outside the clock's saw poll_request() ready: the next read looks.
    virtual void note_ready() {}
    // A person types the keys (a terminal), rather than a pipe or file.
    virtual bool interactive() const { return true; }
};

class Screen {
  public:
    virtual ~Screen() = default;
    // Bytes for a standard stream, already translated (LF written as CR LF).
    virtual void write(Stream stream, const char* data, std::size_t size) = 0;
    virtual void flush() = 0;
    // Home and clear on the terminal itself; never part of a stream.
    virtual void clear() = 0;
    // The width of the terminal in characters.
    virtual int columns() const { return 80; }
    // Standard output is a terminal (rather than a file, a pipe, the journal).
    virtual bool is_terminal() const { return true; }
    // Its height in lines.
    virtual int rows() const { return 24; }
    // True once after the terminal's size changed.
    virtual bool take_resize() { return false; }
};

// The pace of a wire between the two ends: its bits per second and the bits
// of one character on it. Pseudo-terminals and TCP connections have no wire:
// there bytes sent after XOFF wait in the kernel rather than on the cable.
struct WirePace {
    bool wire = false;
    unsigned speed = 0;  // 0: not known
    unsigned bits_per_char = 10;
};

class LineDevice {
  public:
    virtual ~LineDevice() = default;
    virtual bool is_open() const = 0;
    // Received bytes without waiting; 0 when none are waiting.
    virtual std::size_t read(unsigned char* buf, std::size_t max) = 0;
    // Bytes to send; they may be held until flush().
    virtual void write(const unsigned char* data, std::size_t size) = 0;
    virtual void flush() = 0;
    // Sends what is held and waits until the far end has it (read from a
    // pseudo-terminal, sent by a port, acknowledged on a socket), or until
    // the deadline on the host's monotonic clock (see line_wait.h): the last
    // words before a close or a hang-up.
    virtual void deliver(Micros deadline) {
        (void)deadline;
        flush();
    }
    // The CTS, DSR, RI and DCD bits as they stand now.
    virtual unsigned modem_status() = 0;
    // How often the far end has been seen to go away since the line opened
    // (a program closing a pseudo-terminal's far end): a count that rises
    // even when another program has opened it again by the next look.
    virtual unsigned far_end_departures() const { return 0; }
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    // One of the baud table's rates or a faster standard one (19200 up to
    // 4000000); false when the line cannot take it.
    virtual bool set_speed(unsigned rate) = 0;
    // Any other rate (150, 250000): only a real port whose driver has it.
    virtual bool set_other_speed(unsigned) { return false; }
    // Sends a BREAK after the bytes written before it; false when this kind
    // of line has no way to (a raw TCP stream, a pseudo-terminal).
    virtual bool send_break() { return false; }
    // Whether the far end wants our echo of what it types: a telnet caller
    // that echoes for itself says so.
    virtual bool far_end_wants_echo() { return true; }
    // Offers (or withdraws) our echo of the far end's typing, where the line
    // has a way to tell the far end (the telnet echo option).
    virtual void offer_echo(bool) {}
    // Tells the far end the size of the user's terminal, where the line has
    // a way to: a pseudo-terminal's window size, a telnet call's window-size
    // option. Nothing on other lines.
    virtual void set_window_size(int columns, int rows) {
        (void)columns;
        (void)rows;
    }
    // Whether callers may reach the line from the network: a TCP line that
    // answers on an address other than loopback.
    virtual bool open_to_network() const { return false; }
    // Where the call on the line comes from ("192.0.2.7:50312"), or "" when
    // the line has no such address (a port, a pseudo-terminal, no call).
    virtual std::string peer_address() const { return ""; }
    virtual WirePace wire_pace() const { return {}; }
    // Makes `f` the framing and flow control in force: false, with the line
    // as it was, when the line cannot (`why` says more where the line can).
    // A line without a wire of its own (a pseudo-terminal, a TCP call) keeps
    // and shows what it is given.
    virtual bool set_framing(const Framing& f, std::string& why) {
        (void)why;
        framing_ = f;
        return true;
    }
    virtual Framing framing() const { return framing_; }
    // The speed of a remote port as its server last told it (a console
    // server's port), or 0 where the line tells none.
    virtual unsigned reported_speed() const { return 0; }
    // Throws away what the line holds received and not yet read, where it
    // has a buffer of its own beyond ours (a console server's).
    virtual void purge_input() {}
    // The DTR and RTS choices of the line's name (nodtr, norts, keepdtr).
    virtual ModemChoices modem_choices() const { return {}; }
    // A device line whose device has gone away and is being waited for:
    // nothing is sent or received until it is back.
    virtual bool away() const { return false; }
    // The device path of a device line, for the user's messages; "" for other lines.
    virtual std::string device_path() const { return ""; }
    // Whether a device that goes away is waited for (the default) or the
    // line is off for good.
    virtual void set_reconnect(bool) {}
    // What the real wait sleeps on for this line (fd -1: nothing).
    virtual PollRequest poll_request() const { return {}; }
    // When the modem lines change by themselves next (a ring ending), or WAIT_FOREVER.
    virtual Micros next_change() const { return WAIT_FOREVER; }
    // Whether every change of the modem lines wakes a wait on the line by
    // itself (a pseudo-terminal's far end opening, a call on a TCP port, a
    // ring's end through next_change), so that a wait for a call needs no
    // turns of its own. A serial port's lines are sampled: false.
    virtual bool changes_wake() const { return false; }
    // What a wait that is not for the line still sleeps on (fd -1: nothing),
    // and the line's own work when that is ready: a TCP line turns a second
    // caller away at once while the program waits only for a key.
    virtual PollRequest idle_request() const { return {}; }
    virtual void idle_work() {}

  protected:
    Framing framing_;  // what set_framing last made the framing
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Micros now() = 0;
    // Sleeps until one of `what` is ready or the deadline passes; flushes the
    // screen and the line first. Returns the WaitFor bits that are ready.
    virtual int wait(int what, Micros deadline) = 0;
};

// What every way out of the program does first (bye and quit, the end of the
// input, SIGTERM and SIGHUP, the host's Q key): installed from above, so that
// nothing captured is lost. It asks nothing, and runs once: an exit during it
// ends the program without it.
void set_exit_hook(void (*hook)());
void run_exit_hook();

class Process {
  public:
    virtual ~Process() = default;
    // Ends the program: output flushed, terminal restored. Does not return.
    virtual void exit_program(int code) = 0;
    [[noreturn]] void exit(int code) {
        run_exit_hook();
        exit_program(code);
        __builtin_trap();  // an implementation that returned is a fault
    }
};

// The installed services. The program installs the POSIX ones at start;
// tests install fakes.
Keyboard& keyboard();
Screen& screen();
LineDevice& line();
Clock& clock();
Process& process();

void install_keyboard(Keyboard* service);
void install_screen(Screen* service);
void install_line(LineDevice* service);
void install_clock(Clock* service);
void install_process(Process* service);

// Flushes the screen and the line; called before every wait.
void flush_output();

}  // namespace zek
