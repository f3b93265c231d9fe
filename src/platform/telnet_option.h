// A telnet option that a line kind of its own speaks through the telnet
// codec (RFC 2217's COM-PORT-OPTION): we offer it as the call begins, the
// codec tells of the far end's answer and hands over its subnegotiations,
// whose framing (IAC SB ... IAC SE, doubled IACs) libtelnet keeps.
#pragma once

#include <cstddef>

namespace zek {

class TelnetOption {
  public:
    virtual ~TelnetOption() = default;
    // The option's number; we offer WILL for it.
    virtual unsigned char option_number() const = 0;
    // The far end's answer to our offer: DO (true) or DONT (false).
    virtual void option_answered(bool agreed) = 0;
    // One subnegotiation of the option from the far end, without its framing.
    virtual void option_subnegotiation(const unsigned char* data, std::size_t size) = 0;
};

}  // namespace zek
