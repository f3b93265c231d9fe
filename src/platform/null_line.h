// The line that is there when no line could be opened: it sends nothing,
// receives nothing and reads every modem line off.
#pragma once

#include "platform/platform.h"

namespace zek {

class NullLine : public LineDevice {
  public:
    bool is_open() const override { return false; }
    std::size_t read(unsigned char*, std::size_t) override { return 0; }
    void write(const unsigned char*, std::size_t) override {}
    void flush() override {}
    unsigned modem_status() override { return 0; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    bool set_speed(unsigned) override { return true; }
};

}  // namespace zek
