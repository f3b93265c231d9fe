// The one form of every transfer's progress display, as a pattern the
// tests of each protocol hold their screens against.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace zek::progresstest {

// A size or a rate in IEC units: "512 B", "2.1 MiB".
inline const std::string SIZE = R"((\d+ B|\d+\.\d (KiB|MiB|GiB)))";
// "NAME  2.1 MiB of 8.0 MiB  26%  4.2 MiB/s  0:01 left"
inline const std::regex LINE("^(.+)  " + SIZE + " of " + SIZE + "  \\d+%  " + SIZE +
                             "/s  \\d+(:\\d\\d)+ left$");
// "NAME  8.0 MiB in 2.9 s, 2.8 MiB/s"
inline const std::regex SUMMARY("^(.+)  " + SIZE + " in \\d+\\.\\d s, " + SIZE + "/s$");

// The states of the line written in place between `from` and the summary
// that ends it: the pieces between carriage returns, trailing blanks cut.
inline std::vector<std::string> line_states(const std::string& shown, std::size_t from = 0) {
    std::string screen;  // CR LF as the screen shows it becomes LF
    for (std::size_t i = from; i < shown.size(); ++i)
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) screen += shown[i];
    from = 0;
    std::vector<std::string> states;
    std::size_t at = screen.find('\r', from);
    while (at != std::string::npos) {
        std::size_t next = screen.find_first_of("\r\n", at + 1);
        std::string piece = screen.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        if (!piece.empty()) states.push_back(piece);
        if (next == std::string::npos || screen[next] == '\n') break;
        at = next;
    }
    return states;
}

// The rate a line shows, in bytes a second (its unit applied).
inline double shown_rate(const std::string& line) {
    std::smatch m;
    static const std::regex RATE(R"((\d+(\.\d)?) (B|KiB|MiB|GiB)/s)");
    if (!std::regex_search(line, m, RATE)) return -1;
    double value = std::stod(m[1]);
    std::string unit = m[3];
    if (unit == "KiB") value *= 1024;
    if (unit == "MiB") value *= 1024 * 1024;
    if (unit == "GiB") value *= 1024.0 * 1024 * 1024;
    return value;
}

}  // namespace zek::progresstest
