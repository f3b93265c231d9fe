// The byte trace of the sender (view on): what the user sees of each byte sent.
#pragma once

namespace zek {

// Shows one sent byte: "%2x " or, in `text` form, the byte itself or "[%0x]".
void xm_trace(int c, bool text);

}  // namespace zek
