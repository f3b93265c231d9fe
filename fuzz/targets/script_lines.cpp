// The script runner's reading rule: the input is a script file. Each byte
// loses its top bit, NUL and CR are dropped, Ctrl-Z ends the text, a line ends
// after its LF or at 255 characters (a longer one comes in parts), and a last
// line without LF still runs. Each line, with the script's words in its
// placeholders, must reach exec_line exactly so, unless with them it would
// outgrow 255 characters; and the script's result must be that of its last
// line, -1 when it has none.
//
// The runner's lines come here through its seam, are recorded, and run nothing.
#include <fstream>
#include <string>
#include <vector>

#include "core/control.h"
#include "shell/commands.h"
#include "shell/scripts.h"
#include "support.h"

namespace {

struct Recorded {
    std::vector<std::string> lines;  // what exec_line was given, in order
};
Recorded recorded;

// The lines of a script under the reading rule, each without its LF.
std::vector<std::string> read_rule(const std::string& file) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // a line has begun
    for (unsigned char byte : file) {
        char c = static_cast<char>(byte & 0x7F);
        if (c == 0 || c == '\r') continue;
        if (c == zek::CHAR_SUB) break;
        open = true;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        line += c;
        if (line.size() == static_cast<std::size_t>(zek::SCRIPT_LINE_MAX)) {
            lines.push_back(line);
            line.clear();
            open = false;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

}  // namespace

namespace {

int record_line(char* text) {
    recorded.lines.push_back(text);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zek::fuzz::confine_to_scratch();
    zek::set_script_line_runner(record_line);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    std::string file(reinterpret_cast<const char*>(data), size);
    fuzz::Session session;
    std::ofstream(fuzz::scratch_c() + "/s.scr", std::ios::binary) << file;
    std::vector<std::string> words = {"s.scr", "one", "$1", "a;b"};
    std::vector<std::string> storage = words;
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);

    recorded.lines.clear();
    int result = run_script(static_cast<int>(words.size()), argv.data());

    std::vector<std::string> expected;
    int expected_result = -1;
    for (const std::string& line : read_rule(file)) {
        std::string expanded = fuzz::placeholder_rule(line, words);
        bool fits = expanded.size() <= static_cast<std::size_t>(SCRIPT_LINE_MAX);
        if (fits) expected.push_back(expanded);
        expected_result = fits ? 1 : 0;
    }
    if (recorded.lines != expected) {
        std::fprintf(stderr, "lines run %zu, by the rule %zu\n", recorded.lines.size(),
                     expected.size());
        for (std::size_t i = 0; i < recorded.lines.size() && i < expected.size(); ++i) {
            if (recorded.lines[i] != expected[i]) {
                std::fprintf(stderr, "line %zu:\n ran  [%s]\n rule [%s]\n", i,
                             recorded.lines[i].c_str(), expected[i].c_str());
                break;
            }
        }
        fuzz::fail("the script's lines differ from the reading rule");
    }
    if (result != expected_result) fuzz::fail("the script's result is not its last line's");
    return 0;
}
