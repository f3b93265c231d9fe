// The data field of a Kermit packet: control characters prefixed (QCTL),
// eighth-bit prefixing (QBIN) when agreed, and repeat counts (REPT) when
// agreed. Encoding fills a field up to a size; decoding gives the bytes back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zek {

// The prefixes in use in one direction; 0 for one not agreed.
struct KQuoting {
    unsigned char qctl = '#';  // the control prefix of the side that encodes
    unsigned char qbin = 0;    // the eighth-bit prefix, when agreed
    unsigned char rept = 0;    // the repeat prefix, when agreed
    bool cautious = false;     // only the controls a line or a peer may act on are prefixed
};

// Encodes bytes from `data` (of `size`) into `out` (appended) until the
// next one would take it past `room` characters. Returns the bytes taken.
std::size_t kermit_encode_data(const KQuoting& q, const unsigned char* data, std::size_t size,
                               std::size_t room, std::vector<unsigned char>& out);

// The bytes a data field stands for, appended to `out`. False (with what
// could be taken in `out`) for a field that ends inside a prefix.
bool kermit_decode_data(const KQuoting& q, const unsigned char* field, std::size_t size,
                        std::vector<unsigned char>& out);

// A text (a name, a message) as a data field, cut at `room` characters.
std::vector<unsigned char> kermit_encode_text(const KQuoting& q, const std::string& text,
                                              std::size_t room);
// A data field as text; undecodable parts dropped.
std::string kermit_decode_text(const KQuoting& q, const std::vector<unsigned char>& field);

// True for a character the protocol allows as a prefix (33-62, 96-126).
bool kermit_prefix_valid(unsigned char c);

}  // namespace zek
