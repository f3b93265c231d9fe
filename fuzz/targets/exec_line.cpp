// exec_line over the whole command table, the aliases and the flow keywords:
// a session of lines as typed at the prompt. The first byte chooses the user
// and the options (bit 0 a caller is served, bit 1 -p, bit 2 -r); then come
// the lines, and after a NUL the bytes that arrive on the line.
//
// Every handler is reached through a checking copy of the table, which stops
// the run when the permission rule would have refused the command, when the
// word vector breaks the handler contract, or when a statement runs after the
// current user changed in its line (remote, the host's release key, or the
// table's extra zswap, which changes the user either way).
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "host/host_mode.h"
#include "shell/commands.h"
#include "shell/dispatch.h"
#include "shell/interpreter.h"
#include "shell/options.h"
#include "support.h"

namespace zek {
namespace {

constexpr int CHECKED_MAX = 64;   // entries the checking table can hold
constexpr int INTERRUPTS = 5000;  // Ctrl-C bytes from the line, one every INTERRUPT_GAP_US
constexpr Micros INTERRUPT_GAP_US = 1000;
constexpr Micros GIVE_UP_AFTER_US = 60000000;  // virtual time past the last byte: nothing comes

struct CheckedTable {
    CommandEntry entries[CHECKED_MAX + 2];  // the command table with checking handlers, zswap
    unsigned line_session = 0;              // user_session() when the typed line began
};
CheckedTable checked;

// Changes the current user in the middle of a line, as the host's release
// key or the start of host mode does.
void check_session(const char* name) {
    if (user_session() != checked.line_session) {
        std::fprintf(stderr, "ran for the other user: %s\n", name);
        fuzz::fail("a statement ran after the user changed in its line");
    }
}

int swap_user(int, char**) {
    check_session("zswap");
    if (remote_user())
        host_key('R');
    else
        cmd_remote(1, nullptr);
    return 1;
}

// The permission rule, written out again so the dispatcher is checked against it.
bool rule_allows(std::uint16_t flags) {
    const Options& opt = options();
    if (!remote_user()) return !(flags & CMD_REMOTE_ONLY);
    if (opt.opt_p && (flags & (CMD_LOCAL_ONLY | CMD_P_ALLOWS))) return true;
    if (opt.opt_r && (flags & (CMD_LOCAL_ONLY | CMD_R_REFUSES))) return false;
    return !(flags & CMD_LOCAL_ONLY);
}

int check_and_run(int index, int argc, char** argv) {
    const CommandEntry& real = command_table[index];
    if (argc < 1 || argc > MAX_WORDS) fuzz::fail("argc outside 1 to 30");
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) fuzz::fail("a word of the vector is null");
    }
    if (argv[argc]) fuzz::fail("the word vector has no null entry");
    check_session(real.name);
    // The default handler is never subject to the rule.
    if (!(real.flags & CMD_DEFAULT) && !rule_allows(real.flags)) {
        std::fprintf(stderr, "refused command ran: %s\n", real.name);
        fuzz::fail("the permission rule was passed by");
    }
    return real.handler(argc, argv);
}

template <int I>
int checked_handler(int argc, char** argv) {
    return check_and_run(I, argc, argv);
}

template <int... I>
constexpr std::array<CommandHandler, sizeof...(I)> make_handlers(std::integer_sequence<int, I...>) {
    return {checked_handler<I>...};
}
constexpr auto CHECKED_HANDLERS = make_handlers(std::make_integer_sequence<int, CHECKED_MAX>{});

void build_checked_table() {
    int n = 0;
    for (; command_table[n].name; ++n) {
        if (n == CHECKED_MAX) fuzz::fail("the command table outgrew the checking table");
        checked.entries[n] = {command_table[n].name, CHECKED_HANDLERS[n], command_table[n].flags};
    }
    checked.entries[n] = {"zswap", swap_user, 0};
    checked.entries[n + 1] = {nullptr, nullptr, 0};
}

// Runs each line as the prompt would, in a buffer of exactly its size.
void run_lines(const std::string& lines) {
    std::size_t start = 0;
    while (start <= lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::size_t length = end - start;
        auto buffer = std::make_unique<char[]>(length + 1);
        std::memcpy(buffer.get(), lines.data() + start, length);
        buffer[length] = '\0';
        checked.line_session = user_session();
        int result = exec_line(buffer.get(), checked.entries);
        if (result != 0 && result != 1) fuzz::fail("exec_line gave neither 0 nor 1");
        start = end + 1;
    }
}

}  // namespace
}  // namespace zek

// No leak checks here: a session that the fake's exit or a wait for ever ends
// abandons what the running command holds (an open file, a buffer), as the
// real program's exit would, and the next session starts from a clean state.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zek::fuzz::confine_to_scratch();
    zek::build_checked_table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    std::string lines = in.part('\0');
    std::string line_bytes = in.rest();
    fuzz::Session session;
    options().opt_p = (setup & 2) != 0;
    options().opt_r = (setup & 4) != 0;
    set_remote_user(setup & 1);
    if (!line_bytes.empty()) session.fake.line.receive(line_bytes);
    // A caller's loop stops only at a byte from the line: one comes now and then.
    for (int i = 1; i <= INTERRUPTS; ++i)
        session.fake.line.receive(fuzz::CTRL_C_BYTE, i * INTERRUPT_GAP_US);
    session.fake.clock.give_up = (INTERRUPTS + 1) * INTERRUPT_GAP_US + GIVE_UP_AFTER_US;
    try {
        run_lines(lines);
    } catch (const FakeExit&) {
        // The program ended (bye, quit, the end of input): so does the session.
    } catch (const FakeStuck&) {
        // The program waits for what can never come: a real one would sleep.
    }
    return 0;
}
