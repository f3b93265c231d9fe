// Open, create, read, write, close and delete on DOS paths. Each open file
// keeps a buffer of 1024 bytes, so that a read or write per character costs
// no system call per character.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/control.h"
#include "platform/files.h"
#include "platform/files_resolve.h"

namespace zek {

constexpr std::size_t FILE_BUFFER_SIZE = 1024;

struct HostFile {
    int fd = -1;                          // the host's descriptor
    bool writing = false;                 // opened for writing (else for reading)
    bool failed = false;                  // a write was refused
    bool text_ended = false;              // a Ctrl-Z ended the text
    unsigned char buf[FILE_BUFFER_SIZE];  // bytes read ahead, or held to write
    std::size_t head = 0;                 // next byte to hand out (reading)
    std::size_t used = 0;                 // bytes in buf
};

namespace {

// Opens only regular files: a device, a pipe or a directory could block the
// program or is not a file to the user. The open itself stays on the drive.
HostFile* adopt_regular(int fd, bool writing);

HostFile* open_regular(const ResolvedPath& r, int flags, bool writing) {
    struct stat before {};
    if (stat_beneath(r.drive, r.names, before) && !S_ISREG(before.st_mode)) return nullptr;
    int fd = open_beneath(r.drive, r.names, flags | O_NONBLOCK | O_NOCTTY, 0666);
    return adopt_regular(fd, writing);
}

// The open file as a HostFile when it is a regular file; else it is closed.
HostFile* adopt_regular(int fd, bool writing) {
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    HostFile* file = new HostFile;
    file->fd = fd;
    file->writing = writing;
    return file;
}

// A file to write is found as a file to read is, or is new in a directory
// that exists; the open refuses a link that leads out of the drive.
// Nothing written here is left runnable: an exec bit a replaced file had
// goes (received files are data, never programs).
HostFile* open_for_writing(const char* path, int flags) {
    ResolvedPath r;
    if (!resolve_dos_path(path, RESOLVE_MAY_BE_NEW, r)) return nullptr;
    if (r.names.empty() || !write_allowed(r)) return nullptr;  // a drive's root, or out of bounds
    HostFile* file = open_regular(r, flags, true);
    struct stat st {};
    if (file && fstat(file->fd, &st) == 0 && (st.st_mode & 0111) != 0)
        fchmod(file->fd, st.st_mode & 07666);
    return file;
}

bool flush_buffer(HostFile* file) {
    std::size_t done = 0;
    while (done < file->used) {
        ssize_t n = ::write(file->fd, file->buf + done, file->used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file->failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    file->used = 0;
    return !file->failed;
}

bool refill(HostFile* file) {
    for (;;) {
        ssize_t n = ::read(file->fd, file->buf, sizeof file->buf);
        if (n < 0 && errno == EINTR) continue;
        file->head = 0;
        file->used = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n > 0;
    }
}

}  // namespace

HostFile* file_open_read(const char* path) {
    ResolvedPath r;
    if (!resolve_dos_path(path, RESOLVE_EXISTING, r)) return nullptr;
    return open_regular(r, O_RDONLY, false);
}

HostFile* file_open_host(const char* host_path) {
    return adopt_regular(::open(host_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), false);
}

HostFile* file_create(const char* path) {
    return open_for_writing(path, O_WRONLY | O_CREAT | O_TRUNC);
}

HostFile* file_create_new(const char* path) {
    return open_for_writing(path, O_WRONLY | O_CREAT | O_EXCL);
}

HostFile* file_open_append(const char* path) {
    return open_for_writing(path, O_WRONLY | O_CREAT | O_APPEND);
}

long file_read(HostFile* file, void* data, std::size_t size) {
    if (!file || file->writing) return -1;
    auto* out = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    if (file->head < file->used) {
        got = std::min(size, file->used - file->head);
        std::memcpy(out, file->buf + file->head, got);
        file->head += got;
    }
    while (got < size) {
        ssize_t n = ::read(file->fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return got > 0 ? static_cast<long>(got) : -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

int file_getc(HostFile* file) {
    if (!file || file->writing) return -1;
    if (file->head >= file->used && !refill(file)) return -1;
    return file->buf[file->head++];
}

int file_text_getc(HostFile* file) {
    if (!file || file->text_ended) return -1;
    for (;;) {
        int ch = file_getc(file);
        if (ch < 0) return -1;
        ch &= 0x7F;
        if (ch == CHAR_NUL || ch == CHAR_CR) continue;
        if (ch == CHAR_SUB) {
            file->text_ended = true;
            return -1;
        }
        return ch;
    }
}

bool file_write(HostFile* file, const void* data, std::size_t size) {
    if (!file || !file->writing) return false;
    const auto* in = static_cast<const unsigned char*>(data);
    // A large piece goes straight to the host, without a copy per buffer.
    if (file->used == 0 && size >= sizeof file->buf) {
        while (size > 0) {
            ssize_t n = ::write(file->fd, in, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                file->failed = true;
                return false;
            }
            in += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    while (size > 0) {
        if (file->used == sizeof file->buf && !flush_buffer(file)) return false;
        std::size_t n = std::min(size, sizeof file->buf - file->used);
        std::memcpy(file->buf + file->used, in, n);
        file->used += n;
        in += n;
        size -= n;
    }
    return !file->failed;
}

bool file_flush(HostFile* file) {
    if (!file || !file->writing) return false;
    return flush_buffer(file) && !file->failed;
}

std::int64_t file_length(HostFile* file) {
    if (!file) return -1;
    if (file->writing && !flush_buffer(file)) return -1;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return -1;
    return st.st_size;
}

bool file_set_length(HostFile* file, std::uint64_t length) {
    if (!file || !file->writing) return false;
    flush_buffer(file);  // what is held goes first, or is dropped when refused
    return ::ftruncate(file->fd, static_cast<off_t>(length)) == 0;
}

bool file_close(HostFile* file) {
    if (!file) return true;
    bool ok = true;
    if (file->writing) ok = flush_buffer(file);
    if (::close(file->fd) != 0 && file->writing) ok = false;
    ok = ok && !file->failed;
    delete file;
    return ok;
}

bool file_stat(HostFile* file, std::uint64_t& size, std::int64_t& mtime) {
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    mtime = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

bool file_set_mtime(HostFile* file, std::int64_t mtime) {
    if (!file->writing || !flush_buffer(file)) return false;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    return ::futimens(file->fd, times) == 0;
}

int file_exists(const char* path) {
    HostFile* file = file_open_read(path);
    if (!file) return 0;
    file_close(file);
    return 1;
}

bool file_delete(const char* path) {
    ResolvedPath r;
    if (!resolve_dos_path(path, RESOLVE_EXISTING, r) || r.names.empty()) return false;
    if (!write_allowed(r)) return false;
    // The entry is held through its directory, so the name deleted is the
    // one checked, in the directory that was checked.
    HeldEntry entry;
    if (!hold_entry(r.drive, r.names, false, entry) || !entry.exists) return false;
    struct stat st {};
    if (fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    // A link is deleted itself; a read-only file is refused, as DOS refuses it.
    if (!S_ISLNK(st.st_mode) &&
        host_read_only(entry.dir.get(), entry.name.c_str(), st.st_mode, true))
        return false;
    return ::unlinkat(entry.dir.get(), entry.name.c_str(), 0) == 0;
}

bool file_seek(HostFile* file, std::uint64_t offset) {
    if (!file || file->writing) return false;
    file->head = file->used = 0;
    return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool file_stamp(const char* path, FileStamp& stamp) {
    ResolvedPath r;
    if (!resolve_dos_path(path, RESOLVE_EXISTING, r)) return false;
    struct stat st {};
    if (!stat_beneath(r.drive, r.names, st) || !S_ISREG(st.st_mode)) return false;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtime = st.st_mtime;
    stamp.mode = st.st_mode;
    return true;
}

bool file_set_mtime(const char* path, std::int64_t seconds) {
    ResolvedPath r;
    if (!resolve_dos_path(path, RESOLVE_EXISTING, r) || !write_allowed(r)) return false;
    // Through the entry's directory, as every open on the drive goes.
    HeldEntry entry;
    if (!hold_entry(r.drive, r.names, true, entry) || !entry.exists) return false;
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    int flags = entry.nofollow ? AT_SYMLINK_NOFOLLOW : 0;
    return utimensat(entry.dir.get(), entry.name.c_str(), times, flags) == 0;
}

}  // namespace zek
