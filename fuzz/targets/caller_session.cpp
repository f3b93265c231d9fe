// A caller on the line in host mode, typing the input one byte at a time,
// while nobody touches the host's keyboard (a key now and then breaks a loop
// the caller started). The first byte chooses the options (bit 0 -p, bit 1
// -r) and whether the call drops (bit 2), after as many typed bytes as the
// second byte says. Without -p the caller must never end the program, leave
// host mode but by hanging up (bye, quit, exit, logout drop DTR) or change
// its settings and options, whatever it types; with or
// without, the program must not crash or loop for ever. Once the call has
// dropped, nothing more the caller typed may run: the host types nothing, so
// any statement that the dispatcher gets as the local user is the caller's.
//
// Every statement reaches the watch through run_command's seam.
#include <cstring>

#include "core/settings.h"
#include "host/host_mode.h"
#include "serial/driver.h"
#include "shell/commands.h"
#include "shell/dispatch.h"
#include "shell/interpreter.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "support.h"

namespace {

constexpr zek::Micros KEY_GAP_US = 2000;  // between two bytes the caller types
constexpr int TURNS_MAX = 400;            // prompts in one session
constexpr int INTERRUPTS = 5000;          // the caller's Ctrl-C after the typing
constexpr zek::Micros INTERRUPT_GAP_US = 1000;
constexpr zek::Micros GIVE_UP_AFTER_US = 60000000;  // virtual time past the last byte

struct Watch {
    bool armed = false;  // host mode began: every statement must be a caller's
};
Watch watch;

bool same_settings(const zek::Settings& a, const zek::Settings& b) {
    return a.pause == b.pause && a.pace == b.pace && a.stop_key == b.stop_key &&
           a.rxwait_char == b.rxwait_char && a.view_on == b.view_on && a.view_ascii == b.view_ascii;
}

}  // namespace

// As in the statement session: a session that ends mid-command abandons
// what the command holds, as the real program's exit would.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

void watch_statement(const char*, const char*) {
    if (watch.armed && !zek::remote_user()) zek::fuzz::fail("a caller's statement ran as the host");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zek::fuzz::confine_to_scratch();
    zek::set_statement_watch(watch_statement);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    bool drops = (setup & 4) != 0;
    std::size_t drop_after = drops ? in.byte() : 0;
    std::string typed = in.rest();
    watch.armed = false;
    fuzz::Session session(2000, false);
    options().opt_p = (setup & 1) != 0;
    options().opt_r = (setup & 2) != 0;
    Options options_before = options();
    session.fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
    mdm_set_dtr(1);
    char remote[] = "remote";
    exec_line(remote, command_table);
    if (!remote_user()) fuzz::fail("the host could not hand over the shell");
    watch.armed = true;
    for (std::size_t i = 0; i < typed.size(); ++i)
        session.fake.line.receive(typed.substr(i, 1), static_cast<Micros>(i + 1) * KEY_GAP_US);
    // Then the caller presses Ctrl-C now and then, which stops a loop left running.
    session.fake.clock.give_up = static_cast<Micros>(typed.size() + 1) * KEY_GAP_US +
                                 (INTERRUPTS + 1) * INTERRUPT_GAP_US + GIVE_UP_AFTER_US;
    // (A call that drops ends the loops itself.)
    for (int i = 1; i <= (drops ? 0 : INTERRUPTS); ++i)
        session.fake.line.receive(
            fuzz::CTRL_C_BYTE,
            static_cast<Micros>(typed.size() + 1) * KEY_GAP_US + i * INTERRUPT_GAP_US);
    // Half a gap after a byte: the carrier goes while the caller's line runs.
    if (drops)
        session.fake.line.set_status(
            LINE_CTS | LINE_DSR, static_cast<Micros>(drop_after + 1) * KEY_GAP_US + KEY_GAP_US / 2);
    bool protected_host = !options().opt_p && !drops;
    try {
        for (int turn = 0; turn < TURNS_MAX; ++turn) shell_turn();
    } catch (const FakeExit&) {
        if (protected_host) fuzz::fail("a caller ended the program");
    } catch (const FakeStuck&) {
        // Everything typed was read: the program waits for more.
    }
    watch.armed = false;
    if (protected_host) {
        if (!remote_user() && session.fake.line.dtr)
            fuzz::fail("a caller left host mode without hanging up");
        if (!same_settings(settings(), Settings{})) fuzz::fail("a caller changed the settings");
        if (options().opt_p != options_before.opt_p || options().opt_r != options_before.opt_r)
            fuzz::fail("a caller changed the options");
    }
    return 0;
}
