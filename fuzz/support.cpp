/*
 * Gives each fuzz input a clean, confined world and the tools to read it. confine_to_scratch must
 * run first: it makes the two drive directories and records their paths in scratch, which each
 * Session then reads to empty them before it swaps in its keyboard. The wrappers at the end turn
 * every attempt to start a process through them into an ordinary failure.
 */
#include "support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zek::fuzz {
namespace {

struct Scratch {
    std::string root;   // the scratch directory, made once per process
    std::string c_dir;  // drive C:, the working directory of every run
    std::string d_dir;  // drive D:
};
Scratch scratch;

// Removes the contents but keeps the directory itself, since it is a drive's root. With an error
// code, a directory that cannot be opened gives an empty loop, not an exception.
void empty_directory(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

int EndingKeyboard::read_key() {
    ++reads;
    if (!armed_) return ended_ ? KEY_END : KEY_NONE;
    armed_ = false;
    return 'n';
}

// Arms at most one key, which the next read_key uses up. From the start value 1, the first step
// gives 1103527590; shifted right by 16 that is 16838, which leaves 2 modulo 4, so no key yet.
bool EndingKeyboard::interactive() const {
    if (reads > patience_) {
        dice_ = dice_ * 1103515245u + 12345u;
        if ((dice_ >> 16) % 4 == 0) armed_ = true;
    }
    return true;
}

Session::Session(long patience, bool ended) : keys(patience, ended) {
    empty_directory(scratch.c_dir);
    empty_directory(scratch.d_dir);
    install_keyboard(&keys);
    // Keys never wake a wait: a wait for a key alone would be for ever.
    fake.clock.keyboard = nullptr;
}

Session::~Session() {
    // keys is destroyed before fake, so the installed pointer must leave it here.
    install_keyboard(&fake.keyboard);
}

void confine_to_scratch() {
    char pattern[] = "/tmp/zek-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) fail("cannot make the scratch directory");
    scratch.root = pattern;
    scratch.c_dir = scratch.root + "/c";
    scratch.d_dir = scratch.root + "/d";
    std::filesystem::create_directories(scratch.c_dir);
    std::filesystem::create_directories(scratch.d_dir);
    std::string drives = "C=" + scratch.c_dir + ";D=" + scratch.d_dir;
    setenv("ZEK_DRIVES", drives.c_str(), 1);
    // Registered after scratch was constructed, so it runs before scratch is destroyed.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratch.root, ec);
    });
}

const std::string& scratch_c() {
    return scratch.c_dir;
}
const std::string& scratch_d() {
    return scratch.d_dir;
}

std::uint8_t Reader::byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
}

// From "ab,cd" with ',' it returns "ab", uses 3 bytes and leaves "cd".
std::string Reader::part(char separator) {
    std::string_view all(reinterpret_cast<const char*>(data_), size_);
    std::size_t end = all.find(separator);
    std::string taken(all.substr(0, end));
    std::size_t used = end == std::string_view::npos ? size_ : end + 1;
    data_ += used;
    size_ -= used;
    return taken;
}

std::string Reader::rest() {
    std::string taken(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return taken;
}

std::string placeholder_rule(const std::string& source, const std::vector<std::string>& words) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    bool after_backslash = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '$' && i + 1 < source.size() && is_digit(source[i + 1])) {
            std::size_t d = static_cast<std::size_t>(source[i + 1] - '0');
            if (after_backslash) {
                // The backslash is already in out, so the dollar overwrites it. With words {a, b},
                // $1\$1$7 becomes b$1.
                out.back() = '$';
                out += source[i + 1];
            } else if (d < words.size()) {
                out += words[d];
            }
            ++i;
            after_backslash = false;
            continue;
        }
        out += source[i];
        after_backslash = source[i] == '\\';
    }
    return out;
}

void fail(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

}  // namespace zek::fuzz

// The fuzz programs link with --wrap for these: no input may start a host
// program or a shell, whatever file it managed to write first.
extern "C" pid_t __wrap_fork() {
    errno = EAGAIN;
    return -1;
}
extern "C" pid_t __wrap_vfork() {
    return __wrap_fork();
}
extern "C" int __wrap_posix_spawn(pid_t*, const char*, const void*, const void*, char* const[],
                                  char* const[]) {
    // posix_spawn returns its error number instead of setting errno.
    return EAGAIN;
}
extern "C" int __wrap_posix_spawnp(pid_t*, const char*, const void*, const void*, char* const[],
                                   char* const[]) {
    return EAGAIN;
}
