// Bytes and modem lines of the serial line, over the platform's line device.
#include "serial/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "core/resettable.h"

namespace zek {
namespace {

constexpr unsigned BAUD_TABLE[] = {110, 300, 600, 1200, 2400, 4800, 9600};
// The standard rates above the table, which every line takes (a pseudo-
// terminal or TCP line takes and ignores them; a real port sets them).
constexpr unsigned FAST_RATES[] = {19200,   38400,   57600,   115200,  230400,  460800,
                                   500000,  576000,  921600,  1000000, 1152000, 1500000,
                                   2000000, 2500000, 3000000, 3500000, 4000000};
constexpr unsigned RATE_MIN = 110;      // the lowest rate a real port is asked for
constexpr unsigned RATE_MAX = 4000000;  // the highest

template <std::size_t N>
bool listed(const unsigned (&rates)[N], unsigned rate) {
    for (unsigned r : rates)
        if (r == rate) return true;
    return false;
}

struct DriverState {
    unsigned char queue[16384];  // received bytes not yet taken
    std::size_t head = 0;        // next byte to take
    std::size_t tail = 0;        // end of the received bytes
    int last_byte = 0;           // the last byte taken, read again when nothing waits
    unsigned baud_rate = 0;      // rate last set; 0 = not set
    int dtr_state = 0;           // what the program last did with DTR
    bool just_drained = false;   // a drain found the line empty and nothing has looked since
};
DriverState drv;
const Resettable driver_resets{mdm_reset};

// While the queue is full, a wait for the modem lines looks at them this
// often instead of being woken by the bytes it cannot take.
constexpr Micros FULL_QUEUE_LOOK_US = 10000;

bool fill_queue() {
    drv.just_drained = false;
    if (drv.head < drv.tail) return true;
    drv.head = drv.tail = 0;
    drv.tail = line().read(drv.queue, sizeof drv.queue);
    return drv.tail > 0;
}

// Moves every byte the line holds into the queue, as far as it has room;
// false when it is full.
bool take_waiting_bytes() {
    if (drv.head == drv.tail) drv.head = drv.tail = 0;
    if (drv.tail == sizeof drv.queue && drv.head > 0) {
        std::memmove(drv.queue, drv.queue + drv.head, drv.tail - drv.head);
        drv.tail -= drv.head;
        drv.head = 0;
    }
    while (drv.tail < sizeof drv.queue) {
        std::size_t n = line().read(drv.queue + drv.tail, sizeof drv.queue - drv.tail);
        if (n == 0) return true;
        drv.tail += n;
    }
    return false;
}

}  // namespace

void mdm_putc(int byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    line().write(&b, 1);
}

void mdm_write(const unsigned char* data, std::size_t size) {
    line().write(data, size);
}

int mdm_ready() {
    return fill_queue() ? 1 : 0;
}

int mdm_queued() {
    return drv.head < drv.tail ? 1 : 0;
}

int mdm_getc() {
    if (fill_queue()) drv.last_byte = drv.queue[drv.head++];
    return drv.last_byte;
}

std::size_t mdm_peek(const unsigned char** bytes) {
    if (!fill_queue()) return 0;
    *bytes = drv.queue + drv.head;
    return drv.tail - drv.head;
}

void mdm_consume(std::size_t count) {
    if (count == 0 || count > drv.tail - drv.head) return;
    drv.head += count;
    drv.last_byte = drv.queue[drv.head - 1];
}

std::size_t mdm_take(unsigned char* buf, std::size_t max) {
    const unsigned char* bytes = nullptr;
    std::size_t n = std::min(max, mdm_peek(&bytes));
    if (n > 0) std::memcpy(buf, bytes, n);
    mdm_consume(n);
    return n;
}

void mdm_drain() {
    while (mdm_ready()) mdm_getc();
    drv.just_drained = true;
}

void mdm_discard_queued() {
    if (drv.head < drv.tail) drv.last_byte = drv.queue[drv.tail - 1];
    drv.head = drv.tail = 0;
    drv.just_drained = true;
}

int mdm_cts() {
    return (line().modem_status() & LINE_CTS) ? 1 : 0;
}
int mdm_dsr() {
    return (line().modem_status() & LINE_DSR) ? 1 : 0;
}
int mdm_ring() {
    return (line().modem_status() & LINE_RI) ? 1 : 0;
}
int mdm_carrier() {
    return (line().modem_status() & LINE_DCD) ? 1 : 0;
}

unsigned mdm_departures() {
    return line().far_end_departures();
}

void mdm_set_dtr(int on) {
    line().set_dtr(on == 1);
    drv.dtr_state = on == 1 ? 1 : 0;
}

void mdm_set_rts(int on) {
    line().set_rts(on == 1);
}

int mdm_dtr_state() {
    return drv.dtr_state;
}

// What came before the call is thrown away, also what a console server
// holds for us.
void mdm_raise() {
    mdm_set_dtr(1);
    mdm_set_rts(1);
    line().purge_input();
    mdm_drain();
}

int mdm_drop() {
    mdm_set_rts(0);
    mdm_set_dtr(0);
    return 1;
}

int mdm_break() {
    return line().send_break() ? 1 : 0;
}

int mdm_echo_wanted() {
    return line().far_end_wants_echo() ? 1 : 0;
}

void mdm_offer_echo(int on) {
    line().offer_echo(on == 1);
}

// The table's rates as ever; the faster standard rates when the line takes
// them; any other rate in range only where the line has a speed for it (a
// real port through the host's termios or its arbitrary-speed interface).
int mdm_set_baud(unsigned rate) {
    if (listed(BAUD_TABLE, rate)) {
        line().set_speed(rate);
    } else if (listed(FAST_RATES, rate)) {
        if (!line().set_speed(rate)) return 0;
    } else if (rate < RATE_MIN || rate > RATE_MAX || !line().set_other_speed(rate)) {
        return 0;
    }
    drv.baud_rate = rate;
    return 1;
}

Framing mdm_framing() {
    return line().framing();
}

int mdm_set_framing(const Framing& f, std::string& why) {
    return line().set_framing(f, why) ? 1 : 0;
}

unsigned line_data_bits() {
    return line().framing().data_bits;
}

bool mdm_lacks_8_bits(const char* protocol) {
    unsigned bits = line_data_bits();
    if (bits >= 8) return false;
    out_printf("%s needs 8 data bits; the line has %u (set bits 8)\n", protocol, bits);
    return true;
}

bool mdm_line_away() {
    return line().away();
}

std::string mdm_line_name() {
    return line().device_path();
}

void mdm_set_reconnect(bool on) {
    line().set_reconnect(on);
}

void mdm_hang_up_at_exit() {
    if (!line().modem_choices().keep_at_exit) mdm_drop();
}

WirePace mdm_wire_pace() {
    return line().wire_pace();
}

// Until a rate is set here, a remote port's own rate as its server told it.
unsigned mdm_get_baud() {
    return drv.baud_rate != 0 ? drv.baud_rate : line().reported_speed();
}

char* mdm_baud_name(char* buffer) {
    unsigned rate = mdm_get_baud();
    if (rate == 0)
        std::snprintf(buffer, BAUD_NAME_SIZE, "NOT SET");
    else
        std::snprintf(buffer, BAUD_NAME_SIZE, "%u", rate);
    return buffer;
}

// Right after a drain found the line empty a second look is wasted (on a
// terminal device an empty read is not cheap): the wait looks at the line
// itself and returns at once when a byte came meanwhile.
int mdm_wait(Micros deadline, bool keys) {
    if (drv.just_drained ? mdm_queued() : mdm_ready()) return 1;
    if (clock().now() >= deadline) return 0;
    clock().wait(WAIT_LINE | (keys ? WAIT_KEYBOARD : 0), deadline);
    return mdm_ready();
}

namespace {

void wait_lines(Micros deadline, unsigned also) {
    if (take_waiting_bytes()) {
        clock().wait(WAIT_LINE | also, deadline);
        return;
    }
    Micros look = clock().now() + FULL_QUEUE_LOOK_US;
    clock().wait(also, look < deadline ? look : deadline);
}

}  // namespace

void mdm_wait_lines(Micros deadline) {
    wait_lines(deadline, 0);
}

void mdm_wait_lines_or_key(Micros deadline) {
    wait_lines(deadline, WAIT_KEYBOARD);
}

bool mdm_changes_wake() {
    return line().changes_wake();
}

void mdm_reset() {
    drv = DriverState{};
}

}  // namespace zek
