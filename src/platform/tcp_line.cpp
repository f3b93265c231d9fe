// Placing calls over TCP. A call is placed while the program waits for it
// (at most CONNECT_TIMEOUT_MS), so that right after the start or after DTR
// is raised the carrier already tells whether it got through.
#include "platform/tcp_line.h"

#include <poll.h>

namespace zek {

bool TcpLine::open(const LineAddress& address, std::string& error) {
    address_ = address;
    return dial(error);
}

bool TcpLine::dial(std::string& error) {
    int fd = connect_line(address_, CONNECT_TIMEOUT_MS, error);
    if (fd < 0) return false;
    // A call that names no protocol waits for the far end to show one.
    CallProtocol protocol = !address_.named   ? CallProtocol::detect
                            : address_.telnet ? CallProtocol::telnet
                                              : CallProtocol::raw;
    call_.begin(fd, protocol, TELNET_CALLER);
    return true;
}

unsigned TcpLine::modem_status() {
    unsigned status = LINE_CTS | LINE_DSR;
    if (call_.far_end_there()) status |= LINE_DCD;
    return status;
}

void TcpLine::set_dtr(bool on) {
    if (!on) {
        call_.hang_up(true);
        return;
    }
    std::string error;
    if (!call_.up()) dial(error);  // a failed call shows as no carrier
}

PollRequest TcpLine::poll_request() const {
    if (!call_.up()) return {};
    return {call_.fd(), POLLIN};
}

}  // namespace zek
