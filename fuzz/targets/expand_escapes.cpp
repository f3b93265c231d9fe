// expand_escapes against the escape table written out again: the result must
// be the table's text cut to the room, never longer than the source. The
// input: two bytes for the room (1 to 300 bytes, and bit 15 for a null
// source), then the source text.
#include <cstring>
#include <memory>
#include <string>

#include "core/text.h"
#include "support.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The table: unescaped double quotes are dropped; \b \f \n \r \t are their
// controls; \ and 1 to 3 decimal digits is that code modulo 256, and code 0
// ends the text; \ before anything else is that character; \ at the end ends it.
std::string escapes(const std::string& source) {
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '"') continue;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == source.size()) break;
        c = source[i];
        if (is_digit(c)) {
            int code = 0;
            for (int n = 0; n < 3 && i < source.size() && is_digit(source[i]); ++n, ++i) {
                code = code * 10 + (source[i] - '0');
            }
            --i;
            if (code % 256 == 0) break;
            out += static_cast<char>(code % 256);
            continue;
        }
        switch (c) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte() | in.byte() << 8;
    std::size_t room = (setup & 0x7fff) % 300 + 1;
    bool null_source = setup & 0x8000;
    std::string source = in.part('\0');

    auto text = std::make_unique<char[]>(source.size() + 1);
    std::memcpy(text.get(), source.c_str(), source.size() + 1);
    auto dest = std::make_unique<char[]>(room);
    std::memset(dest.get(), '#', room);

    char* result = expand_escapes(dest.get(), room, null_source ? nullptr : text.get());
    if (result != dest.get()) fuzz::fail("expand_escapes did not return its destination");
    if (std::memchr(dest.get(), '\0', room) == nullptr) fuzz::fail("the result is not terminated");
    std::string expected = null_source ? "" : escapes(source).substr(0, room - 1);
    if (expected != dest.get()) {
        std::fprintf(stderr, "room %zu\nsource [%s]\n", room, source.c_str());
        fuzz::fail("expand_escapes differs from the escape table");
    }
    if (std::strlen(dest.get()) > source.size()) fuzz::fail("the result outgrew its source");
    if (source != text.get()) fuzz::fail("the source was changed");
    return 0;
}
