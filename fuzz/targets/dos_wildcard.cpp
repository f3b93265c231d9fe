// The DOS wildcard matcher against the rule written out again: * any run, ?
// one character, letters without case; a pattern "X.*" also takes names
// without an extension, and "X." takes only those. The input is a pattern and
// a name, separated by a NUL.
#include <cctype>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support.h"

namespace {

bool same(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Whether the glob `p` takes all of `n`: a table over the ends of both.
bool glob(const std::string& p, const std::string& n) {
    std::vector<std::vector<char>> take(p.size() + 1, std::vector<char>(n.size() + 1, 0));
    take[p.size()][n.size()] = 1;
    for (std::size_t i = p.size(); i-- > 0;) {
        for (std::size_t j = n.size() + 1; j-- > 0;) {
            if (p[i] == '*')
                take[i][j] = take[i + 1][j] || (j < n.size() && take[i][j + 1]);
            else
                take[i][j] =
                    j < n.size() && (p[i] == '?' || same(p[i], n[j])) && take[i + 1][j + 1];
        }
    }
    return take[0][0];
}

bool dos_match(const std::string& p, const std::string& n) {
    std::size_t len = p.size();
    if (len >= 2 && p.compare(len - 2, 2, ".*") == 0 && glob(p.substr(0, len - 2), n)) return true;
    if (len >= 1 && p[len - 1] == '.' && p != "." && p != "..")
        return n.find('.') == std::string::npos && glob(p.substr(0, len - 1), n);
    return glob(p, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zek::fuzz::Reader in(data, size);
    std::string pattern = in.part('\0');
    std::string name = in.part('\0');
    if (pattern.size() > 300 || name.size() > 300) return 0;
    bool got = zek::dos_wildcard_match(pattern.c_str(), name.c_str());
    if (got != dos_match(pattern, name)) {
        std::fprintf(stderr, "pattern [%s] name [%s]: matcher says %d\n", pattern.c_str(),
                     name.c_str(), got);
        zek::fuzz::fail("the wildcard matcher differs from the rule");
    }
    return 0;
}
