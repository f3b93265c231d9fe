// The XMODEM receiver against a far end that answers each byte it sends with
// the next piece of the input. The first byte chooses the mode (bit 0 a
// caller is served, so repeated errors abort; bit 1 named mode, else batch;
// bit 2 the receiver asks for CRC);
// then come the pieces, each a delay in units of 4 ms, a length and that many
// bytes. Nobody presses the stop key.
//
// The run must end; it may create only the file asked for (named mode) or
// plain files in the current directory with names taken from the line
// (batch); and a file reported received must consist of blocks that each came
// on the line whole, with their number and a right checksum or CRC, 128 or
// 1024 bytes long (the last one cut, in batch mode, to a length that was sent).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/control.h"
#include "core/settings.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "support.h"
#include "transfer/crc.h"
#include "transfer/run.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/xmodem/wire.h"

namespace zek {
namespace {

constexpr Micros DELAY_UNIT_US = 4000;  // the delay unit of a piece
constexpr const char* NAMED_FILE = "named.dat";

struct Piece {
    Micros delay;       // after the byte that the piece answers
    std::string bytes;  // what arrives then
};

struct FarEnd {
    std::vector<Piece> pieces;  // the answers, in order
    std::size_t next = 0;       // the piece for the next byte the receiver sends
    std::string all;            // every byte of every piece, in order
};

// The head of a block as the sender sends it: SOH or STX, number, complement.
std::string frame_head(int number, std::size_t size) {
    std::string f;
    f += static_cast<char>(size == XM_LARGE_SIZE ? XM_STX : XM_SOH);
    f += static_cast<char>(number & 0xFF);
    f += static_cast<char>(255 - (number & 0xFF));
    return f;
}

// True when the `size` data bytes after `at` in `line` are followed by their
// checksum or their CRC.
bool check_follows(const std::string& line, std::size_t at, std::size_t size) {
    if (at + size + 1 > line.size()) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(line.data() + at);
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    if (static_cast<unsigned char>(line[at + size]) == (sum & 0xFF)) return true;
    if (at + size + 2 > line.size()) return false;
    std::uint16_t crc = crc16_ccitt(data, size);
    return static_cast<unsigned char>(line[at + size]) == (crc >> 8) &&
           static_cast<unsigned char>(line[at + size + 1]) == (crc & 0xFF);
}

// The size of a block numbered `number` whose data begin with the file's
// bytes at `pos` and that came whole on the line; 0 when none did.
std::size_t block_that_came(const FarEnd& far, int number, const std::string& content,
                            std::size_t pos) {
    for (std::size_t size : {std::size_t{1024}, std::size_t{128}}) {
        std::string head = frame_head(number, size) + content.substr(pos, size);
        for (std::size_t at = far.all.find(head); at != std::string::npos;
             at = far.all.find(head, at + 1)) {
            if (check_follows(far.all, at + 3, size)) return size;
        }
    }
    return 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every block of a received file must have come whole on the line; only in
// batch mode may the last be cut (to the length its name block gave).
void check_received(const FarEnd& far, const char* name, bool named) {
    std::string content = read_file(fuzz::scratch_c() + "/" + name);
    if (named && content.size() % XM_BLOCK_SIZE != 0)
        fuzz::fail("a received file is not whole blocks");
    int number = 1;
    for (std::size_t pos = 0; pos < content.size(); ++number) {
        std::size_t size = block_that_came(far, number, content, pos);
        if (size == 0) {
            std::fprintf(stderr, "file %s, block %d never came whole\n", name, number);
            fuzz::fail("a file was reported received with a block that did not pass");
        }
        pos += size;
    }
}

// Drops `tag` and any digits after it from the end of `n`, once.
std::string without_suffix(const std::string& n, const std::string& tag) {
    std::size_t end = n.size();
    while (end > 0 && n[end - 1] >= '0' && n[end - 1] <= '9') --end;
    if (end >= tag.size() && n.compare(end - tag.size(), tag.size(), tag) == 0)
        return n.substr(0, end - tag.size());
    return n;
}

// The name the line gave for a file that was created: a partial file is
// NAME.part (NAME.part2 ...), and a batch's second file of one name NAME-2.
std::string given_name(const std::string& n) {
    std::string base = without_suffix(n, ".part");
    return without_suffix(base, "-");
}

// Only the file asked for, or plain files with harmless names, directly in C:.
void check_created(bool named) {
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
        std::string given = given_name(n);
        if (named && without_suffix(n, ".part") != NAMED_FILE)
            fuzz::fail("named mode created another file");
        if (given.size() > XM_NAME_MAX || given.empty() || given == "." || given == "..")
            fuzz::fail("a bad name was created");
        for (unsigned char c : n) {
            if (c < CHAR_SPACE || c == CHAR_DEL || c == '\\' || c == ':' || c == '/')
                fuzz::fail("a name with a control or separator was created");
        }
    }
}

void receive(XmRun& run, FarEnd& far, bool named) {
    run.batch = !named;
    for (;;) {
        char name[XM_NAME_BUFFER] = "";
        if (named) std::strcpy(name, NAMED_FILE);
        int r = xm_recv_file(run, name);
        if (run.file) fuzz::fail("the file was left open");
        if (r == XM_FILE_RECEIVED) check_received(far, name, named);
        if (named || r != XM_FILE_RECEIVED) break;
    }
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
    FarEnd far;
    while (!in.empty()) {
        Micros delay = in.byte() * DELAY_UNIT_US;
        std::size_t length = in.byte();
        std::string bytes;
        for (std::size_t i = 0; i < length && !in.empty(); ++i)
            bytes += static_cast<char>(in.byte());
        far.all += bytes;
        far.pieces.push_back({delay, bytes});
    }
    bool named = setup & 2;

    FakePlatform fake;
    set_remote_user(setup & 1);
    settings().crc = static_cast<CrcAsk>((setup >> 2) % 3);
    fake.line.on_send = [&](FakeLine& line, unsigned char) {
        if (far.next == far.pieces.size()) return;
        const Piece& p = far.pieces[far.next++];
        line.receive(p.bytes, fake.clock.now() + p.delay);
    };
    XmRun run;
    try {
        receive(run, far, named);
    } catch (const FakeStuck&) {
        // The local user is asked what to do, and nobody answers.
        file_close(run.file);
        run.file = nullptr;
    }
    check_created(named);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::scratch_c(), ec))
        std::filesystem::remove_all(e.path(), ec);
    return 0;
}
