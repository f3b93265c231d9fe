// exec_line walks a text statement by statement. The block counters are
// program-wide, so an if opened on one line closes on a later one; a while
// loops back only within the text that holds it. A text belongs to the user
// it began for: when the user changes, its walk ends at once.
#include "shell/interpreter.h"

#include <cctype>
#include <cstring>

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/resettable.h"
#include "host/host_mode.h"
#include "shell/dispatch.h"

namespace zek {
namespace {

struct FlowState {
    std::uint16_t flow_depth = 0;  // if and while blocks opened and not yet closed
    std::uint16_t skip_level = 0;  // 0 while running; else the depth where skipping began
};
FlowState flow;
const Resettable flow_resets{flow_reset};

enum Keyword { KW_IF, KW_ELSE, KW_FI, KW_WHILE, KW_BREAK, KW_END, KW_NONE };
constexpr const char* FLOW_KEYWORDS[] = {"if", "else", "fi", "while", "break", "end"};

// What the walk does after a statement's keyword rule.
enum class Next { RUN, NEXT_STATEMENT, SAME_STATEMENT, LOOP_BACK, STOP };

constexpr int NO_LOOP = -1;

// The state of one call.
struct Walk {
    char* text;                               // the text being run
    int result = 1;                           // truth value of the last statement that ran
    bool condition_armed = false;             // an if or while waits for the next truth value
    bool loop_condition = false;              // the armed condition belongs to a while
    int loop_start = NO_LOOP;                 // position of the while of the running loop
    bool breaking = false;                    // a break ran; nothing runs until an end
    char statement[STATEMENT_MAX + 1];        // the current statement after quote processing
    char command_word[COMMAND_WORD_MAX + 1];  // its command word
    int negate = 0;                           // '!' when the keyword was followed by '!'
    unsigned session = 0;                     // user_session() when the walk began
};

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

Keyword find_keyword(const char* word) {
    for (int k = 0; k < KW_NONE; ++k) {
        if (strcasecmp(word, FLOW_KEYWORDS[k]) == 0) return static_cast<Keyword>(k);
    }
    return KW_NONE;
}

void no_matching(const char* what) {
    err_printf("No matching %s\n", what);
}

// Copies the statement at `p` into walk.statement with the quote rules and
// returns the position where the next statement begins. Characters past the
// statement buffer's room are dropped.
int extract_statement(Walk& w, int p) {
    take_command_word(w.text + p, w.command_word);
    bool in_single = false, in_double = false;
    int out = 0;
    char previous = '\0';
    auto copy = [&](char c) {
        if (out < STATEMENT_MAX) w.statement[out++] = c;
    };
    for (;; ++p) {
        char c = w.text[p];
        if (c == '\n') w.text[p] = c = '\0';
        if (c == '\0') break;
        if (c == '\'' && previous == '\\') {
            if (out > 0 && out <= STATEMENT_MAX) w.statement[out - 1] = '\'';
        } else if (c == '\'') {
            in_single = !in_single;
        } else if (c == '"') {
            in_double = !in_double;
            copy(c);
        } else if (c == ';' && !in_single && !in_double) {
            ++p;
            break;
        } else {
            copy(c);
        }
        previous = c;
    }
    w.statement[out] = '\0';
    return p;
}

// Removes the keyword and the one separator after it, and a '!' right after
// the separator, which negates the statement.
void strip_keyword(Walk& w) {
    std::size_t n = std::strlen(w.command_word);
    char* s = w.statement;
    if (s[n] == '\0') {
        s[0] = '\0';
        return;
    }
    std::size_t remove = n + 1;
    if (s[n + 1] == '!') {
        w.negate = '!';
        remove = n + 2;
    }
    std::memmove(s, s + remove, std::strlen(s + remove) + 1);
    take_command_word(s, w.command_word);
}

// The break rule, for a break statement and for a key typed while a loop runs.
Next apply_break(Walk& w, Keyword own, bool from_key) {
    if (flow.flow_depth == 0) {
        // Also a key at a while after looping back: the end closed the block.
        // Going on to the same statement would reopen the loop and lose the key.
        no_matching("while");
        return Next::NEXT_STATEMENT;
    }
    // A skipped break statement does nothing, but a key stops the loop even
    // while its body is skipped: a body that leaves a block open is skipped on
    // every later pass, each end goes back, and nothing else could stop it.
    if (w.loop_start == NO_LOOP) {
        no_matching("while");
    } else if (flow.skip_level == 0 || from_key) {
        w.breaking = true;
        w.loop_start = NO_LOOP;
    }
    return own == KW_BREAK ? Next::NEXT_STATEMENT : Next::SAME_STATEMENT;
}

// Lowers flow_depth for fi and end; skipping ends with the block where it began.
void close_block() {
    std::uint16_t before = flow.flow_depth--;
    if (before == flow.skip_level) flow.skip_level = 0;
}

// A block past the bound is not opened, and the rest of the text does not
// run: the counters must never wrap round into another meaning.
bool room_for_block() {
    if (flow.flow_depth < FLOW_DEPTH_MAX) return true;
    err_printf("Blocks nested deeper than %d\n", FLOW_DEPTH_MAX);
    return false;
}

// The key that stops a running loop: any local key for the local user; for
// a caller any byte, or a Ctrl-C that output took as its key (the host's
// keys are looked at meanwhile). The key is used up either way.
bool loop_key() {
    if (!remote_user()) return kbd_poll_typeahead() != 0;
    host_watch();
    if (!remote_user()) return false;
    bool key = con_pollkey() != 0;
    return take_caller_interrupt() || key;
}

// A caller's loop sleeps a moment at each turn: it cannot take the whole
// machine, and the host's keys and the caller's bytes wake it.
void give_way() {
    if (remote_user()) clock().wait(WAIT_KEYBOARD | WAIT_LINE, clock().now() + LOOP_TURN_US);
}

// A key at a while inside an open block (the loop came back to it, or an
// inner loop begins) ends the loop as a false condition would: the block is
// opened and skipped to its end, which does not go back. Taken as a break
// there, the while would set its loop going again at once.
Next key_stops_loop(Walk& w, Keyword kw) {
    if (kw != KW_WHILE || flow.flow_depth == 0) return apply_break(w, kw, true);
    if (!room_for_block()) return Next::STOP;
    ++flow.flow_depth;
    if (flow.skip_level == 0) flow.skip_level = flow.flow_depth;
    w.loop_start = NO_LOOP;
    w.breaking = false;
    return Next::NEXT_STATEMENT;
}

Next apply_keyword(Walk& w, Keyword kw, int position) {
    if ((kw == KW_IF || kw == KW_WHILE) && !room_for_block()) return Next::STOP;
    switch (kw) {
        case KW_IF:
            ++flow.flow_depth;
            if (flow.skip_level == 0) {
                w.condition_armed = true;
                strip_keyword(w);
            }
            return Next::RUN;
        case KW_WHILE:
            ++flow.flow_depth;
            if (flow.skip_level == 0) {
                w.loop_start = position;
                w.condition_armed = true;
                w.loop_condition = true;
                strip_keyword(w);
            }
            return Next::RUN;
        case KW_ELSE:
            if (flow.flow_depth == 0)
                no_matching("if");
            else if (flow.flow_depth == flow.skip_level)
                flow.skip_level = 0;
            else if (flow.skip_level == 0)
                flow.skip_level = flow.flow_depth;
            strip_keyword(w);
            return Next::RUN;
        case KW_FI:
            if (flow.flow_depth == 0)
                no_matching("if");
            else
                close_block();
            return Next::NEXT_STATEMENT;
        case KW_END:
            if (flow.flow_depth == 0) {
                no_matching("while");
                return Next::NEXT_STATEMENT;
            }
            close_block();
            w.breaking = false;
            return w.loop_start != NO_LOOP ? Next::LOOP_BACK : Next::NEXT_STATEMENT;
        case KW_BREAK:
            return apply_break(w, KW_BREAK, false);
        case KW_NONE:
            break;
    }
    return Next::RUN;
}

void run_statement(Walk& w, const CommandEntry* table) {
    if (flow.skip_level != 0 || w.breaking) return;
    if (w.statement[0] == '\0') return;
    int r = run_command(w.statement, w.command_word, table);
    int truth = r == 1 ? 1 : 0;
    if (w.negate == '!') truth = !truth;
    w.result = truth;
    if (w.condition_armed) {
        if (truth == 0) {
            flow.skip_level = flow.flow_depth;
            if (w.loop_condition) w.loop_start = NO_LOOP;
        }
        w.condition_armed = false;
        w.loop_condition = false;
    }
}

}  // namespace

void take_command_word(const char* text, char* word) {
    int n = 0;
    while (is_word_char(text[n])) ++n;
    if (n > COMMAND_WORD_MAX) n = 0;
    std::memcpy(word, text, static_cast<std::size_t>(n));
    word[n] = '\0';
}

int exec_line(char* text, const CommandEntry* table) {
    Walk w;
    w.text = text;
    w.session = user_session();
    int p = 0;
    while (text[p] != '\0' && text[p] != '\n') {
        if (user_session() != w.session) return 0;
        while (text[p] == ' ' || text[p] == '\t') ++p;
        int position = p;
        int next = extract_statement(w, p);
        w.negate = 0;
        Keyword kw = find_keyword(w.command_word);
        bool key_break = w.loop_start != NO_LOOP && loop_key();
        if (user_session() != w.session) return 0;
        Next step = key_break ? key_stops_loop(w, kw) : apply_keyword(w, kw, position);
        if (step == Next::STOP) return 0;
        if (step == Next::RUN) {
            run_statement(w, table);
            p = next;
        } else if (step == Next::NEXT_STATEMENT) {
            p = next;
        } else if (step == Next::LOOP_BACK) {
            give_way();
            p = w.loop_start;
        }
        // SAME_STATEMENT: p stays.
    }
    if (text[p] == '\n') text[p] = '\0';
    return w.result;
}

std::uint16_t flow_depth() {
    return flow.flow_depth;
}
std::uint16_t skip_level() {
    return flow.skip_level;
}
void flow_reset() {
    flow = FlowState{};
}

}  // namespace zek
