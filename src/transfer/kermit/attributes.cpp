// The attribute tags used here: '1' exact length, '!' length in K, '#'
// date, '"' file type. The date is the sender's local time.
#include "transfer/kermit/attributes.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "transfer/kermit/packet.h"

namespace zek {
namespace {

// The length travels as one printable character, so a value must stay short enough for
// kermit_tochar(); the longest here is a number of 20 digits.
void add(std::string& out, char tag, const std::string& value) {
    out += tag;
    out += static_cast<char>(kermit_tochar(static_cast<int>(value.size())));
    out += value;
}

// False when the range runs past the end, so callers may probe any position without checking the
// size first.
bool digits(const std::string& v, std::size_t at, std::size_t n) {
    if (at + n > v.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

// The caller has checked the range with digits(); at most four digits come here, so atoi cannot
// overflow.
int number(const std::string& v, std::size_t at, std::size_t n) {
    return std::atoi(v.substr(at, n).c_str());
}

// "[yy]yymmdd[ hh:mm[:ss]]" in local time.
bool parse_date(const std::string& v, std::int64_t& seconds) {
    // Eight leading digits mean a four-digit year: 20240305 has one, while 240305 12:30 fails at
    // the blank and is read with two.
    std::size_t year_digits = v.size() >= 8 && digits(v, 0, 8) ? 4 : 2;
    if (!digits(v, 0, year_digits + 4)) return false;
    std::tm tm{};
    tm.tm_year = number(v, 0, year_digits);
    // Two-digit years turn at 70: 69 is 2069, 70 is 1970.
    if (year_digits == 2) tm.tm_year += tm.tm_year < 70 ? 2000 : 1900;
    tm.tm_year -= 1900;
    tm.tm_mon = number(v, year_digits, 2) - 1;
    tm.tm_mday = number(v, year_digits + 2, 2);
    std::size_t t = year_digits + 4;
    // A time that does not fit the pattern is ignored and leaves midnight; the date still counts.
    if (t < v.size() && v[t] == ' ' && digits(v, t + 1, 2) && v.size() > t + 3 && v[t + 3] == ':' &&
        digits(v, t + 4, 2)) {
        tm.tm_hour = number(v, t + 1, 2);
        tm.tm_min = number(v, t + 4, 2);
        if (v.size() > t + 6 && v[t + 6] == ':' && digits(v, t + 7, 2))
            tm.tm_sec = number(v, t + 7, 2);
    }
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return false;
    // Lets mktime find out whether summer time held on that date.
    tm.tm_isdst = -1;
    std::time_t s = std::mktime(&tm);
    if (s == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<std::int64_t>(s);
    return true;
}

// Nineteen digits at most, since any such number fits in 64 bits and strtoull cannot overflow.
bool parse_length(const std::string& v, std::uint64_t& length) {
    if (v.empty() || v.size() > 19 || !digits(v, 0, v.size())) return false;
    length = std::strtoull(v.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::string kermit_attributes_encode(std::uint64_t length, std::int64_t mtime) {
    std::string out;
    char buf[32];
    add(out, '"', "B8");
    // Rounded up, so that a part of a K counts whole: 1025 bytes give 2.
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>((length + 1023) / 1024));
    add(out, '!', buf);
    std::time_t t = static_cast<std::time_t>(mtime);
    std::tm tm{};
    // A time that cannot be converted leaves the date out; the other attributes still go.
    if (localtime_r(&t, &tm) && std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm) > 0)
        add(out, '#', buf);
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(length));
    add(out, '1', buf);
    return out;
}

// Walks the tag, length, value triples. A bad length or a value running past the end stops the
// walk, and what was read before it is kept.
KAttributes kermit_attributes_parse(const std::string& data) {
    KAttributes a;
    std::size_t i = 0;
    while (i + 1 < data.size()) {
        char tag = data[i];
        int n = kermit_unchar(static_cast<unsigned char>(data[i + 1]));
        if (n < 0 || i + 2 + static_cast<std::size_t>(n) > data.size()) break;
        std::string value = data.substr(i + 2, static_cast<std::size_t>(n));
        i += 2 + static_cast<std::size_t>(n);
        std::uint64_t length = 0;
        // The exact length wins in either order: it overwrites a length in K that came earlier,
        // and `exact` keeps a later one out.
        if (tag == '1' && parse_length(value, length)) {
            a.has_length = a.exact = true;
            a.length = length;
        } else if (tag == '!' && !a.exact && parse_length(value, length) &&
                   length < UINT64_MAX / 1024) {
            a.has_length = true;
            // The guard above keeps this product within 64 bits; a value of 2 gives 2048.
            a.length = length * 1024;
        } else if (tag == '#') {
            // parse_date() writes mtime only when it succeeds, so a bad date leaves the flag false
            // and the field as it was.
            a.has_mtime = parse_date(value, a.mtime);
        }
    }
    return a;
}

}  // namespace zek
