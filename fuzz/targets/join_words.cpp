// join_words on words split as the dispatcher splits a statement: argv[1]
// must then read as the text from the first word to the end of the last one,
// with the blank or tab that ended each word read as a blank, and nothing
// written outside the statement. The input is the statement's text after the
// command word.
#include <cstring>
#include <memory>
#include <string>

#include "core/text.h"
#include "shell/dispatch.h"
#include "support.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The joined text the words of `text` give, at most `max_words` of them.
std::string joined(const std::string& text, int max_words) {
    std::size_t first = std::string::npos, end = 0;
    std::string out = text;
    int words = 0;
    std::size_t i = 0;
    while (words < max_words) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i == text.size()) break;
        if (first == std::string::npos) first = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        ++words;
        end = i;
        if (i < text.size()) out[i] = ' ';
    }
    return first == std::string::npos ? "" : out.substr(first, end - first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    std::string text = in.part('\0');

    // The command word in a buffer of its own, the statement in another.
    auto word = std::make_unique<char[]>(5);
    std::memcpy(word.get(), "echo", 5);
    auto statement = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(statement.get(), text.c_str(), text.size() + 1);

    char* argv[MAX_WORDS + 1];
    int argc = 1;
    argv[0] = word.get();
    split_words(argv, argc, statement.get());
    if (argc < 1 || argc > MAX_WORDS || argv[argc] != nullptr)
        fuzz::fail("split_words broke the vector");
    join_words(argc, argv);

    if (std::strcmp(word.get(), "echo") != 0) fuzz::fail("the command word was changed");
    std::string expected = joined(text, MAX_WORDS - 1);
    std::string got = argc > 1 ? argv[1] : "";
    if (got != expected) {
        std::fprintf(stderr, "text [%s]\nexpected [%s]\ngot      [%s]\n", text.c_str(),
                     expected.c_str(), got.c_str());
        fuzz::fail("join_words does not read back the words as typed");
    }
    return 0;
}
