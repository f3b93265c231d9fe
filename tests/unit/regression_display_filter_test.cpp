// Findings of the display_filter fuzz target, kept as tests.
#include <gtest/gtest.h>

#include <string>

#include "terminal/display_filter.h"

namespace zek {
namespace {

// A CSI whose parameters fill the bound exactly, then its final byte: the
// final was held past the end of the buffer. It is refused whole now.
TEST(RegressionDisplayFilter, FinalByteOfASequenceThatFillsTheBound) {
    DisplayFilter f;
    f.pass = true;
    std::string in = "\x1b[" + std::string(FILTER_HOLD_MAX - 2, ';') + "m";
    std::string raw, caret;
    for (char c : in) {
        FilterOutput out;
        filter_byte(f, static_cast<unsigned char>(c), out);
        for (std::size_t i = 0; i < out.size; ++i)
            (out.bytes[i].raw ? raw : caret) += static_cast<char>(out.bytes[i].byte);
    }
    EXPECT_EQ(raw, "");
    EXPECT_EQ(caret, in);
    EXPECT_EQ(f.held_size, 0u);
}

}  // namespace
}  // namespace zek
