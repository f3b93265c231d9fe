// The ZMODEM receiver: a session of files from the far end, with resume,
// protection of existing files, and the ZFILE length and time applied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace zek {

struct ZReceiveOptions {
    bool escape_controls = false;  // ask the sender to escape every control (rz -e)
    bool resume = false;           // continue a file that holds a prefix (rz -r)
    bool overwrite = false;        // replace an existing file (rz -y)
};

struct ZReceiveCounts {
    int received = 0;
    int skipped = 0;
    int failed = 0;
};

// Runs one session until the sender's ZFIN; true when it ended so and no
// file failed.
bool zm_receive(const ZReceiveOptions& options, ZReceiveCounts& counts);
// After a session that ended with ZFIN (and its summary): takes the rest of
// it off the line, up to the sender's "OO".
void zm_receive_tidy();

// What a ZFILE subpacket says: the name (the base name only, cut to a
// host name's length) and, when given, the length and modification time.
struct ZFileInfo {
    char name[NAME_BYTES_MAX + 1] = "";
    bool creatable = false;  // a name that may be created in the current directory
    bool has_length = false;
    std::uint64_t length = 0;
    bool has_mtime = false;
    std::int64_t mtime = 0;
};
void zm_parse_file_info(const unsigned char* data, std::size_t size, ZFileInfo& info);

}  // namespace zek
