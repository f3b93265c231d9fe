// The caller as the console meets it. Host mode serves a caller over the
// line; the console knows nothing of host mode or the line, so host mode
// installs this record of what the console needs: where a caller's keys come
// from, where mirrored output goes, and the host's own part in a caller's
// wait. Until it is installed there is never a caller.
#pragma once

#include <cstddef>

namespace zek {

struct CallerLink {
    bool (*served)() = nullptr;       // a caller is the current user
    unsigned (*session)() = nullptr;  // user changes so far (host mode began or ended)
    bool (*byte_ready)() = nullptr;   // a byte from the line is waiting
    int (*get_byte)() = nullptr;      // takes it
    void (*put_byte)(int) = nullptr;  // mirrored output: one byte to the line
    void (*put_bytes)(const unsigned char*, std::size_t) = nullptr;  // a run of them at once
    bool (*call_ended)() = nullptr;  // the call is gone: a caller's wait ends with Enter
    int (*host_key)(int key) =
        nullptr;                // a local key while a caller is served; not 0 ends the wait
    void (*watch)() = nullptr;  // looks after the call while output runs
    void (*note_interrupt)() = nullptr;     // the caller sent Ctrl-C
    bool (*echo_wanted)() = nullptr;        // the caller's terminal wants our echo
    void (*offer_echo)(bool on) = nullptr;  // offers (or withdraws) our echo to the caller
    // The host needs the program now (one of its keys that take control is
    // waiting, or host mode's last words are going out): a wait for the
    // caller to take bytes gives up.
    bool (*host_hurried)() = nullptr;
};

// Host mode installs its link once, as the program starts; from then on the
// line's waits for a far end to take bytes watch the host's keyboard too.
void install_caller_link(const CallerLink& link);

// What the console knows of the caller, through the link (no link: no caller).
bool caller_served();
unsigned caller_session();
bool caller_byte_ready();
int caller_get_byte();
void caller_put_byte(int byte);
void caller_put_bytes(const unsigned char* bytes, std::size_t size);
bool caller_call_ended();
int caller_host_key(int key);
void caller_watch();
void caller_note_interrupt();
bool caller_echo_wanted();
void caller_offer_echo(bool on);
bool caller_host_hurried();

// The end of the keyboard's input: the program leaves as its shell decides
// (installed by the shell; without it the program simply ends).
void install_input_end(void (*end)());
[[noreturn]] void input_ended();

}  // namespace zek
