/*
 * Holds the latest start request from the far end with its arrival time, so that a later reader
 * can use it while fresh; a newer one overwrites it.
 */
#include "transfer/waiting_request.h"

#include "core/resettable.h"

namespace zek {
namespace {

struct RequestState {
    FarRequest request = FarRequest::none;  // the latest request seen
    Micros when = 0;                        // when it arrived
};
RequestState noted;
const Resettable request_resets{[] { noted = RequestState{}; }};

}  // namespace

void note_waiting_request(FarRequest request) {
    noted.request = request;
    noted.when = clock().now();
}

FarRequest waiting_request_seen() {
    if (noted.request == FarRequest::none) return FarRequest::none;
    // Exactly REQUEST_FRESH_US old still counts; a stale request stays stored but reads as none.
    if (clock().now() - noted.when > REQUEST_FRESH_US) return FarRequest::none;
    return noted.request;
}

void take_waiting_request() {
    // Looking does not consume the request; this does.
    noted = RequestState{};
}

}  // namespace zek
