#pragma once

#include "platform/platform.h"

namespace zek {

class PosixKeyboard : public Keyboard {
  public:
    PosixKeyboard();
    int read_key() override;
    PollRequest poll_request() const override;
    bool interactive() const override { return is_tty_; }
    // Called by the wait when standard input became readable.
    void note_ready() override { maybe_ready_ = true; }
    // Keys are waiting in the buffer. An ended input has none and never will:
    // it cannot end a wait.
    bool has_buffered() const { return head_ != tail_; }

  private:
    void refill();
    unsigned char buf_[4096];  // keys read and not yet taken
    std::size_t head_ = 0;     // next key in buf_
    std::size_t tail_ = 0;     // end of the keys in buf_
    bool ended_ = false;       // standard input has reached its end
    bool is_tty_;              // standard input is a terminal (no LF translation)
    bool maybe_ready_ = true;  // a wait saw input; check at once
    Micros next_check_ = 0;    // no new check before this time
};

}  // namespace zek
