// The escape sequences that terminals send for their cursor and editing keys:
// VT100/xterm in normal (ESC [ A) and application (ESC O A) cursor mode, and
// the ESC [ n ~ forms of Home, End, Insert, Delete and the page keys.
#pragma once

#include <cstddef>

namespace zek {

enum class EditKey { UP, DOWN, LEFT, RIGHT, HOME, END, DELETE, OTHER };

enum class SequenceState {
    MORE,      // a sequence so far: more bytes must follow
    COMPLETE,  // a whole sequence: `key` says which key it is
    NONE,      // no sequence: the bytes are keys of their own
};

struct SequenceStep {
    SequenceState state;
    EditKey key;  // for COMPLETE; OTHER is a key without a use in the editor
};

// Longer than any sequence the editor knows: the bytes are taken as keys.
constexpr std::size_t SEQUENCE_MAX = 16;

// Classifies the bytes read so far; bytes[0] is ESC and count is at least 1.
SequenceStep sequence_step(const int* bytes, std::size_t count);

}  // namespace zek
