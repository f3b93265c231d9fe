/*
 * Splits a command's argument text into quoted texts and an optional limit, then tells when
 * received bytes complete one of those texts. parse_wait_texts() fills a TextWatch through add(),
 * and feed() takes the input one byte at a time. A bounded tail of recent bytes is kept between
 * calls, so a text is found however the input was divided.
 */
#include "terminal/text_watch.h"

#include <cstddef>
#include <cstdlib>

#include "core/text.h"

namespace zek {
namespace {

// Past one quoted text at `p` (which points at its opening quote): its
// inner characters go to `inner`, escapes unresolved. Null when it has no
// closing quote.
const char* quoted_text(const char* p, std::string& inner) {
    for (++p; *p; ++p) {
        if (*p == '"') return p + 1;
        // The backslash and the character after it are copied as a pair, so \" does not close the
        // text.
        if (*p == '\\' && p[1] != '\0') inner.push_back(*p++);
        inner.push_back(*p);
    }
    return nullptr;
}

}  // namespace

bool parse_wait_texts(const char* p, TextWatch& texts, unsigned& limit) {
    limit = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != '"') break;
        std::string inner;
        p = quoted_text(p, inner);
        if (!p) return false;
        // One character more than add() takes, so that an overlong text can still arrive there
        // overlong and be refused.
        char text[WAIT_TEXT_MAX + 2];
        expand_escapes(text, sizeof text, inner.c_str());
        if (!texts.add(text)) return false;
    }
    if (texts.count() == 0) return false;
    if (*p == '\0') return true;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    std::ptrdiff_t count = p - digits;
    while (*p == ' ' || *p == '\t') ++p;
    if (count == 0 || count > 9 || *p != '\0') return false;  // nine digits: more than any wait
    limit = static_cast<unsigned>(std::strtoul(digits, nullptr, 10));
    return true;
}

bool TextWatch::add(const std::string& text) {
    if (text.empty() || text.size() > WAIT_TEXT_MAX || texts_.size() >= WAIT_TEXTS_MAX)
        return false;
    texts_.push_back(text);
    if (text.size() > longest_) longest_ = text.size();
    return true;
}

int TextWatch::feed(unsigned char c) {
    tail_.push_back(static_cast<char>(c));
    if (tail_.size() > longest_) tail_.erase(0, tail_.size() - longest_);
    // With "OK" added before "NO OK", the bytes NO OK give 1.
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        const std::string& t = texts_[i];
        // back() needs a text that is not empty, which add() ensures.
        if (t.back() != static_cast<char>(c) || t.size() > tail_.size()) continue;
        if (tail_.compare(tail_.size() - t.size(), t.size(), t) == 0)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace zek
