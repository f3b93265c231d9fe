// The one place the Kermit commands reach the shared progress display: a
// line of bytes, rate and time left for each file, and its summary.
#pragma once

#include <cstdint>

namespace zek {

struct KProgressState;

class KProgress {
  public:
    KProgress();
    ~KProgress();
    KProgress(const KProgress&) = delete;
    KProgress& operator=(const KProgress&) = delete;
    void start(const char* shown_name, std::uint64_t total);
    void update(std::uint64_t done);
    // The summary line: "`NAME' WHAT: N bytes in S s, R/s".
    void finish(std::uint64_t done, const char* what);

  private:
    KProgressState* state_;
};

}  // namespace zek
