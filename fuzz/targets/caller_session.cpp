// A caller on the line in host mode, typing the input one byte at a time,
// while nobody touches the host's keyboard (a key now and then breaks a loop
// the caller started). The first byte chooses the options (bit 0 -p, bit 1
// -r). Without -p the caller must never end the program, leave host mode or
// change its settings and options, whatever it types; with or without, the
// program must not crash or loop for ever.
#include <cstring>

#include "host/host_mode.h"
#include "serial/settings.h"
#include "shell/commands.h"
#include "shell/interpreter.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "support.h"

namespace {

constexpr zek::Micros KEY_GAP_US = 2000;  // between two bytes the caller types
constexpr int TURNS_MAX = 400;            // prompts in one session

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zek::fuzz::confine_to_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    std::string typed = in.rest();
    fuzz::Session session(2000, false);
    options().opt_p = (setup & 1) ? 1 : 0;
    options().opt_r = (setup & 2) ? 1 : 0;
    Options options_before = options();
    session.fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
    char remote[] = "remote";
    exec_line(remote, command_table);
    if (!remote_user()) fuzz::fail("the host could not hand over the shell");
    for (std::size_t i = 0; i < typed.size(); ++i)
        session.fake.line.receive(typed.substr(i, 1), static_cast<Micros>(i + 1) * KEY_GAP_US);
    bool protected_host = !options().opt_p;
    try {
        for (int turn = 0; turn < TURNS_MAX; ++turn) shell_turn();
    } catch (const FakeExit&) {
        if (protected_host) fuzz::fail("a caller ended the program");
    } catch (const FakeStuck&) {
        // Everything typed was read: the program waits for more.
    }
    if (protected_host) {
        if (!remote_user()) fuzz::fail("a caller left host mode");
        if (!same_settings(settings(), Settings{})) fuzz::fail("a caller changed the settings");
        if (options().opt_p != options_before.opt_p || options().opt_r != options_before.opt_r)
            fuzz::fail("a caller changed the options");
    }
    return 0;
}
