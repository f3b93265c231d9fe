// Host mode: who the current user is, the remote command, the host's own keys
// and the end of host mode when the call ends.
#include "host/host_mode.h"

#include "console/caller_link.h"
#include "console/history.h"
#include "console/input.h"
#include "console/output.h"
#include "console/typeahead.h"
#include "core/resettable.h"
#include "core/results.h"
#include "core/settings.h"
#include "host/login.h"
#include "host/messages.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serial/driver.h"

namespace zek {
namespace {

struct HostState {
    int remote_user = 0;         // a caller is served
    bool call_watched = false;   // the carrier was on at remote: its loss ends host mode
    unsigned session = 0;        // user changes so far: host mode began or ended
    unsigned carrier_turn = 0;   // output key checks since the carrier was last looked at
    bool interrupted = false;    // the caller sent Ctrl-C, not yet taken by a loop
    bool host_answered = false;  // a host key gave the caller's wait its key
    bool hurried = false;        // the host's message or host mode's last words are going
                                 // out: no wait for a caller who does not read
};
HostState host;
const Resettable host_resets{[] { host = HostState{}; }};

constexpr const char* OFF_LINE = "*****  HOST GOING OFF LINE   *****\a\a";

// Back to the local user: the caller is no longer read nor written to.
void end_host_mode() {
    host.remote_user = 0;
    typeahead_clear(KeyChannel::CALLER);
    history_clear(KeyChannel::CALLER);
    messages_forget_caller();
    ++host.session;
    set_output_mirrored(false);
    login_end();
    drives_fence_writes(false);
    drives_back_to_marked_places();
}

// Each host key's action gets the echo state that host_key restores after it,
// and returns what the caller's wait receives.
// The help stands on a line of its own: with the echo off host_key has
// begun one already.
int show_key_help(bool& echo) {
    con_printf_to(CON_SCREEN, echo ? "\nRemote Echo Message Quit ?-Help\n"
                                   : "Remote Echo Message Quit ?-Help\n");
    return 0;
}

int toggle_echo(bool& echo) {
    echo = !echo;
    con_printf_to(CON_SCREEN, "Echo %s", echo ? "ON" : "OFF");
    return 0;
}

int send_message(bool&) {
    host.hurried = true;
    int answer = host_message_to_caller();
    host.hurried = false;
    return answer;
}

// Ends the program at once, the modem lines as they are (the exit saves the
// capture). Its last words to the caller keep the exit's bounded wait.
int end_program(bool&) {
    con_printf_to(CON_SCREEN | CON_MODEM, "%s", OFF_LINE);
    process().exit(0);
}

int release_caller(bool& echo) {
    host.hurried = true;
    con_printf_to(CON_SCREEN | CON_MODEM, "%s", OFF_LINE);
    line().flush();
    host.hurried = false;
    end_host_mode();
    echo = true;
    return KEY_CR;
}

struct HostKey {
    int key;                    // upper case
    int (*action)(bool& echo);  // what the key does
};

constexpr HostKey HOST_KEYS[] = {
    {'?', show_key_help}, {'H', show_key_help}, {'E', toggle_echo},
    {'M', send_message},  {'Q', end_program},   {'R', release_caller},
};

// The keys that take the console from the caller: they act at once,
// whatever the caller sends or fails to read.
bool takes_control(int key) {
    int k = (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
    return k == 'R' || k == 'Q' || k == 'M' || key == settings().stop_key;
}

bool host_hurried() {
    if (host.hurried) return true;
    return host.remote_user && typeahead_holds(KeyChannel::LOCAL, takes_control);
}

int unknown_key(bool&) {
    con_printf_to(CON_SCREEN, "?\a");
    return 0;
}

int upper(int key) {
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

}  // namespace

int remote_user() {
    return host.remote_user;
}
void set_remote_user(int on) {
    host.remote_user = on ? 1 : 0;
}

unsigned user_session() {
    return host.session;
}

int cmd_remote(int, char**) {
    // A caller already served (one with p rights may give remote) stays as they are.
    HostGate gate = host.remote_user ? HostGate::open : host_gate();
    if (gate == HostGate::refused) return RESULT_FALSE;
    if (!host.remote_user) {
        // The host's places come back when host mode ends; a caller without
        // a login writes only inside the directory the host is in now.
        drives_mark_places();
        drives_fence_writes(gate == HostGate::open);
    }
    typeahead_clear(KeyChannel::CALLER);
    history_clear(KeyChannel::CALLER);
    messages_forget_caller();
    host.remote_user = 1;
    ++host.session;
    host.interrupted = false;
    host.call_watched = mdm_carrier() != 0;
    set_output_mirrored(true);
    if (gate == HostGate::login && !login_caller()) {
        if (host.remote_user) end_host_mode();
        set_local_display(true);
        return RESULT_FALSE;
    }
    return RESULT_TRUE;
}

// The notice comes after host mode has ended: its output no longer looks
// at a carrier that the hang-up has taken away.
int hang_up_caller() {
    con_printf_to(CON_MODEM, "\nGoodbye.\n");
    mdm_set_dtr(0);
    if (host.remote_user) end_host_mode();
    set_local_display(true);
    con_printf_to(CON_SCREEN, "\n**** The caller said goodbye: the call is hung up ****\n");
    return RESULT_TRUE;
}

int host_key(int key) {
    bool echo = local_display_on();
    if (!echo) screen_puts("\n\r");
    set_local_display(true);
    if (key == settings().stop_key) key = 'R';
    key = upper(key);
    int (*action)(bool&) = unknown_key;
    for (const HostKey& k : HOST_KEYS) {
        if (k.key == key) action = k.action;
    }
    int result = action(echo);
    set_local_display(echo);
    if (result != 0) host.host_answered = true;
    return result;
}

bool take_host_answer() {
    bool was = host.host_answered;
    host.host_answered = false;
    return was;
}

// Only a call that was up when the shell was handed over is watched: a line
// without carrier detect (a plain cable) serves its caller as long as the host
// wishes, and its modem lines are not read while the program waits.
int host_call_ended() {
    if (!host.remote_user || !host.call_watched || mdm_carrier()) return 0;
    // A dead line must not keep the shell for the next caller. The notice's
    // own output looks at the carrier again: this call is no longer watched.
    host.call_watched = false;
    con_printf_to(CON_SCREEN, "\n*****  CARRIER LOST  *****\a");
    end_host_mode();
    set_local_display(true);
    return 1;
}

// The carrier costs a system call on some lines: output looks at it only
// every CARRIER_TURNS checks, the host's keyboard (cheap) at every one.
constexpr unsigned CARRIER_TURNS = 64;

void host_watch() {
    if (!host.remote_user) return;
    if (++host.carrier_turn >= CARRIER_TURNS) {
        host.carrier_turn = 0;
        if (host_call_ended()) return;
    }
    int key = kbd_read_key();
    if (key > 0) host_key(key);
}

bool take_caller_interrupt() {
    bool was = host.interrupted;
    host.interrupted = false;
    return was;
}

namespace {

// Output saw the caller's Ctrl-C (and used it up); a running loop stops at it.
void note_caller_interrupt() {
    host.interrupted = true;
}

// The console reaches a caller only through this link: its keys from the
// line, output mirrored to it, and the host's part in a caller's wait.
CallerLink host_link() {
    CallerLink link;
    link.served = [] { return host.remote_user != 0; };
    link.session = user_session;
    link.byte_ready = [] { return mdm_ready() != 0; };
    link.get_byte = mdm_getc;
    link.put_byte = mdm_putc;
    link.put_bytes = mdm_write;
    link.call_ended = [] { return host_call_ended() != 0; };
    link.host_key = host_key;
    link.watch = host_watch;
    link.note_interrupt = note_caller_interrupt;
    link.echo_wanted = [] { return mdm_echo_wanted() != 0; };
    link.offer_echo = [](bool on) { mdm_offer_echo(on ? 1 : 0); };
    link.host_hurried = host_hurried;
    return link;
}
[[maybe_unused]] const bool link_installed = (install_caller_link(host_link()), true);

}  // namespace

}  // namespace zek
