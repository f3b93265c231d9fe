#include "console/caller_link.h"

#include "console/input.h"
#include "platform/line_wait.h"
#include "platform/platform.h"

namespace zek {
namespace {

// Wiring installed from above, like the platform's services: it is not
// module state and the tests' reset leaves it in place.
struct Wiring {
    CallerLink link;                // host mode's caller, or none installed
    void (*input_end)() = nullptr;  // the shell's way out at the end of input
};
Wiring wiring;

}  // namespace

void install_caller_link(const CallerLink& link) {
    wiring.link = link;
    line_waits_watch_keys(keys_during_line_wait);
}

bool caller_served() {
    return wiring.link.served && wiring.link.served();
}

unsigned caller_session() {
    return wiring.link.session ? wiring.link.session() : 0;
}

bool caller_byte_ready() {
    return wiring.link.byte_ready && wiring.link.byte_ready();
}

int caller_get_byte() {
    return wiring.link.get_byte ? wiring.link.get_byte() : 0;
}

void caller_put_byte(int byte) {
    if (wiring.link.put_byte) wiring.link.put_byte(byte);
}

void caller_put_bytes(const unsigned char* bytes, std::size_t size) {
    if (wiring.link.put_bytes) {
        wiring.link.put_bytes(bytes, size);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) caller_put_byte(bytes[i]);
}

bool caller_call_ended() {
    return wiring.link.call_ended && wiring.link.call_ended();
}

int caller_host_key(int key) {
    return wiring.link.host_key ? wiring.link.host_key(key) : 0;
}

void caller_watch() {
    if (wiring.link.watch) wiring.link.watch();
}

void caller_note_interrupt() {
    if (wiring.link.note_interrupt) wiring.link.note_interrupt();
}

bool caller_echo_wanted() {
    return wiring.link.echo_wanted && wiring.link.echo_wanted();
}

void caller_offer_echo(bool on) {
    if (wiring.link.offer_echo) wiring.link.offer_echo(on);
}

bool caller_host_hurried() {
    return wiring.link.host_hurried && wiring.link.host_hurried();
}

void install_input_end(void (*end)()) {
    wiring.input_end = end;
}

void input_ended() {
    if (wiring.input_end) wiring.input_end();
    process().exit(0);
}

}  // namespace zek
