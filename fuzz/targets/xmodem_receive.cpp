// The XMODEM receiver against a far end that answers each byte it sends with
// the next piece of the input. The first byte chooses the mode (bit 0 a
// caller is served, so repeated errors abort; bit 1 named mode, else batch);
// then come the pieces, each a delay in units of 4 ms, a length and that many
// bytes. Nobody presses the stop key.
//
// The run must end; it may create only the file asked for (named mode) or
// plain files in the current directory with names taken from the line
// (batch); and a file reported received must consist of blocks that each came
// on the line whole, with their number and a right checksum.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_mode.h"
#include "platform/files.h"
#include "support.h"
#include "transfer/receiver.h"
#include "transfer/state.h"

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

// A whole block as the sender sends it: SOH, number, complement, data, checksum.
std::string frame(int number, const std::string& data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    std::string f;
    f += '\x01';
    f += static_cast<char>(number & 0xFF);
    f += static_cast<char>(255 - (number & 0xFF));
    f += data;
    f += static_cast<char>(sum & 0xFF);
    return f;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every block of a received file must have come whole on the line.
void check_received(const FarEnd& far, const char* name) {
    std::string content = read_file(fuzz::scratch_c() + "/" + name);
    if (content.size() % XM_BLOCK_SIZE != 0) fuzz::fail("a received file is not whole blocks");
    for (std::size_t k = 0; k * XM_BLOCK_SIZE < content.size(); ++k) {
        std::string block = content.substr(k * XM_BLOCK_SIZE, XM_BLOCK_SIZE);
        if (far.all.find(frame(static_cast<int>(k + 1), block)) == std::string::npos) {
            std::fprintf(stderr, "file %s, block %zu never came whole\n", name, k + 1);
            fuzz::fail("a file was reported received with a block that did not pass");
        }
    }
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
        if (named && n != NAMED_FILE) fuzz::fail("named mode created another file");
        if (n.size() > XM_NAME_MAX || n == "." || n == "..") fuzz::fail("a bad name was created");
        for (unsigned char c : n) {
            if (c < 32 || c == 127 || c == '\\' || c == ':' || c == '/')
                fuzz::fail("a name with a control or separator was created");
        }
    }
}

void receive(FarEnd& far, bool named) {
    TransferState& x = transfer_state();
    x.batch_mode = !named;
    for (;;) {
        char name[XM_NAME_BUFFER] = "";
        if (named) std::strcpy(name, NAMED_FILE);
        int r = xm_recv_file(name);
        if (x.file) fuzz::fail("the file was left open");
        if (r == XM_FILE_RECEIVED) check_received(far, name);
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
    fake.line.on_send = [&](FakeLine& line, unsigned char) {
        if (far.next == far.pieces.size()) return;
        const Piece& p = far.pieces[far.next++];
        line.receive(p.bytes, fake.clock.now() + p.delay);
    };
    try {
        receive(far, named);
    } catch (const FakeStuck&) {
        // The local user is asked what to do, and nobody answers.
        TransferState& x = transfer_state();
        file_close(x.file);
        x.file = nullptr;
    }
    check_created(named);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::scratch_c(), ec))
        std::filesystem::remove_all(e.path(), ec);
    return 0;
}
