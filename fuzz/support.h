// What the fuzz targets share: the fakes installed for one input, a keyboard
// whose input has ended, a scratch directory that every drive is confined to,
// and a reader that takes an input apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/control.h"
#include "platform/fake/fake_platform.h"

namespace zek::fuzz {

// Ctrl-C as the line brings it: the byte that stops a caller's loop.
inline const std::string CTRL_C_BYTE(1, static_cast<char>(KEY_CTRL_C));

// The keyboard of a run: interactive, with its input at an end, so a prompt or
// a question ends the run as the end of input does. After `patience` reads,
// when the program asks whether a person types (as it does before it looks for
// a key typed ahead), a key is waiting now and then, at places that follow no
// pattern but are the same for the same input: a while loop, which only such a
// key can break, ends, wherever in its body the key must come to count.
class EndingKeyboard : public Keyboard {
  public:
    // With `ended` false the input has not ended: nothing is typed, and a
    // wait for a key alone waits for ever.
    explicit EndingKeyboard(long patience, bool ended = true)
        : patience_(patience), ended_(ended) {}
    int read_key() override;
    bool interactive() const override;
    long reads = 0;  // reads so far

  private:
    long patience_;                   // reads before keys are given
    bool ended_;                      // a read finds the end of the input, not nothing
    mutable bool armed_ = false;      // the next read finds a key
    mutable std::uint32_t dice_ = 1;  // the generator that chooses when
};

// Every fake installed with every module at its start state, the ending
// keyboard in place of the scripted one, and the scratch directory emptied.
struct Session {
    explicit Session(long patience = 2000, bool ended = true);
    ~Session();
    FakePlatform fake;
    EndingKeyboard keys;
};

// Makes the scratch directory and confines the program to it: drives C: and D:
// are directories inside it, and C: is current at its root, since the working
// directory lies on no drive. (No child program can start at all: the fuzz
// build makes fork fail.) Call once, from LLVMFuzzerInitialize.
void confine_to_scratch();
// The host directory of drive C: and of drive D: inside the scratch directory.
const std::string& scratch_c();
const std::string& scratch_d();

// Takes an input apart from the front.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    // The next byte, 0 when none is left.
    std::uint8_t byte();
    // The bytes up to the next `separator` (which is used up), or all the rest.
    std::string part(char separator);
    std::string rest();

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The placeholder rule of scripts and aliases, written out again: $d is word d
// (nothing past the words), \$d is $d, and after a placeholder the last
// character copied counts as none.
std::string placeholder_rule(const std::string& source, const std::vector<std::string>& words);

// Ends the run as a finding, with a message on standard error.
[[noreturn]] void fail(const char* what);

}  // namespace zek::fuzz
