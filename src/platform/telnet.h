// The telnet protocol of a TCP line, spoken through libtelnet: the far end's
// commands are answered or dropped and never reach the program as data, the
// binary option is negotiated both ways so that file transfers pass
// unchanged, and a byte 255 of data is sent doubled.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/telnet_option.h"
#include "platform/telnet_terminal.h"

namespace zek {

constexpr unsigned char TELNET_IAC_BYTE = 255;  // "interpret as command"

// A byte that after IAC makes a telnet command of negotiation: WILL, WONT,
// DO, DONT, or SB (the start of a subnegotiation).
bool is_negotiation_byte(unsigned char b);

// Which end of the call we are: what we offer and what we agree to.
enum TelnetSide {
    TELNET_CALLER,    // we placed the call: the far end may echo
    TELNET_ANSWERER,  // we answered it: we echo, as a host does
};

class TelnetCodec {
  public:
    // With `option`, that option is offered too and spoken through it.
    explicit TelnetCodec(TelnetSide side, TelnetOption* option = nullptr);
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Our offers for the start of a call, appended to `wire`.
    void start(std::string& wire);
    // Takes bytes from the far end. The data among them goes to `data` (at
    // most `max` bytes, never more than came in); replies are appended to
    // `wire`. Returns the number of data bytes. Outside binary, CR NUL reads
    // as CR, and so does CR LF on the answering side (a caller's Enter).
    std::size_t receive(const unsigned char* in, std::size_t size, unsigned char* data,
                        std::size_t max, std::string& wire);
    // Data to send, encoded onto `wire`: IAC doubled, and while we do not
    // send in binary a CR that no LF follows goes as CR NUL.
    void send(const unsigned char* data, std::size_t size, std::string& wire);
    // IAC BRK onto `wire`.
    void send_break(std::string& wire);
    // IAC SB OPTION payload IAC SE onto `wire`, the payload's IACs doubled.
    void subnegotiate(unsigned char option, const std::string& payload, std::string& wire);
    // Our echo of the far end's typing is wanted unless the far end has said
    // DONT ECHO. Only the answering side offers it; offers and withdrawals go
    // onto `wire`, and a caller that refused the echo is not asked again.
    bool we_echo() const;
    void offer_echo(bool on, std::string& wire);

    // On a call we placed: what the server is told of the user's terminal
    // when it asks (window size, type, speed). A new window size goes out
    // at once when the server has agreed to hear it.
    void set_terminal(const TelnetTerminal& terminal, std::string& wire);

    // The far end sends in binary (its CR NUL and CR LF are kept as they come).
    bool binary_in() const;
    // We send in binary.
    bool binary_out() const;
    // The far end broke the protocol past repair (it began compressing a
    // stream that was never negotiated): the call cannot go on.
    bool broken() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace zek
