// The capture file on the host's files. Each save opens the file, appends and
// closes it, so the bytes are on the host when the save reports success and a
// failure (a full disk, a file that was removed) is reported by that save.
#include "terminal/capture_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "files/paths.h"
#include "platform/files.h"

namespace zek {

struct CaptureFile {
    std::string path;  // the name with its drive and directory made explicit
};

// The drive and directory are fixed when the file is opened: a later change
// of directory or drive must not move the file that the saves go to.
std::string fixed_path(const char* name) {
    char dir[PATH_WORK_SIZE];
    bool has_drive = name[0] != '\0' && name[1] == ':';
    const char* rest = has_drive ? name + 2 : name;
    std::snprintf(dir, sizeof dir, "%.2s", has_drive ? name : current_drive().c_str());
    if (is_path_separator(rest[0])) return std::string(dir) + rest;
    char path[PATH_WORK_SIZE];
    if (!drive_current_dir(dir, sizeof dir) || !path_join(path, sizeof path, dir, rest))
        return name;
    return path;
}

CaptureFile* capture_file_open(const char* name, bool empty_it) {
    std::string path = fixed_path(name);
    HostFile* file = empty_it ? file_create(path.c_str()) : file_open_append(path.c_str());
    if (!file || !file_close(file)) return nullptr;
    return new CaptureFile{path};
}

namespace {

// The file opened to append, unless it was removed since the last save: it
// takes nothing then, as the saves before it went with it, and recreating it
// would hide that.
HostFile* open_existing(CaptureFile* file) {
    std::string host;
    if (!host_path(file->path.c_str(), host)) return nullptr;
    return file_open_append(file->path.c_str());
}

}  // namespace

bool capture_file_write(CaptureFile* file, const unsigned char* data, std::size_t size) {
    if (!file) return false;
    if (size == 0) return true;
    HostFile* out = open_existing(file);
    if (!out) return false;
    bool written = file_write(out, data, size);
    return file_close(out) && written;
}

bool capture_file_append_whole(CaptureFile* file, const unsigned char* data, std::size_t size) {
    if (!file) return false;
    if (size == 0) return true;
    HostFile* out = open_existing(file);
    if (!out) return false;
    std::int64_t before = file_length(out);
    bool written = before >= 0 && file_write(out, data, size) && file_length(out) >= 0;
    if (!written && before >= 0) file_set_length(out, static_cast<std::uint64_t>(before));
    return file_close(out) && written;
}

bool capture_file_take_back(CaptureFile* file, std::size_t count) {
    if (!file) return false;
    if (count == 0) return true;
    HostFile* out = open_existing(file);
    if (!out) return false;
    std::int64_t length = file_length(out);
    bool cut = length >= static_cast<std::int64_t>(count) &&
               file_set_length(out, static_cast<std::uint64_t>(length) - count);
    return file_close(out) && cut;
}

bool capture_file_close(CaptureFile* file) {
    delete file;
    return true;
}

}  // namespace zek
