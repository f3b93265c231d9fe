#include "transfer/state.h"

#include "transfer/wire.h"

namespace zek {
namespace {

TransferState xfer;  // the one transfer state

}  // namespace

TransferState& transfer_state() {
    return xfer;
}

void transfer_reset() {
    xfer = TransferState{};
    xm_stop_clear();
}

}  // namespace zek
