// The name block of a YMODEM batch as a sender may fill it. The first byte
// chooses the block's size (bit 0: 1024, else 128 bytes); the rest is the
// block (padded with NULs to its size).
//
// The name taken is the last part of the path sent (after the last \, : or
// /), whole when it fits the bound, else cut to at most the bound and by no
// more than a character's length; it holds no separator; a name that may be
// created holds no control, and is neither empty nor . or ..; the numbers
// after it are read only from within the block.
#include <cstring>
#include <string>

#include "core/control.h"
#include "support.h"
#include "transfer/run.h"
#include "transfer/xmodem/receiver.h"

namespace zek {
namespace {

void check_name(const unsigned char* block, std::size_t size) {
    char name[XM_NAME_MAX + 1];
    std::memset(name, 'X', sizeof name);
    bool clean = xm_take_received_name(block, size, name);
    if (std::memchr(name, '\0', sizeof name) == nullptr) fuzz::fail("the name has no end");
    std::string taken = name;
    std::string sent(reinterpret_cast<const char*>(block), size);
    sent = sent.substr(0, sent.find('\0'));
    std::size_t slash = sent.find_last_of("/\\:");
    std::string last = slash == std::string::npos ? sent : sent.substr(slash + 1);
    if (taken.size() > XM_NAME_MAX) fuzz::fail("a name past the bound");
    if (last.compare(0, taken.size(), taken) != 0) fuzz::fail("a name not from the last part");
    if (last.size() <= XM_NAME_MAX && taken != last) fuzz::fail("a short name was cut");
    if (last.size() > XM_NAME_MAX && taken.size() + 3 < XM_NAME_MAX)
        fuzz::fail("a name cut by more than a character");
    if (taken.find_first_of("/\\:") != std::string::npos) fuzz::fail("a separator in the name");
    if (!xm_name_creatable(name, clean)) return;
    if (taken.empty() || taken == "." || taken == "..") fuzz::fail("a bad name may be created");
    for (unsigned char c : taken)
        if (c < CHAR_SPACE || c == CHAR_DEL) fuzz::fail("a control in a name that may be created");
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    if (size == 0) return 0;
    std::size_t block_size = (data[0] & 1) ? XM_LARGE_SIZE : XM_BLOCK_SIZE;
    // Exactly the block, so that a read past it shows.
    std::string block(reinterpret_cast<const char*>(data + 1), std::min(size - 1, block_size));
    block.resize(block_size, '\0');
    auto* bytes = new unsigned char[block_size];
    std::memcpy(bytes, block.data(), block_size);
    check_name(bytes, block_size);
    XmFileInfo info = xm_take_file_info(bytes, block_size);
    if (info.has_mtime && !info.has_length) fuzz::fail("a time without a length");
    delete[] bytes;
    return 0;
}
