// Where the installed services are kept. Until the program or a test installs
// its own, each service is a quiet stand-in that does nothing. Defines the
// functions of platform/platform.h.
#include <cstdlib>

#include "platform/null_line.h"
#include "platform/platform.h"

namespace zek {
namespace {

class QuietKeyboard : public Keyboard {
  public:
    int read_key() override { return KEY_END; }
};

class QuietScreen : public Screen {
  public:
    void write(Stream, const char*, std::size_t) override {}
    void flush() override {}
    void clear() override {}
};

class QuietClock : public Clock {
  public:
    Micros now() override { return 0; }
    int wait(int, Micros) override { return 0; }
};

class QuietProcess : public Process {
  public:
    void exit_program(int code) override { std::_Exit(code); }
};

struct Services {
    QuietKeyboard quiet_keyboard;  // stand-ins used until something is installed
    QuietScreen quiet_screen;
    NullLine quiet_line;
    QuietClock quiet_clock;
    QuietProcess quiet_process;
    Keyboard* keyboard = &quiet_keyboard;  // the installed services
    Screen* screen = &quiet_screen;
    LineDevice* line = &quiet_line;
    Clock* clock = &quiet_clock;
    Process* process = &quiet_process;
    void (*exit_hook)() = nullptr;  // run once before the program ends, or none
};
Services services;

}  // namespace

Keyboard& keyboard() {
    return *services.keyboard;
}
Screen& screen() {
    return *services.screen;
}
LineDevice& line() {
    return *services.line;
}
Clock& clock() {
    return *services.clock;
}
Process& process() {
    return *services.process;
}

void install_keyboard(Keyboard* s) {
    services.keyboard = s ? s : &services.quiet_keyboard;
}
void install_screen(Screen* s) {
    services.screen = s ? s : &services.quiet_screen;
}
void install_line(LineDevice* s) {
    services.line = s ? s : &services.quiet_line;
}
void install_clock(Clock* s) {
    services.clock = s ? s : &services.quiet_clock;
}
void install_process(Process* s) {
    services.process = s ? s : &services.quiet_process;
}

void set_exit_hook(void (*hook)()) {
    services.exit_hook = hook;
}

void run_exit_hook() {
    void (*hook)() = services.exit_hook;
    services.exit_hook = nullptr;
    if (hook) hook();
}

// The line goes first: a peer waits for its bytes, a person at the screen
// does not notice the difference.
void flush_output() {
    services.line->flush();
    services.screen->flush();
}

}  // namespace zek
