// Opening the line that ZEK_COM1 names.
#include <memory>

#include "platform/null_line.h"
#include "platform/posix.h"
#include "platform/pty_line.h"

namespace zek {
namespace {

struct LineState {
    std::unique_ptr<LineDevice> device;  // the open line, or none
};
LineState line_state;

std::string open_pty(const std::string& link) {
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

}  // namespace

std::string open_line(const std::string& spec) {
    if (spec.empty() || spec == "pty") return open_pty("");
    if (spec.rfind("pty:", 0) == 0) return open_pty(spec.substr(4));
    return "Cannot open the line " + spec + ": this kind of line is not supported\n";
}

}  // namespace zek
