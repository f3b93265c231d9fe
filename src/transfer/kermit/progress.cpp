// The Kermit progress goes through the progress display every protocol
// shares (transfer/progress.h); this file is all that knows it.
#include "transfer/kermit/progress.h"

#include "transfer/progress.h"

namespace zek {

KProgress::~KProgress() {
    if (running_) progress_end(false);
}

void KProgress::start(const char* shown_name, std::uint64_t total) {
    progress_start(shown_name, total);
    running_ = true;
}

void KProgress::start_once(const char* shown_name, std::uint64_t total) {
    if (!running_) start(shown_name, total);
}

void KProgress::update(std::uint64_t done) {
    if (running_) progress_update(done);
}

void KProgress::finish() {
    if (!running_) return;
    progress_end(true);
    running_ = false;
}

}  // namespace zek
