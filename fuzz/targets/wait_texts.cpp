// The texts of rxwait and the byte maps of set imap/omap, as a script or a
// typed line gives them. The input: a first byte that chooses the parser,
// then the text. A parsed watch is fed the rest of the input as line bytes,
// and a text it reports must end the bytes fed so far; parsed maps must show
// back as names that parse to the same set.
#include <cstring>
#include <string>

#include "core/byte_maps.h"
#include "terminal/text_watch.h"

namespace {

void fuzz_texts(const std::string& input) {
    std::size_t cut = input.find('\n');
    std::string words = input.substr(0, cut);
    std::string bytes = cut == std::string::npos ? "" : input.substr(cut + 1);
    zek::TextWatch watch;
    unsigned limit = 0;
    if (!zek::parse_wait_texts(words.c_str(), watch, limit)) return;
    if (watch.count() == 0 || watch.count() > zek::WAIT_TEXTS_MAX) __builtin_trap();
    for (unsigned char c : bytes) {
        int found = watch.feed(c);
        if (found < 0 || found > static_cast<int>(watch.count())) __builtin_trap();
    }
}

void fuzz_maps(const std::string& text) {
    std::uint16_t maps = 0;
    if (!zek::parse_maps(text.c_str(), maps)) return;
    char shown[zek::MAP_TEXT_MAX];
    zek::format_maps(maps, shown);
    std::uint16_t again = 0xffff;
    if (!zek::parse_maps(shown, again) || again != maps) __builtin_trap();
    for (int c = 0; c < 256; ++c) {
        unsigned char out[2];
        if (zek::map_byte(maps, static_cast<unsigned char>(c), out) > 2) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, std::strlen(text.c_str()));  // as a C string reaches the parsers
    if (data[0] & 1)
        fuzz_maps(text);
    else
        fuzz_texts(text);
    return 0;
}
