// A temporary directory tree for the file commands, with the drives mapped
// onto it: C: is <tmp>/c (the start directory), D: is <tmp>/d, and <tmp>/out
// lies outside both.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fixture.h"
#include "platform/files.h"
#include "support/file_times.h"

namespace zek {

class FilesTest : public ZekTest {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/zek-files-XXXXXX";
        root_ = mkdtemp(templ);
        std::filesystem::create_directories(root_ + "/c");
        std::filesystem::create_directories(root_ + "/d");
        std::filesystem::create_directories(root_ + "/out");
        map("C=" + root_ + "/c;D=" + root_ + "/d", root_ + "/c");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
        drives_reset();
    }
    void map(const std::string& mapping, const std::string& start) {
        drives_configure(mapping.c_str(), start.c_str());
    }
    // The host path of a name below the temporary root ("c/sub/x.txt").
    std::string host(const std::string& rel) const { return root_ + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
        std::ofstream(host(rel), std::ios::binary) << content;
    }
    void mkdir(const std::string& rel) const { std::filesystem::create_directories(host(rel)); }
    std::string read(const std::string& rel) const {
        std::ifstream in(host(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& rel) const {
        struct stat st {};
        return lstat(host(rel).c_str(), &st) == 0;
    }
    void link(const std::string& target, const std::string& rel) const {
        std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
        symlink(target.c_str(), host(rel).c_str());
    }
    // Sets the modification time to a local date and time.
    void touch(const std::string& rel, int year, int month, int day, int hour, int minute,
               int second) const {
        support::set_local_mtime(host(rel), year, month, day, hour, minute, second);
    }
    void chmod(const std::string& rel, mode_t mode) const { ::chmod(host(rel).c_str(), mode); }
    // A file read by its DOS path through the file services (text mode
    // with `text`); "<none>" when it does not open.
    std::string read_all(const char* path, bool text = false) {
        HostFile* f = file_open_read(path);
        if (!f) return "<none>";
        std::string got;
        for (int ch; (ch = text ? file_text_getc(f) : file_getc(f)) >= 0;)
            got += static_cast<char>(ch);
        file_close(f);
        return got;
    }
    // The names a directory search for `pattern` finds.
    std::set<std::string> search(const char* pattern, int attributes = 0xFF) {
        std::set<std::string> names;
        DirSearch s;
        DosEntry e;
        for (bool ok = find_first(s, pattern, attributes, e); ok; ok = find_next(s, e))
            names.insert(e.name);
        return names;
    }
    std::string root_;
};

}  // namespace zek
