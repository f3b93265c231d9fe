// insert_arguments against the placeholder rule written out again: the
// result must be the rule's text cut to the room, whatever the room. The
// input: two bytes for the room (1 to 300 bytes), one for the number of words
// (0 to 11), the words each ended by a NUL, then the source text.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    std::size_t room = (in.byte() | in.byte() << 8) % 300 + 1;
    int argc = in.byte() % 12;
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(in.part('\0'));
    std::string source = in.part('\0');

    // Each word and the destination in a block of its own exact size.
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<char*> argv;
    for (const std::string& w : words) {
        blocks.push_back(std::make_unique<char[]>(w.size() + 1));
        std::memcpy(blocks.back().get(), w.c_str(), w.size() + 1);
        argv.push_back(blocks.back().get());
    }
    argv.push_back(nullptr);
    auto dest = std::make_unique<char[]>(room);
    std::memset(dest.get(), '#', room);

    insert_arguments(dest.get(), room, source.c_str(), argc, argv.data());
    if (std::memchr(dest.get(), '\0', room) == nullptr) fuzz::fail("the result is not terminated");
    std::string expected = fuzz::placeholder_rule(source, words).substr(0, room - 1);
    if (expected != dest.get()) {
        std::fprintf(stderr, "room %zu\nsource   [%s]\nexpected [%s]\ngot      [%s]\n", room,
                     source.c_str(), expected.c_str(), dest.get());
        fuzz::fail("insert_arguments differs from the placeholder rule");
    }
    return 0;
}
