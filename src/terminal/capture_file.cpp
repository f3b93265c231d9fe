// The capture file on the host's files. Each save opens the file, appends and
// closes it, so the bytes are on the host when the save reports success and a
// failure (a full disk, a file that was removed) is reported by that save.
#include "terminal/capture_file.h"

#include <cctype>
#include <string>

#include "platform/files.h"

namespace zek {

struct CaptureFile {
    std::string path;  // the name with its drive and directory made explicit
};

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The drive and directory are fixed when the file is opened: a later change
// of directory or drive must not move the file that the saves go to.
std::string fixed_path(const char* name) {
    int drive = drive_current();
    const char* rest = name;
    if (name[0] != '\0' && name[1] == ':') {
        drive = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
        rest = name + 2;
    }
    if (drive < 0 || drive >= DRIVE_LETTERS) return name;
    std::string path(1, static_cast<char>('A' + drive));
    path += ':';
    if (is_separator(rest[0])) return path + rest;
    char dir[1024];
    if (!drive_directory(drive, dir, sizeof dir)) return name;
    path += '\\';
    path += dir;
    if (dir[0] != '\0') path += '\\';
    return path + rest;
}

}  // namespace

bool capture_file_exists(const char* name) {
    HostFile* file = file_open_read(name);
    if (!file) return false;
    file_close(file);
    return true;
}

CaptureFile* capture_file_open(const char* name, bool empty_it) {
    std::string path = fixed_path(name);
    HostFile* file = empty_it ? file_create(path.c_str()) : file_open_append(path.c_str());
    if (!file || !file_close(file)) return nullptr;
    return new CaptureFile{path};
}

bool capture_file_write(CaptureFile* file, const unsigned char* data, std::size_t size) {
    if (!file) return false;
    if (size == 0) return true;
    // A file removed since the last save takes nothing: the saves before it
    // went with it, and recreating it would hide that.
    std::string host;
    if (!host_path(file->path.c_str(), host)) return false;
    HostFile* out = file_open_append(file->path.c_str());
    if (!out) return false;
    bool written = file_write(out, data, size);
    return file_close(out) && written;
}

bool capture_file_close(CaptureFile* file) {
    delete file;
    return true;
}

}  // namespace zek
