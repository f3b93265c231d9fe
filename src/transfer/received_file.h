// Where a received file's data goes: under a partial name beside its own
// (NAME.part, or NAME.part2 and on when that is taken), put in place by a
// rename only when the transfer succeeded. A failure (a full disk, a hang-up,
// a cancel) leaves an existing file exactly as it was, and the partial data
// is kept under its partial name, or removed when there is none. Within one
// batch a name that would replace a file the batch just wrote is made unique.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace zek {

struct HostFile;

constexpr int XM_UNIQUE_TRIES = 99;  // partial or batch names tried before giving up

// The longest name from a sender that is written: room is left for the
// batch's suffix and the partial name's (NAME-99.part99), so that the
// partial name is still a host name.
constexpr std::size_t RECEIVED_NAME_MAX = NAME_BYTES_MAX - std::size_t{3 + 7};

// Opens a new partial file for `name`. Null (nothing created) when `name`
// can be neither created nor replaced, or no partial name is free; the
// caller reports it as a file that cannot be created.
HostFile* received_file_open(const char* name);
// For a resume: the partial file NAME.part that a failed receive kept, when
// it is shorter than `length`, opened to append; its size in `size`. Null
// when there is none.
HostFile* received_file_resume_partial(const char* name, std::uint64_t length, std::uint64_t& size);
// For a resume of `name` itself (a beginning of the file under its own
// name): the data is appended in place, so there is nothing to put there.
HostFile* received_file_resume_in_place(const char* name);
// The transfer succeeded and its file is closed: the data takes the name.
// False, after a message saying where the data is, when the host refused.
bool received_file_keep();
// The transfer failed and its file is closed: the file of that name stays as
// it was; the message says what became of the data received. True when data
// is kept (a resume can go on from it).
bool received_file_drop();

// A batch begins: no name has been written by it yet.
void received_batch_begin();
// The name under which a file announced as `name` is written in the current
// batch: `name` itself, or, when the batch already wrote a file of that name
// (letters compared without case, as names are found), a new name made from
// it (NAME-2, NAME-3 ...), with a message. Empty, after a message, when no
// such name is free: the file is refused.
std::string received_batch_name(const char* name);

// Back to the start values, for tests.
void received_file_reset();

}  // namespace zek
