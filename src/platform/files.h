// The file services of the host, seen the DOS way: drives A: to P: stand for
// host directories, paths are DOS paths (backslash or slash), names are found
// as given or, failing that, ignoring case. A mapped drive confines every path
// on it to its directory. Every function here takes DOS paths; none prints.
//
// This is the header the rest of the program includes; the sources behind it:
//   files_drives.cpp   drives, current directories, DOS path to host path, disk_free
//   files_mapping.cpp  drives_mapping_valid: the ZEK_DRIVES value taken apart
//   files_io.cpp       open, create, read, write, close, delete, stamps and times
//   files_replace.cpp  file_may_replace, file_replace
//   files_search.cpp   find_first/next/close, dos_wildcard_match, dos_time_date
//   files_beneath.cpp  the opens that stay below a confined drive (files_resolve.h)
// files_resolve.h is their shared inside: the resolved path, the mapping's
// entries, the drive's root descriptor, the opens beneath it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zek {

constexpr int DRIVE_LETTERS = 16;            // A: to P:
constexpr std::size_t NAME_BYTES_MAX = 255;  // bytes of one host name

// The DOS attribute bits, as the host gives them.
enum DosAttribute : std::uint8_t {
    ATTR_READ_ONLY = 0x01,  // the user may not write the entry
    ATTR_HIDDEN = 0x02,     // the name begins with '.'
    ATTR_SYSTEM = 0x04,     // neither a regular file nor a directory (device, pipe, socket)
    ATTR_VOLUME = 0x08,     // never set here
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,  // a regular file
};

// ---- Drives and current directories (files_drives.cpp, files_mapping.cpp)

// Maps the drives from `mapping` ("C=/srv/files;D=/mnt/usb"; null for the
// default: C: is "/") with `start_dir` (null: the process's directory) as the
// place the program started. A letter whose directory cannot be reached stays
// unmapped. The drive holding the start directory (the deepest one) becomes
// current with that directory; otherwise the lowest mapped drive at its root.
void drives_configure(const char* mapping, const char* start_dir);
// Checks a ZEK_DRIVES value before the program starts on it. False, with a
// one-line `fault` that names the entry, for an empty entry (a single ';' at
// the end is allowed), an entry not written LETTER=DIRECTORY or
// LETTER:DIRECTORY, a letter outside A to P, a letter given twice, or a
// directory that is not an absolute path or is no reachable directory. Null
// or empty stands for the default mapping and passes.
bool drives_mapping_valid(const char* mapping, std::string& fault);
// Why the host path `path` (not a DOS one) is no reachable directory (the
// system's words: "No such file or directory", "Not a directory"), or "".
std::string host_directory_fault(const std::string& path);
// Forgets the mapping; the next use reads ZEK_DRIVES and the start directory again.
void drives_reset();
// For a caller's session: the drives are put aside and C: alone stands for
// the host directory `root`, confined as a ZEK_DRIVES drive is, current at
// its root. False (nothing changed) when `root` is no reachable directory.
// drives_restore brings back the drives put aside, current drive and
// directories as they were; it does nothing when none were.
bool drives_confine(const std::string& root);
void drives_restore();
bool drives_confined();

// Host mode keeps the user's places: the current drive and each drive's
// directory when it began come back when it ends (drives_restore aside).
void drives_mark_places();
void drives_back_to_marked_places();
// On a host without logins a caller's writes (creates, deletes, renames,
// times) on a drive that stands for the whole host ("/") stay inside the
// directory that is current now: nothing outside it is written or deleted.
// Drives of ZEK_DRIVES are confined already. Off: no such bound.
void drives_fence_writes(bool on);

// The number of logical drives: the letter after the highest mapped one.
int drive_count();
// Drive numbers count from 0 for A.
bool drive_is_mapped(int drive);
int drive_current();
// Makes a mapped drive current; false (nothing changed) for any other.
bool drive_select(int drive);
// The current directory of a mapped drive, DOS style without the leading
// backslash ("" at its root, "home\ann" below it). False for an unmapped
// drive, or when it does not fit `size` (the buffer then holds "").
bool drive_directory(int drive, char* buffer, std::size_t size);
// Makes `path` the current directory of the drive it names (or of the current
// drive); the current drive stays. False when it is no directory there.
bool dir_change(const char* path);
// True when `path` names an existing directory (a bare "b:" or "\" included).
bool dir_exists(const char* path);

// The host path that a DOS path stands for. With `may_be_new` the last name
// need not exist (it is then taken as given); every directory above it must.
// False when the path leaves its drive, names an unmapped drive or a missing
// directory, or is longer than the host allows.
bool host_path(const char* path, std::string& host, bool may_be_new = false);
// The DOS path ("C:\usr\bin") of a host directory, on the drive that holds it
// (the deepest mapping); false when no drive holds it.
bool dos_path_of(const char* host_directory, std::string& dos);

// ---- Files (files_io.cpp, files_replace.cpp) ----------------------------

// An open file; its buffer and position live inside.
struct HostFile;

// Opens an existing regular file for reading; null when there is none (a
// directory, a device or a pipe counts as none) or it may not be read.
HostFile* file_open_read(const char* path);
// Opens the user's own file by its host path, outside the drives (the
// start-up file in the configuration directory); null as file_open_read.
HostFile* file_open_host(const char* host_path);
// Creates the file, or empties an existing regular one, for writing. New
// files get the name as given.
HostFile* file_create(const char* path);
// Creates a file that must not exist yet (nothing is replaced); null when
// there is one, or it cannot be created.
HostFile* file_create_new(const char* path);
// Opens a regular file for writing at its end, creating it when missing.
HostFile* file_open_append(const char* path);
// Up to `size` bytes: the count read, 0 at the end, -1 on an error.
long file_read(HostFile* file, void* data, std::size_t size);
// The next byte (0-255), or -1 at the end or on an error.
int file_getc(HostFile* file);
// The next character under the text rule of scripts and typed files: the top
// bit of each byte cleared, NUL and CR dropped, Ctrl-Z ends the text. -1 at
// the end (and for good once Ctrl-Z was read).
int file_text_getc(HostFile* file);
// Writes all of the bytes (held in the file's buffer until it fills or the
// file is closed); false when the host refused them.
bool file_write(HostFile* file, const void* data, std::size_t size);
// Hands what is held to the host now; false when the host refused it, or
// refused an earlier write of the file.
bool file_flush(HostFile* file);
// The file's length on the host, what is held counted in; -1 when the host
// cannot tell.
std::int64_t file_length(HostFile* file);
// Cuts (or extends) a file open for writing to `length` bytes, also after a
// failed write: what is held is written first, or dropped when refused.
// False when the host refused the new length.
bool file_set_length(HostFile* file, std::uint64_t length);
// Writes what is held and closes; false if any write of the file failed.
// Null is allowed and gives true.
bool file_close(HostFile* file);
// The size and the modification time (seconds since 1970) of an open file;
// false when the host cannot tell.
bool file_stat(HostFile* file, std::uint64_t& size, std::int64_t& mtime);
// Writes what is held, then sets the modification time of a file open for
// writing; false when the host refused either.
bool file_set_mtime(HostFile* file, std::int64_t mtime);
// 1 if the path names a file that can be opened for reading (a directory gives 0).
int file_exists(const char* path);
// Deletes a file; refuses a read-only one, a directory, or what is not there.
bool file_delete(const char* path);
// Whether file_create could make `path` now: it is missing in a directory
// that exists, or it is a regular file (or a link in the drive to one) that
// the user may write.
bool file_may_replace(const char* path);
// Puts the file `from` in the place of `to` at once, on the same drive: an
// existing `to` is replaced whole or not at all (a link in the drive is
// followed, so the file it leads to is replaced). False, nothing changed,
// when `to` may not be replaced or the host refuses.
bool file_replace(const char* from, const char* to);
// Moves the read position of a file opened for reading (what is read ahead
// is dropped); false on an error.
bool file_seek(HostFile* file, std::uint64_t offset);

// What a transfer tells the far end about a regular file.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // modification time, seconds since the epoch
    unsigned mode = 0;       // the host's mode bits, file type included
};
// False when `path` names no regular file.
bool file_stamp(const char* path, FileStamp& stamp);
// Sets a file's modification (and access) time; false on an error.
bool file_set_mtime(const char* path, std::int64_t seconds);

// ---- Directory searches (files_search.cpp) ------------------------------

// One entry as a DOS search reports it: packed time and date, true size, and
// the name as the host has it.
struct DosEntry {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
    std::uint64_t size = 0;
    char name[NAME_BYTES_MAX + 1] = "";
};

// A search in progress (find first, find next). Each search has its own
// record, so several may run at once. Closed by find_close or when destroyed.
struct DirSearch {
    DirSearch() = default;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;
    ~DirSearch();
    void* dir = nullptr;             // the host's open directory stream
    std::string host_dir;            // host path of the directory searched
    std::vector<std::string> names;  // the same as names below the drive's root, for opens
    std::string pattern;             // the DOS wildcard pattern of the names
    int attributes = 0;              // the search mask: which extra kinds to return
    bool below_root = false;         // the directory is not a drive's root: . and .. exist
    int drive = 0;                   // the drive searched, for the confinement of links
};

// Starts a search for `pattern` (a path whose last name may hold * and ?).
// `attributes` is the DOS mask: ordinary files always; hidden (0x02), system
// (0x04) and directories (0x10) only when asked. False when nothing matches.
bool find_first(DirSearch& search, const char* pattern, int attributes, DosEntry& entry);
bool find_next(DirSearch& search, DosEntry& entry);
void find_close(DirSearch& search);
// Whether `name` matches the DOS wildcard pattern: * any run, ? one
// character, letters without case; "X.*" also matches X, "X." only X.
bool dos_wildcard_match(const char* pattern, const char* name);
// DOS packed time and date of a host time (seconds since the epoch), in local
// time; before 1980 reads as the first second of 1980.
void dos_time_date(std::int64_t seconds, std::uint16_t& time, std::uint16_t& date);

// Free bytes on the file system of a mapped drive's directory, or -1.
std::int64_t disk_free(int drive);

}  // namespace zek
