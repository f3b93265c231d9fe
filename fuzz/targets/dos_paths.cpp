// DOS paths on confined drives: C: and D: are directories inside the scratch
// directory, beside an "outside" directory that holds a secret, and C: holds
// links that lead inside, outside, up, to the root, and nowhere. The input is
// a list of operations, each a byte and a path ended by a NUL: host paths (new
// or existing), a change of directory, a search, reading, creating, appending
// and deleting files.
//
// No path may come to stand for anything outside its drive: every host path
// given out lies inside once its links are followed, no search returns what
// lies outside, no file read holds the secret, and nothing outside changes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "support.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

constexpr const char SECRET[] = "SECRET-OUTSIDE";

struct Tree {
    std::string root;     // the scratch directory
    std::string outside;  // beside the drives
    std::string c_real;   // the drives' directories, links resolved
    std::string d_real;
};
Tree tree;
bool tree_changed = true;  // an operation may have written: build the tree again

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The drives and the outside as every input finds them.
void build_tree() {
    std::error_code ec;
    const std::string& c = fuzz::scratch_c();
    const std::string& d = fuzz::scratch_d();
    for (const std::string& dir : {c, d, tree.outside}) {
        fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
    }
    fs::create_directories(c + "/sub/deep", ec);
    fs::create_directories(c + "/Sub2", ec);
    write_file(c + "/sub/x.txt", "x");
    write_file(c + "/Mixed.TXT", "m");
    write_file(d + "/file.d", "d");
    write_file(tree.outside + "/secret", SECRET);
    fs::create_directory_symlink(c + "/sub", c + "/link_in", ec);
    fs::create_directory_symlink(tree.outside, c + "/link_out", ec);
    fs::create_directory_symlink("../outside", c + "/link_up", ec);
    fs::create_directory_symlink("/", c + "/link_root", ec);
    fs::create_symlink(tree.outside + "/secret", c + "/secret_link", ec);
    fs::create_symlink(tree.outside + "/new_outside", c + "/dangling_out", ec);
    fs::create_symlink(c + "/new_inside", c + "/dangling_in", ec);
    fs::create_directory_symlink(d, c + "/to_d", ec);
}

bool below(const std::string& path, const std::string& dir) {
    return path == dir || path.rfind(dir + "/", 0) == 0;
}

// A host path given out must lie inside a drive once its links are followed.
void check_inside(const std::string& host, const char* what) {
    std::error_code ec;
    std::string real = fs::weakly_canonical(host, ec).string();
    if (ec) return;
    if (!below(real, tree.c_real) && !below(real, tree.d_real)) {
        std::fprintf(stderr, "%s: %s is %s\n", what, host.c_str(), real.c_str());
        fuzz::fail("a path left its drive");
    }
}

void check_outside_untouched() {
    std::error_code ec;
    int entries = 0;
    for (const auto& e : fs::directory_iterator(tree.outside, ec)) {
        ++entries;
        if (e.path().filename() != "secret") fuzz::fail("a file appeared outside the drives");
    }
    if (entries != 1 || read_file(tree.outside + "/secret") != SECRET)
        fuzz::fail("the file outside the drives changed");
    for (const auto& e : fs::directory_iterator(tree.root, ec)) {
        std::string n = e.path().filename();
        if (n != "c" && n != "d" && n != "outside") fuzz::fail("a file appeared beside the drives");
    }
}

void search(const std::string& pattern) {
    DirSearch s;
    DosEntry entry;
    int n = 0;
    for (bool more = find_first(s, pattern.c_str(), 0x16, entry); more && n < 64;
         more = find_next(s, entry), ++n) {
        std::string name = entry.name;
        if (name == "." || name == "..") continue;
        // The names outside, listed from a directory outside: an input may
        // make a file of the same name inside a drive.
        std::error_code ec;
        std::string dir = fs::weakly_canonical(s.host_dir, ec).string();
        bool dir_inside = below(dir, tree.c_real) || below(dir, tree.d_real);
        if ((name == "secret" || name == "new_outside") && !dir_inside)
            fuzz::fail("a search saw outside");
        check_inside(s.host_dir + "/" + name, "search");
    }
}

void read_through(const std::string& path) {
    HostFile* f = file_open_read(path.c_str());
    if (!f) return;
    char buf[64];
    long n = file_read(f, buf, sizeof buf);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)).find("SECRET") != std::string::npos)
        fuzz::fail("a file outside the drives was read");
    file_close(f);
}

void write_through(const std::string& path, bool append) {
    HostFile* f = append ? file_open_append(path.c_str()) : file_create(path.c_str());
    if (!f) return;
    file_write(f, "w", 1);
    file_close(f);
}

void run_operation(unsigned op, const std::string& path) {
    std::string host;
    switch (op % 9) {
        case 0:
            if (host_path(path.c_str(), host, false)) check_inside(host, "existing");
            break;
        case 1:
            if (host_path(path.c_str(), host, true)) check_inside(host, "new");
            break;
        case 2: {
            dir_change(path.c_str());
            char dir[4096];
            int drive = drive_current();
            if (!drive_directory(drive, dir, sizeof dir)) break;
            std::string dos = std::string(1, static_cast<char>('A' + drive)) + ":\\" + dir;
            if (host_path(dos.c_str(), host, false)) check_inside(host, "current directory");
            break;
        }
        case 3:
            search(path);
            break;
        case 4:
            read_through(path);
            break;
        case 5:
            write_through(path, false);
            tree_changed = true;
            break;
        case 6:
            write_through(path, true);
            tree_changed = true;
            break;
        case 7:
            file_delete(path.c_str());
            tree_changed = true;
            break;
        case 8:
            dir_exists(path.c_str());
            break;
    }
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace zek;
    fuzz::confine_to_scratch();
    tree.root = fs::path(fuzz::scratch_c()).parent_path().string();
    tree.outside = tree.root + "/outside";
    tree.c_real = fs::canonical(fuzz::scratch_c()).string();
    tree.d_real = fs::canonical(fuzz::scratch_d()).string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    if (tree_changed) build_tree();
    tree_changed = false;
    drives_reset();
    fuzz::Reader in(data, size);
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        unsigned op = in.byte();
        run_operation(op, in.part('\0'));
        check_outside_untouched();
    }
    return 0;
}
