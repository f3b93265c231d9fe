// The one place the Kermit commands reach the shared progress display: a
// line of bytes, rate and time left for each file, and its summary.
#pragma once

#include <cstdint>

namespace zek {

// One file's display; a file whose display was started and not finished
// when this ends (a failure) has its line ended as it stands.
class KProgress {
  public:
    KProgress() = default;
    ~KProgress();
    KProgress(const KProgress&) = delete;
    KProgress& operator=(const KProgress&) = delete;
    void start(const char* shown_name, std::uint64_t total);
    // Starts it unless it runs already.
    void start_once(const char* shown_name, std::uint64_t total);
    void update(std::uint64_t done);
    // The file arrived or went whole: its summary line.
    void finish();

  private:
    bool running_ = false;  // started and not yet ended
};

}  // namespace zek
