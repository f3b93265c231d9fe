// The texts a script's rxwait waits for: each received byte is fed in, and
// the watch says when one of the texts has just arrived whole, whatever the
// pieces the line gave it in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zek {

constexpr std::size_t WAIT_TEXTS_MAX = 9;   // texts one rxwait may wait for (results 1 to 9)
constexpr std::size_t WAIT_TEXT_MAX = 127;  // bytes of one text

class TextWatch {
  public:
    // Adds a text to wait for; false when it is empty, longer than
    // WAIT_TEXT_MAX, or WAIT_TEXTS_MAX texts are there already.
    bool add(const std::string& text);
    std::size_t count() const { return texts_.size(); }
    // One received byte: the number (1 for the first text added) of a text
    // that ends with it, the earliest added when several do; else 0.
    int feed(unsigned char c);

  private:
    std::vector<std::string> texts_;  // the texts, in the order given
    std::string tail_;                // the last bytes received, as many as the longest text
    std::size_t longest_ = 0;         // the longest text's length
};

// The argument text of rxwait "A" "B" ... [UNITS]: each quoted text, its
// escapes resolved as echo resolves them, into the watch, and the limit in
// units (0: none). False for anything else: an unclosed quote, a text the
// watch refuses, a word that is not a limit of at most nine digits.
bool parse_wait_texts(const char* text, TextWatch& texts, unsigned& limit);

}  // namespace zek
