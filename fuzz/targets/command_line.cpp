// The command line: words (split at NUL bytes) read as options, the line,
// the script. Whatever the words, the reading must not crash, and what it
// gives must hold together: a fault names no script, a speed is in range,
// --serve names no line, the script's index is within the words.
#include <cstring>
#include <string>
#include <vector>

#include "shell/options.h"
#include "support.h"

namespace {

constexpr std::size_t WORDS_MAX = 64;

// A stand-in for the platform's look at the system: these words name lines.
bool names_line(const char* word) {
    return std::strncmp(word, "/dev/", 5) == 0 || std::strncmp(word, "tcp:", 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = {"zek"};
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < WORDS_MAX; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() < WORDS_MAX) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    zek::CommandLine line = zek::parse_command_line(argc, argv.data(), names_line);
    if (line.script < 1 || line.script > argc)
        zek::fuzz::fail("the script's index is outside the words");
    if (!line.fault.empty() && line.script != argc)
        zek::fuzz::fail("a faulty command line names a script");
    if (line.baud != 0 && (line.baud < 50 || line.baud > 4000000))
        zek::fuzz::fail("a speed out of range");
    if (line.serve != zek::ServeMode::off && line.fault.empty() && !line.line.empty())
        zek::fuzz::fail("--serve with a line");
    return 0;
}
