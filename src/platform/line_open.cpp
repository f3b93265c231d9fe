// Opening the line that ZEK_COM1 names.
#include "platform/line_open.h"

#include <memory>

#include "platform/listen_line.h"
#include "platform/null_line.h"
#include "platform/pty_line.h"
#include "platform/rfc2217/rfc2217_line.h"
#include "platform/serial_port.h"
#include "platform/tcp_line.h"

namespace zek {
namespace {

struct LineState {
    std::unique_ptr<LineDevice> device;  // the open line, or none
    bool fault = false;                  // the device the user named could not be had
};
LineState line_state;

// A link would replace what is at its path: only an old link, or nothing,
// may be there.
std::string open_pty(const std::string& link) {
    std::string refusal = link.empty() ? "" : pty_link_refusal(link);
    if (!refusal.empty()) {
        line_state.fault = true;
        return "Cannot open the line pty:" + link + ": " + refusal + "\n";
    }
    auto pty = std::make_unique<PtyLine>();
    std::string error;
    if (!pty->open(link, error)) return "Cannot open the line (pseudo-terminal): " + error + "\n";
    std::string report = "Line: " + pty->far_end_path();
    if (!link.empty() && error.empty()) report += " (" + link + ")";
    report += "\n";
    if (!error.empty()) report += "Line: " + error + "\n";
    line_state.device = std::move(pty);
    install_line(line_state.device.get());
    return report;
}

// A device path, with "@SPEED" for the speed it is opened at and
// ",CHOICE..." after it for the framing, the flow control and the modem-line
// choices. An "@" that no digits follow belongs to the path, and so does a
// comma before the path's last "/".
std::string open_device(const std::string& line_name) {
    std::string name = line_name;
    LineChoices choices;
    std::size_t last_slash = line_name.rfind('/');
    std::size_t comma = line_name.find(',', last_slash == std::string::npos ? 0 : last_slash);
    if (comma != std::string::npos) {
        name = line_name.substr(0, comma);
        std::string error;
        if (!parse_line_choices(line_name.substr(comma + 1), choices, error)) {
            line_state.fault = true;
            return "Cannot open the line " + name + ": " + error + "\n";
        }
    }
    std::string path = name;
    unsigned speed = 0;
    std::size_t at = name.rfind('@');
    std::string digits = at == std::string::npos ? "" : name.substr(at + 1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        path = name.substr(0, at);
        if (digits.size() > 9) {
            line_state.fault = true;
            return "Cannot open the line " + path + ": the host has no speed " + digits + "\n";
        }
        speed = static_cast<unsigned>(std::stoul(digits));
    }
    auto port = std::make_unique<SerialPort>();
    std::string error, notes;
    if (!port->open(path, speed, choices, error, notes)) {
        line_state.fault = true;
        return "Cannot open the line " + path + ": " + error + "\n";
    }
    line_state.device = std::move(port);
    install_line(line_state.device.get());
    std::string shown = "Line: " + path;
    if (choices.framing_given)
        shown += " (" + framing_name(choices.framing) + ", flow " +
                 FLOW_WORDS[static_cast<int>(choices.framing.flow)] + ")";
    return shown + "\n" + notes;
}

const char* protocol_name(const LineAddress& address) {
    if (address.rfc2217) return "telnet with COM-PORT-OPTION";
    return address.telnet ? "telnet" : "raw";
}

// A call that names no protocol is raw until the far end speaks telnet.
const char* call_protocol_name(const LineAddress& address) {
    return address.named ? protocol_name(address) : "raw unless the far end speaks telnet";
}

// A call placed over TCP. A call that does not get through is reported, and
// the line stays: raising DTR calls again.
std::string open_tcp(const std::string& line_name) {
    LineAddress address;
    std::string error;
    if (!parse_line_address(line_name.substr(4), nullptr, false, address, error))
        return "Cannot open the line " + line_name + ": " + error + "\n";
    std::unique_ptr<TcpLine> tcp;
    if (address.rfc2217)
        tcp = std::make_unique<Rfc2217Line>();
    else
        tcp = std::make_unique<TcpLine>();
    bool connected = tcp->open(address, error);
    line_state.device = std::move(tcp);
    install_line(line_state.device.get());
    if (!connected) return "Cannot open the line " + line_name + ": " + error + "\n";
    return "Line: " + line_name + ", connected (" + call_protocol_name(address) + ")\n";
}

// Calls answered over TCP, on 127.0.0.1 unless an address is given.
std::string open_listen(const std::string& line_name) {
    LineAddress address;
    std::string error, where;
    auto listen = std::make_unique<ListenLine>();
    if (!parse_line_address(line_name.substr(7), "127.0.0.1", true, address, error) ||
        !listen->open(address, where, error))
        return "Cannot open the line " + line_name + ": " + error + "\n";
    line_state.device = std::move(listen);
    install_line(line_state.device.get());
    return "Line: listening on " + where + " (" + protocol_name(address) + ")\n";
}

}  // namespace

bool line_open_fault() {
    return line_state.fault;
}

std::string open_line(const std::string& line_name) {
    line_state.fault = false;
    if (line_name.empty() || line_name == "pty") return open_pty("");
    if (line_name.rfind("pty:", 0) == 0) return open_pty(line_name.substr(4));
    if (line_name.rfind("tcp:", 0) == 0) return open_tcp(line_name);
    if (line_name.rfind("listen:", 0) == 0) return open_listen(line_name);
    return open_device(line_name);
}

}  // namespace zek
