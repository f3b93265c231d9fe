// The two queues of keys waiting to be read.
#include "console/typeahead.h"

#include <deque>

#include "core/resettable.h"

namespace zek {
namespace {

// Keeps `seen` at most keys.size(): keys before it are still unread but no longer reported by the
// pause check.
struct KeyQueue {
    std::deque<int> keys;  // oldest first
    std::size_t seen = 0;  // keys at the front that a pause check has looked at
};

struct TypeaheadState {
    KeyQueue local;   // the local keyboard's keys
    KeyQueue caller;  // the caller's bytes, while host mode serves one
};
TypeaheadState typeahead;
const Resettable typeahead_resets{[] { typeahead = TypeaheadState{}; }};

KeyQueue& queue(KeyChannel channel) {
    return channel == KeyChannel::LOCAL ? typeahead.local : typeahead.caller;
}

}  // namespace

bool typeahead_full(KeyChannel channel) {
    return queue(channel).keys.size() >= TYPEAHEAD_MAX;
}

// A key that finds the queue full is dropped without notice.
void typeahead_push(KeyChannel channel, int key) {
    KeyQueue& q = queue(channel);
    if (q.keys.size() < TYPEAHEAD_MAX) q.keys.push_back(key);
}

// Puts the keys back in front in their order, even past TYPEAHEAD_MAX. Counting them as seen keeps
// the boundary on the same key, so the pause check does not report them again.
void typeahead_unget(KeyChannel channel, const int* keys, std::size_t count) {
    KeyQueue& q = queue(channel);
    q.keys.insert(q.keys.begin(), keys, keys + count);
    q.seen += count;
}

int typeahead_pop(KeyChannel channel) {
    KeyQueue& q = queue(channel);
    if (q.keys.empty()) return 0;
    int key = q.keys.front();
    q.keys.pop_front();
    // The front key was a seen one unless none were, so the boundary moves with it.
    if (q.seen > 0) --q.seen;
    return key;
}

int typeahead_next_unseen(KeyChannel channel) {
    KeyQueue& q = queue(channel);
    if (q.seen >= q.keys.size()) return 0;
    return q.keys[q.seen++];
}

// Removes the key behind the seen ones and leaves `seen` alone; con_checkkey swallows the key that
// resumes after Ctrl-S this way.
int typeahead_take_unseen(KeyChannel channel) {
    KeyQueue& q = queue(channel);
    if (q.seen >= q.keys.size()) return 0;
    int key = q.keys[q.seen];
    q.keys.erase(q.keys.begin() + static_cast<long>(q.seen));
    return key;
}

void typeahead_drop_seen(KeyChannel channel, int key) {
    KeyQueue& q = queue(channel);
    // Searches backwards to take the latest match: with A B A all seen, dropping A leaves A B and
    // `seen` 2.
    for (std::size_t i = q.seen; i > 0; --i) {
        if (q.keys[i - 1] == key) {
            q.keys.erase(q.keys.begin() + static_cast<long>(i - 1));
            --q.seen;
            return;
        }
    }
}

void typeahead_clear(KeyChannel channel) {
    queue(channel) = KeyQueue{};
}

bool typeahead_holds(KeyChannel channel, bool (*wanted)(int key)) {
    for (int key : queue(channel).keys) {
        if (wanted(key)) return true;
    }
    return false;
}

}  // namespace zek
