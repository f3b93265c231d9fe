// The ZMODEM receiver (headers, subpackets, the ZFILE fields) against a far
// end whose bytes arrive in pieces at times of the input's choosing. The
// first byte chooses the options (bit 0 a caller is served, bit 1 escape
// every control, bit 2 resume, bit 3 overwrite, bit 4 a file of the name the
// first ZFILE gives is there already); then come the pieces, each a delay in
// units of 4 ms, a length and that many bytes. Nobody presses the stop key.
//
// The run must end (a file left open shows as a leak); it may create only plain files
// directly in the current directory, with names from the line that hold no
// control or separator, are neither empty nor . or .., and fit with the
// partial name's suffix; every ZFILE name the parser gives holds the same
// and was the last part of what was sent, cut no further than the bound.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/control.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "support.h"
#include "transfer/received_file.h"
#include "transfer/zmodem/receive.h"

namespace zek {
namespace {

constexpr Micros DELAY_UNIT_US = 4000;  // the delay unit of a piece

// Drops `tag` and any digits after it from the end of `n`, once.
std::string without_suffix(const std::string& n, const std::string& tag) {
    std::size_t end = n.size();
    while (end > 0 && n[end - 1] >= '0' && n[end - 1] <= '9') --end;
    if (end >= tag.size() && n.compare(end - tag.size(), tag.size(), tag) == 0)
        return n.substr(0, end - tag.size());
    return n;
}

bool plain_name(const std::string& n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (unsigned char c : n)
        if (c < CHAR_SPACE || c == CHAR_DEL || c == '\\' || c == ':' || c == '/') return false;
    return true;
}

// The name the sender gave for what is in the directory: NAME or NAME.partN.
void check_created() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(fuzz::scratch_c()).parent_path(), ec)) {
        std::string n = e.path().filename();
        if (n != "c" && n != "d") fuzz::fail("a file was created beside the drives");
    }
    if (!fs::is_empty(fuzz::scratch_d(), ec)) fuzz::fail("a file was created on another drive");
    for (const auto& e : fs::directory_iterator(fuzz::scratch_c(), ec)) {
        std::string n = e.path().filename();
        if (!e.is_regular_file() || e.is_symlink()) fuzz::fail("something other than a file");
        std::string given = without_suffix(n, ".part");
        if (given.size() > RECEIVED_NAME_MAX) fuzz::fail("a name past the bound was created");
        if (!plain_name(n)) fuzz::fail("a bad name was created");
    }
}

// The ZFILE parser on its own, on the whole input as one subpacket.
void check_file_info(const std::string& sub) {
    ZFileInfo info;
    zm_parse_file_info(reinterpret_cast<const unsigned char*>(sub.data()), sub.size(), info);
    std::string name = info.name;
    std::string sent = sub.substr(0, sub.find('\0'));
    std::size_t slash = sent.find_last_of("/\\:");
    std::string last = slash == std::string::npos ? sent : sent.substr(slash + 1);
    if (name.size() > RECEIVED_NAME_MAX) fuzz::fail("a ZFILE name past the bound");
    if (last.compare(0, name.size(), name) != 0) fuzz::fail("a ZFILE name not from the last part");
    if (last.size() <= RECEIVED_NAME_MAX && name != last) fuzz::fail("a short ZFILE name was cut");
    if (name.size() + 3 < last.size() && name.size() + 3 < RECEIVED_NAME_MAX)
        fuzz::fail("a ZFILE name cut more than a character");
    if (info.creatable && !plain_name(name)) fuzz::fail("a bad ZFILE name may be created");
}

// A name that may be the first ZFILE's: what follows the first byte 4 (the
// ZFILE type of a binary header) past the header's flags and check.
std::string first_name(const std::string& all) {
    std::size_t at = all.find('\x04');  // ZFILE's type in a binary header
    if (at == std::string::npos || at + 5 >= all.size()) return "";
    std::string rest = all.substr(at + 5);
    std::string name = rest.substr(0, rest.find('\0'));
    if (name.size() > RECEIVED_NAME_MAX || !plain_name(name)) return "";
    return name;
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zek::fuzz::confine_to_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    struct Piece {
        Micros at;
        std::string bytes;
    };
    std::vector<Piece> pieces;
    std::string all;
    Micros at = 0;
    while (!in.empty()) {
        at += in.byte() * DELAY_UNIT_US;
        std::size_t length = in.byte();
        std::string bytes;
        for (std::size_t i = 0; i < length && !in.empty(); ++i)
            bytes += static_cast<char>(in.byte());
        all += bytes;
        pieces.push_back({at, bytes});
    }
    check_file_info(all);

    FakePlatform fake;
    fake.keyboard.interactive_ = false;
    set_remote_user(setup & 1);
    if (setup & 16) {
        std::string name = first_name(all);
        if (!name.empty()) std::ofstream(fuzz::scratch_c() + "/" + name) << "there before";
    }
    for (const auto& p : pieces) fake.line.receive(p.bytes, fake.clock.now() + p.at);
    ZReceiveOptions options;
    options.escape_controls = (setup & 2) != 0;
    options.resume = (setup & 4) != 0;
    options.overwrite = (setup & 8) != 0;
    ZReceiveCounts counts;
    try {
        zm_receive(options, counts);
    } catch (const FakeStuck&) {
        // A question that nobody answers.
    }
    check_created();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::scratch_c(), ec))
        std::filesystem::remove_all(e.path(), ec);
    return 0;
}
