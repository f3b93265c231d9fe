// crypt(3) from libxcrypt, and the questions of --add-caller on the terminal.
#include "platform/password.h"

#include <crypt.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/control.h"
#include "platform/host_wait.h"

namespace zek {
namespace {

// crypt_rn wants its scratch record zeroed; it is wiped again after use.
struct CryptScratch {
    crypt_data data{};
    ~CryptScratch() { explicit_bzero(&data, sizeof data); }
};

std::string hash_with(const char* prefix, const std::string& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting)) return "";
    CryptScratch scratch;
    const char* hash = crypt_rn(password.c_str(), setting, &scratch.data, sizeof scratch.data);
    if (!hash || hash[0] == '*') return "";
    return hash;
}

// Compares without stopping at the first difference.
bool same_text(const char* a, const std::string& b) {
    std::size_t n = std::strlen(a);
    if (n != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string password_hash(const std::string& password) {
    std::string hash = hash_with("$y$", password);
    return hash.empty() ? hash_with("$6$", password) : hash;
}

bool password_matches(const std::string& password, const std::string& hash) {
    if (hash.empty() || hash[0] == '*' || hash[0] == '!') return false;
    CryptScratch scratch;
    const char* out = crypt_rn(password.c_str(), hash.c_str(), &scratch.data, sizeof scratch.data);
    return out && out[0] != '*' && same_text(out, hash);
}

namespace {

constexpr const char* DECOY_TEXT = "a decoy: matching it grants nothing";

// The method and cost of a hash without its salt: "$y$j9T", "$6$rounds=9000",
// "$2b$12"; hashes with the same kind cost the same to check.
std::string hash_kind(const std::string& hash) {
    if (hash.empty() || hash[0] != '$') return "des";
    std::vector<std::string> fields;
    std::size_t at = 1;
    for (;;) {
        std::size_t next = hash.find('$', at);
        fields.push_back(hash.substr(at, next == std::string::npos ? next : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    std::size_t keep = fields.size() >= 4 ? fields.size() - 2 : fields.size() - 1;
    std::string kind;
    for (std::size_t i = 0; i < keep; ++i) kind += "$" + fields[i];
    return kind;
}

}  // namespace

std::string password_decoy_like(const std::vector<std::string>& hashes) {
    std::vector<std::string> kinds;
    std::string decoy;
    Micros slowest = -1;
    for (const std::string& hash : hashes) {
        if (hash.empty() || hash[0] == '*' || hash[0] == '!') continue;
        std::string kind = hash_kind(hash);
        bool seen = false;
        for (const std::string& k : kinds) seen = seen || k == kind;
        if (seen) continue;
        kinds.push_back(kind);
        CryptScratch scratch;
        Micros start = monotonic_now();
        const char* out = crypt_rn(DECOY_TEXT, hash.c_str(), &scratch.data, sizeof scratch.data);
        Micros took = monotonic_now() - start;
        if (!out || out[0] == '*' || took <= slowest) continue;
        slowest = took;
        decoy = out;
    }
    return decoy.empty() ? password_decoy() : decoy;
}

const std::string& password_decoy() {
    static const std::string decoy = password_hash(DECOY_TEXT);
    return decoy;
}

bool ask_terminal_line(const char* prompt, bool secret, std::size_t max, std::string& out) {
    out.clear();
    // The echo goes off before the question shows, so that nothing typed as
    // soon as it shows can be echoed; what was typed before it is kept.
    termios saved{};
    bool quiet = secret && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios t = saved;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        t.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    bool got = false;
    for (;;) {
        unsigned char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0) break;
        got = true;
        if (c == CHAR_LF || c == CHAR_CR) break;
        if (out.size() < max) out += static_cast<char>(c);
    }
    if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (secret && !quiet) std::fputc('\n', stderr);
    return got;
}

}  // namespace zek
