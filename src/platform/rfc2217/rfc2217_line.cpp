// The client side of COM-PORT-OPTION on a call we place. Requests wait for
// the server's answer (at most REPLY_WAIT_US); what the server answers is
// what the line then holds, and an answer other than the request refuses
// it, as a real port's driver refuses what it cannot make.
#include "platform/rfc2217/rfc2217_line.h"

#include <poll.h>

#include "platform/host_wait.h"
#include "platform/line_wait.h"

namespace zek {
namespace {

using rfc2217::Command;

constexpr std::size_t PENDING_MAX = 1 << 20;  // data kept while an answer is awaited
constexpr std::size_t HELD_MAX = 1 << 20;     // data held while the server says SUSPEND

std::string answered_text(Command command, std::uint32_t asked, std::uint32_t got) {
    return std::string("the port server answered ") + rfc2217::command_name(command) + " " +
           std::to_string(asked) + " with " + std::to_string(got);
}

}  // namespace

bool Rfc2217Line::dial(std::string& error) {
    int fd = connect_line(address_, CONNECT_TIMEOUT_MS, error);
    if (fd < 0) return false;
    option_ = OptionState::asked;
    port_ = rfc2217::PortState{};
    pending_.clear();
    held_.clear();
    call_.begin(fd, CallProtocol::telnet, TELNET_CALLER, this);
    pump(line_now() + REPLY_WAIT_US, [this] { return option_ != OptionState::asked; });
    if (option_ == OptionState::asked) option_answered(false);  // no answer is no
    if (option_ == OptionState::agreed) ask_the_port();
    return true;
}

// The modem lines are told whenever they change; the port's settings as
// they stand are asked for at once, so that baud and set show the remote's.
// Servers differ in how they answer a mask (ser2net tells the state itself),
// so only the settings' answers are waited for.
void Rfc2217Line::ask_the_port() {
    const Command questions[] = {Command::set_baudrate, Command::set_datasize, Command::set_parity,
                                 Command::set_stopsize, Command::set_control};
    unsigned before[sizeof questions / sizeof questions[0]];
    call_.subnegotiate(rfc2217::OPTION,
                       rfc2217::request(Command::set_modemstate_mask, rfc2217::MODEM_LINES));
    call_.subnegotiate(rfc2217::OPTION, rfc2217::request(Command::set_linestate_mask, 0));
    for (std::size_t i = 0; i < sizeof questions / sizeof questions[0]; ++i) {
        before[i] = port_.replies[static_cast<int>(questions[i])];
        call_.subnegotiate(rfc2217::OPTION, rfc2217::request(questions[i], 0));
    }
    pump(line_now() + REPLY_WAIT_US, [&] {
        for (std::size_t i = 0; i < sizeof questions / sizeof questions[0]; ++i)
            if (port_.replies[static_cast<int>(questions[i])] == before[i]) return false;
        return true;
    });
    framing_ = port_.framing(framing_);
}

void Rfc2217Line::option_answered(bool agreed) {
    if (agreed) {
        option_ = OptionState::agreed;
        return;
    }
    option_ = OptionState::refused;
    if (refusal_told_) return;
    refusal_told_ = true;
    line_tell(
        "\nLine: the far end refused COM-PORT-OPTION (RFC 2217): a plain telnet call; the speed "
        "and framing stay here\n");
}

void Rfc2217Line::option_subnegotiation(const unsigned char* data, std::size_t size) {
    rfc2217::Reply reply;
    if (rfc2217::parse_reply(data, size, reply)) port_.take(reply);
}

void Rfc2217Line::take_bytes() {
    unsigned char buf[4096];
    while (pending_.size() < PENDING_MAX) {
        std::size_t n = call_.read(buf, sizeof buf);
        if (n == 0) return;
        pending_.append(reinterpret_cast<const char*>(buf), n);
    }
}

template <class Done>
void Rfc2217Line::pump(Micros deadline, Done done) {
    for (;;) {
        take_bytes();
        if (done() || !call_.up() || line_now() >= deadline) return;
        pollfd p{call_.fd(), POLLIN, 0};
        sleep_on(&p, 1, deadline, true);
    }
}

bool Rfc2217Line::request(Command command, std::uint32_t value, rfc2217::Reply& reply) {
    int index = static_cast<int>(command);
    unsigned before = port_.replies[index];
    if (!call_.subnegotiate(rfc2217::OPTION, rfc2217::request(command, value))) return false;
    pump(line_now() + REPLY_WAIT_US, [&] { return port_.replies[index] > before; });
    if (port_.replies[index] == before) return false;
    reply = port_.last[index];
    return true;
}

std::size_t Rfc2217Line::read(unsigned char* buf, std::size_t max) {
    std::size_t n = 0;
    if (!pending_.empty()) {
        n = std::min(max, pending_.size());
        pending_.copy(reinterpret_cast<char*>(buf), n);
        pending_.erase(0, n);
    } else {
        n = TcpLine::read(buf, max);
    }
    if (!port_.suspended && !held_.empty()) {
        std::string held;
        held.swap(held_);
        call_.write(reinterpret_cast<const unsigned char*>(held.data()), held.size());
    }
    return n;
}

// While the server has said FLOWCONTROL-SUSPEND our data waits here; a
// server that holds us off past the stall limit gets what is held dropped.
void Rfc2217Line::write(const unsigned char* data, std::size_t size) {
    if (!(speaking() && port_.suspended)) {
        call_.write(data, size);
        return;
    }
    if (held_.size() + size > HELD_MAX) {
        pump(line_now() + LINE_STALL_US, [this] { return !port_.suspended; });
        if (port_.suspended) {
            line_tell(
                "\nLine: the port server holds our data back (FLOWCONTROL-SUSPEND); what "
                "is held is dropped\n");
            held_.clear();
        } else {
            call_.write(reinterpret_cast<const unsigned char*>(held_.data()), held_.size());
            held_.clear();
            call_.write(data, size);
            return;
        }
    }
    held_.append(reinterpret_cast<const char*>(data), size);
}

void Rfc2217Line::flush() {
    call_.flush();
}

// The remote port's modem lines, as the server last told them (the bits of
// NOTIFY-MODEMSTATE are the line's own: CTS 0x10, DSR 0x20, RI 0x40, CD 0x80).
// A notification that came while nobody read the call is taken first; data
// with it waits for read().
unsigned Rfc2217Line::modem_status() {
    if (option_ != OptionState::agreed) return TcpLine::modem_status();
    take_bytes();
    if (!call_.far_end_there()) return 0;
    return port_.modem & (LINE_CTS | LINE_DSR | LINE_RI | LINE_DCD);
}

// DTR is the remote port's; with no call up, raising it calls again.
void Rfc2217Line::set_dtr(bool on) {
    if (!speaking()) {
        TcpLine::set_dtr(on);
        return;
    }
    rfc2217::Reply reply;
    if (!request(Command::set_control, on ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF,
                 reply))
        line_tell("\nLine: the port server did not answer SET-CONTROL (DTR)\n");
}

void Rfc2217Line::set_rts(bool on) {
    if (!speaking()) return;
    rfc2217::Reply reply;
    if (!request(Command::set_control, on ? rfc2217::CONTROL_RTS_ON : rfc2217::CONTROL_RTS_OFF,
                 reply))
        line_tell("\nLine: the port server did not answer SET-CONTROL (RTS)\n");
}

bool Rfc2217Line::send_break() {
    if (!speaking()) return TcpLine::send_break();
    rfc2217::Reply reply;
    if (!request(Command::set_control, rfc2217::CONTROL_BREAK_ON, reply)) return false;
    pump(line_now() + BREAK_US, [] { return false; });
    return request(Command::set_control, rfc2217::CONTROL_BREAK_OFF, reply);
}

bool Rfc2217Line::set_speed(unsigned rate) {
    if (!speaking()) return true;
    rfc2217::Reply reply;
    if (!request(Command::set_baudrate, rate, reply)) {
        line_tell("\nLine: the port server did not answer SET-BAUDRATE\n");
        return false;
    }
    if (reply.value == rate) return true;
    line_tell("\nLine: " + answered_text(Command::set_baudrate, rate, reply.value) + "\n");
    return false;
}

// One part of the framing: asked for and read back from the answer.
bool Rfc2217Line::change_part(Command command, std::uint32_t value, std::uint32_t wanted,
                              std::string& why) {
    rfc2217::Reply reply;
    if (!request(command, value, reply)) {
        why = std::string("the port server did not answer ") + rfc2217::command_name(command);
        return false;
    }
    if (reply.value == wanted) return true;
    why = answered_text(command, value, reply.value);
    return false;
}

// The parts that change are asked for one by one; a part the server answers
// otherwise refuses the framing, and the parts already changed are asked
// back as they were.
bool Rfc2217Line::set_framing(const Framing& f, std::string& why) {
    if (!speaking()) return LineDevice::set_framing(f, why);
    struct Part {
        Command command;
        std::uint32_t now, wanted;
    };
    const Part parts[] = {
        {Command::set_datasize, framing_.data_bits, f.data_bits},
        {Command::set_parity, rfc2217::parity_code(framing_.parity),
         rfc2217::parity_code(f.parity)},
        {Command::set_stopsize, framing_.stop_bits, f.stop_bits},
        {Command::set_control, rfc2217::flow_code(framing_.flow), rfc2217::flow_code(f.flow)},
    };
    std::size_t done = 0;
    for (; done < sizeof parts / sizeof parts[0]; ++done) {
        const Part& p = parts[done];
        if (p.now == p.wanted) continue;
        if (!change_part(p.command, p.wanted, p.wanted, why)) break;
    }
    if (done == sizeof parts / sizeof parts[0]) {
        framing_ = f;
        return true;
    }
    std::string ignored;
    for (std::size_t i = 0; i <= done; ++i)
        if (parts[i].now != parts[i].wanted)
            change_part(parts[i].command, parts[i].now, parts[i].now, ignored);
    return false;
}

unsigned Rfc2217Line::reported_speed() const {
    return option_ == OptionState::agreed ? port_.baud : 0;
}

void Rfc2217Line::purge_input() {
    if (speaking())
        call_.subnegotiate(rfc2217::OPTION,
                           rfc2217::request(Command::purge_data, rfc2217::PURGE_RECEIVED));
}

}  // namespace zek
