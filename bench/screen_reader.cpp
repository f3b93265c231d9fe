// The reader of a program's screen under a flood: reads its standard input
// (the master of the program's pseudo-terminal) in large pieces and throws
// the bytes away, so the ceiling is the kernel's. When MARKER has been read
// it prints the bytes read up to the marker's end and the moment it was seen
// (CLOCK_MONOTONIC seconds, the clock of Python's time.monotonic), and ends.
//
//   bench_screen_reader MARKER
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s MARKER\n", argv[0]);
        return 2;
    }
    const std::string marker = argv[1];
    static char buf[1 << 16];
    std::string carry;  // the last bytes of the previous piece, for a marker split across two
    unsigned long long total = 0;
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) {
            std::printf("%llu -1\n", total);  // ended without the marker
            return 1;
        }
        std::string look = carry;
        look.append(buf, static_cast<std::size_t>(n));
        std::size_t at = look.find(marker);
        if (at != std::string::npos) {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            total += at + marker.size() - carry.size();
            std::printf("%llu %.6f\n", total,
                        static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9);
            return 0;
        }
        total += static_cast<unsigned long long>(n);
        std::size_t keep = marker.size() - 1;
        carry = look.size() > keep ? look.substr(look.size() - keep) : look;
    }
}
