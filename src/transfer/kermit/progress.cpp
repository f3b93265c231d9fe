// The Kermit progress goes through the progress line that ZMODEM shows, so
// that every protocol reads the same; a new shared module replaces only this file.
#include "transfer/kermit/progress.h"

#include "transfer/zmodem/link.h"

namespace zek {

struct KProgressState {
    ZProgress line;
};

KProgress::KProgress() : state_(new KProgressState) {}

KProgress::~KProgress() {
    delete state_;
}

void KProgress::start(const char* shown_name, std::uint64_t total) {
    state_->line.start(shown_name, total, 0);
}

void KProgress::update(std::uint64_t done) {
    state_->line.update(done);
}

void KProgress::finish(std::uint64_t done, const char* what) {
    state_->line.finish(done, what);
}

}  // namespace zek
