#include "core/text.h"

#include <cctype>
#include <cstring>

namespace zek {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The character a backslash escape letter stands for, or the letter itself.
char escape_letter(char c) {
    switch (c) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return c;
    }
}

}  // namespace

void insert_arguments(char* dest, std::size_t size, const char* source, int argc, char** argv) {
    std::size_t out = 0;
    const std::size_t room = size - 1;
    char last = '\0';        // the last character copied; none after a placeholder
    bool last_kept = false;  // it found room in the destination
    auto put = [&](char c) {
        if (out == room) return false;
        dest[out++] = c;
        return true;
    };
    for (const char* s = source; *s; ++s) {
        if (s[0] == '$' && is_digit(s[1])) {
            if (last == '\\') {
                // The backslash becomes the '$'; when it was cut, so is all that follows.
                if (last_kept) {
                    dest[out - 1] = '$';
                    put(s[1]);
                }
            } else {
                int d = s[1] - '0';
                if (d < argc && argv[d]) {
                    for (const char* a = argv[d]; *a; ++a) put(*a);
                }
            }
            ++s;
            last = '\0';
            continue;
        }
        last_kept = put(*s);
        last = *s;
    }
    dest[out] = '\0';
}

void join_words(int argc, char** argv) {
    // Word 0 may live in a buffer of its own; joining it would change nothing.
    for (int i = 1; i < argc - 1; ++i) argv[i][std::strlen(argv[i])] = ' ';
}

char* expand_escapes(char* dest, std::size_t size, const char* source) {
    std::size_t out = 0;
    const std::size_t room = size - 1;
    auto put = [&](char c) {
        if (out < room) dest[out++] = c;
    };
    for (const char* s = source ? source : ""; *s; ++s) {
        if (*s == '"') continue;
        if (*s != '\\') {
            put(*s);
            continue;
        }
        ++s;
        if (*s == '\0') break;
        if (is_digit(*s)) {
            int code = 0;
            for (int n = 0; n < 3 && is_digit(*s); ++n, ++s) code = code * 10 + (*s - '0');
            --s;
            code %= 256;
            if (code == 0) break;
            put(static_cast<char>(code));
            continue;
        }
        put(escape_letter(*s));
    }
    dest[out] = '\0';
    return dest;
}

}  // namespace zek
