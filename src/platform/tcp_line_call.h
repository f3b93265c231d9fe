// One call over TCP: a connected socket, its bytes both ways (through telnet
// unless the line is raw), and how the call ends. Both kinds of TCP line,
// the one that places calls and the one that answers them, carry their calls
// with this.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/telnet.h"

namespace zek {

// Bytes a socket has queued that the far end has not acknowledged.
int unacknowledged(int fd);
// What a call speaks: telnet, a plain byte stream, or a plain byte stream
// unless the far end's first bytes are a telnet command.
enum class CallProtocol { telnet, raw, detect };

class TcpCall {
  public:
    TcpCall() = default;
    ~TcpCall();
    TcpCall(const TcpCall&) = delete;
    TcpCall& operator=(const TcpCall&) = delete;

    // Takes over a connected socket; with telnet, sends our offers (with
    // `option` among them when given).
    void begin(int fd, CallProtocol protocol, TelnetSide side, TelnetOption* option = nullptr);
    bool up() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Counts the calls begun, so that a watcher can tell a new call from an
    // old one that happened to get the same descriptor.
    unsigned serial() const { return serial_; }

    // Data from the far end, without waiting; 0 when none. The far end
    // closing ends the call.
    std::size_t read(unsigned char* buf, std::size_t max);
    // Data to send; held until flush().
    void write(const unsigned char* data, std::size_t size);
    // Sends what is held. Bytes for a call that is not up are dropped; a far
    // end that takes nothing for STALL_LIMIT_S seconds is taken as gone.
    void flush();
    // Sends what is held and waits until the far end has acknowledged every
    // byte, or the deadline (line_wait.h) passes; a call that cannot send its
    // last words by then is dropped.
    void deliver(Micros deadline);
    // Sends telnet's BREAK after what was written; false on a raw call or
    // when no call is up.
    bool send_break();
    // A subnegotiation of a telnet option, sent at once; false on a raw call
    // or when no call is up.
    bool subnegotiate(unsigned char option, const std::string& payload);
    // The telnet echo option on our side, as the far end last answered it;
    // true on a raw call.
    bool far_end_wants_echo() const { return !telnet_ || telnet_->we_echo(); }
    void offer_echo(bool on);
    // What a telnet server is told of the user's terminal, on this call and
    // the next ones: a changed window size goes out at once where agreed.
    // Until a size is given, the screen's is told.
    void set_window_size(int columns, int rows);
    void set_speed(unsigned rate);
    // Whether the far end is still there. One that has closed ends the call
    // once nothing it sent is left unread and (when it only shut its sending
    // side) nothing written to it is still held.
    bool far_end_there();
    // Ends the call. `politely`: what was written is delivered first (within
    // LAST_WORDS_US) and the far end sees an orderly close.
    void hang_up(bool politely);

    static constexpr int STALL_LIMIT_S = 30;
    // Replies to the far end's commands that may pile up unsent before the
    // call is dropped: a far end that floods us with commands and reads none
    // of the replies.
    static constexpr std::size_t WIRE_LIMIT = 65536;

  private:
    void encode_held();
    void send_wire(bool wait, Micros deadline = WAIT_FOREVER);
    void speak_telnet();
    std::size_t take_first(const unsigned char* raw, std::size_t size, unsigned char* buf,
                           std::size_t max);
    std::size_t take(const unsigned char* raw, std::size_t size, unsigned char* buf,
                     std::size_t max);
    int fd_ = -1;                          // the connected socket, or -1
    bool sending_shut_ = false;            // the far end sent its last byte (it may still read)
    bool hurried_ = false;                 // the host's keys cut a wait short: no waits
                                           // for this far end until it takes bytes again
    unsigned serial_ = 0;                  // calls begun so far
    std::unique_ptr<TelnetCodec> telnet_;  // the protocol, or none on a raw line
    bool detecting_ = false;               // the first bytes will tell whether it is telnet
    TelnetSide side_ = TELNET_CALLER;      // our end of the call
    TelnetOption* option_ = nullptr;       // a line kind's own telnet option, or none
    std::string first_;                    // an IAC that came alone as the first byte
    unsigned char out_[32768];             // data written, not yet encoded
    std::size_t out_used_ = 0;
    std::string wire_;         // encoded bytes and replies not yet taken by the socket
    TelnetTerminal terminal_;  // the user's terminal, as a server is told of it
    bool size_set_ = false;    // its size was given; until then the screen's is told
    TelnetTerminal terminal() const;
    void tell_terminal();
};

// A line over one TCP call at a time, whichever end placed it: its bytes go
// out through the call, BREAK and the telnet echo are the call's, and RTS
// and the speed mean nothing on a socket.
class TcpCallLine : public LineDevice {
  public:
    void write(const unsigned char* data, std::size_t size) override { call_.write(data, size); }
    void set_rts(bool) override {}
    // A telnet server may ask for the speed; nothing else changes on a socket.
    bool set_speed(unsigned rate) override {
        call_.set_speed(rate);
        return true;
    }
    void set_window_size(int columns, int rows) override { call_.set_window_size(columns, rows); }
    bool changes_wake() const override { return true; }
    bool send_break() override { return call_.send_break(); }
    bool far_end_wants_echo() override { return call_.far_end_wants_echo(); }
    void offer_echo(bool on) override { call_.offer_echo(on); }

  protected:
    TcpCall call_;  // the call, while it is up
};

}  // namespace zek
