// Keys that arrived before anyone asked for them: typed or pasted while output
// ran, or handed back by the line editor. Each channel (the local keyboard, the
// caller on the line) keeps its own queue, in arrival order, so that the next
// read of that channel gets them all.
#pragma once

#include <cstddef>

namespace zek {

enum class KeyChannel { LOCAL, CALLER };

// A queue never holds more; further keys wait where they are (the keyboard's
// buffer, the line's receive queue) until the queue has room.
constexpr std::size_t TYPEAHEAD_MAX = 4096;

bool typeahead_full(KeyChannel channel);
// A key that has just arrived, at the back.
void typeahead_push(KeyChannel channel, int key);
// Keys already read once, back at the front in their order (the pause check
// does not look at them again).
void typeahead_unget(KeyChannel channel, const int* keys, std::size_t count);
// The first key of the queue, or 0.
int typeahead_pop(KeyChannel channel);
// The next key that no pause check has looked at yet, or 0; it stays queued.
int typeahead_next_unseen(KeyChannel channel);
// The next key that no pause check has looked at, taken out of the queue; or 0.
int typeahead_take_unseen(KeyChannel channel);
// Removes the last key that a pause check looked at and that equals `key`.
void typeahead_drop_seen(KeyChannel channel, int key);
void typeahead_clear(KeyChannel channel);
// Whether a key of the queue is one that `wanted` is true for.
bool typeahead_holds(KeyChannel channel, bool (*wanted)(int key));

}  // namespace zek
