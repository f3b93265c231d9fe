// A fixture for the capture buffer and terminal mode: the start-up buffer of
// 16384 bytes and a temporary directory for capture files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"
#include "platform/files.h"
#include "terminal/capture.h"

namespace zek {

constexpr char STOP_KEY = 31;                      // the default stop key, Ctrl-_
inline const std::string STOP_TWICE(2, STOP_KEY);  // ends terminal mode
// What terminal mode shows as it starts, with the default stop key.
// The line terminal mode adds the first time the far end sends an escape
// sequence in the caret display.
inline const std::string COLOUR_HINT =
    "\r\n[The far end sends colours or screen codes: set display ansi shows them]\r\n";
inline const std::string BANNER =
    "  -  Terminal Mode. Press ^_ to Quit\r\n"
    "     Stop key twice leaves; stop key then ? lists the keys\r\n\r\n\a";
constexpr char XOFF = 0x13;
constexpr char XON = 0x11;
constexpr Micros SECOND = 1000000;
constexpr Micros QUIET_TIME = 5000;  // the quiet time after XOFF before the flush (no wire)

class CaptureTest : public ZekTest {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zek-capture-XXXXXX";
        dir_ = mkdtemp(pattern);
        ASSERT_EQ(cap_alloc(16384), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
        drives_reset();  // a test may have changed the directory into dir_
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    // Stores bytes as terminal mode does.
    void fill(const std::string& bytes) {
        for (unsigned char c : bytes) cap_store(c);
    }
    void fill(std::size_t count, char byte) { fill(std::string(count, byte)); }
    // Opens the capture file `name` in the temporary directory and switches capture on.
    void open_and_capture(const std::string& name) {
        ASSERT_EQ(cap_open(path(name).c_str(), nullptr), 1);
        ASSERT_EQ(cap_set_capture(1), 1);
        fake.screen.reset();
    }
    // Keys typed after a question has been asked, as a person answers.
    void answer(const std::string& keys) { fake.keyboard.type(keys, fake.clock.now() + 1000); }
    // Saves the buffer and gives the file's contents.
    std::string saved(const std::string& name) {
        cap_save(0);
        return read(name);
    }
    std::string dir_;
};

}  // namespace zek
