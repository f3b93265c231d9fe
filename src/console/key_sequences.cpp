// Recognising a terminal's key sequence from its bytes. A CSI sequence is ESC [,
// parameter bytes (digits, ';' and the like), intermediate bytes, then one
// final byte; an SS3 sequence is ESC O and one final byte.
#include "console/key_sequences.h"

#include <cstring>

#include "core/control.h"

namespace zek {
namespace {

bool is_parameter(int b) {
    return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate(int b) {
    return b >= 0x20 && b <= 0x2F;
}
bool is_final(int b) {
    return b >= 0x40 && b <= 0x7E;
}

// Final bytes that keys send (cursor and keypad keys, F1 to F4, Shift-Tab, the
// ESC [ n ~ keys). Other sequences, such as a screen clear in pasted text, are
// no key: their bytes are taken as they are.
bool is_key_final(int b) {
    return b != CHAR_NUL && std::strchr("ABCDEFHPQRSZ~", b) != nullptr;
}

struct FinalKey {
    int final_byte;  // the last byte of the sequence
    EditKey key;     // the key it names
};

// Final bytes that name a key (A to D, H, F) in either form.
constexpr FinalKey FINAL_KEYS[] = {
    {'A', EditKey::UP},   {'B', EditKey::DOWN}, {'C', EditKey::RIGHT},
    {'D', EditKey::LEFT}, {'H', EditKey::HOME}, {'F', EditKey::END},
};

EditKey key_of_final(int final_byte) {
    for (const FinalKey& f : FINAL_KEYS) {
        if (f.final_byte == final_byte) return f.key;
    }
    return EditKey::OTHER;
}

// ESC [ n ~: 1 and 7 are Home, 4 and 8 End, 3 Delete (xterm, rxvt, the Linux console).
EditKey key_of_tilde(const int* bytes, std::size_t count) {
    int n = 0;
    for (std::size_t i = 2; i < count && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        n = n * 10 + (bytes[i] - '0');
    if (n == 1 || n == 7) return EditKey::HOME;
    if (n == 4 || n == 8) return EditKey::END;
    if (n == 3) return EditKey::DELETE;
    return EditKey::OTHER;
}

SequenceStep control_sequence(const int* bytes, std::size_t count) {
    std::size_t i = 2;
    while (i < count && is_parameter(bytes[i])) ++i;
    while (i < count && is_intermediate(bytes[i])) ++i;
    if (i == count) return {SequenceState::MORE, EditKey::OTHER};
    if (i != count - 1 || !is_key_final(bytes[i])) return {SequenceState::NONE, EditKey::OTHER};
    EditKey key = bytes[i] == '~' ? key_of_tilde(bytes, count) : key_of_final(bytes[i]);
    return {SequenceState::COMPLETE, key};
}

}  // namespace

SequenceStep sequence_step(const int* bytes, std::size_t count) {
    if (count >= SEQUENCE_MAX) return {SequenceState::NONE, EditKey::OTHER};
    if (count < 2) return {SequenceState::MORE, EditKey::OTHER};
    if (bytes[1] == '[') return control_sequence(bytes, count);
    if (bytes[1] != 'O') return {SequenceState::NONE, EditKey::OTHER};
    if (count == 2) return {SequenceState::MORE, EditKey::OTHER};
    if (count > 3 || !is_final(bytes[2])) return {SequenceState::NONE, EditKey::OTHER};
    return {SequenceState::COMPLETE, key_of_final(bytes[2])};
}

}  // namespace zek
