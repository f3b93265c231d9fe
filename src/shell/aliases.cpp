// The alias store, the alias and unalias commands, and alias expansion. A
// definition is one block: the name, a terminator, the text, a terminator.
#include "shell/aliases.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>

#include "console/input.h"
#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "core/text.h"
#include "host/host_mode.h"
#include "shell/commands.h"
#include "shell/interpreter.h"
#include "shell/nesting.h"

namespace zek {
namespace {

struct AliasState {
    std::unique_ptr<char[]> slots[ALIAS_SLOTS];  // definitions in order; the first empty ends them
    bool by_caller[ALIAS_SLOTS] = {};            // the definition was made by a caller in host mode
    bool host_off = false;                       // the host's alias off: nothing expands
    bool caller_off = false;                     // the caller's alias off, while a caller is served
    bool self_next = false;  // the next statement runs the command of the alias's own name
    Nesting nesting{ALIAS_DEPTH_MAX};  // alias texts running now, one inside another
};
AliasState aliases;
const Resettable aliases_resets{[] { aliases = AliasState{}; }};

const char* text_of(const char* definition) {
    return definition + std::strlen(definition) + 1;
}

// Each user's alias off is their own: neither user's switch reaches the other.
bool& current_off() {
    return remote_user() ? aliases.caller_off : aliases.host_off;
}

// A caller sees and changes only the caller's own definitions; the host all
// (a caller's are there only while that caller is served).
bool owned_by_current(int slot) {
    return !remote_user() || aliases.by_caller[slot];
}

// The first definition named `name` that `take` accepts, or -1.
template <typename Take>
int find_named(const char* name, Take take) {
    for (int slot = 0; slot < ALIAS_SLOTS && aliases.slots[slot]; ++slot) {
        if (take(slot) && strcasecmp(aliases.slots[slot].get(), name) == 0) return slot;
    }
    return RESULT_INVALID;
}

// The definition that expands for the current user: each user's own. The
// host's aliases are not the caller's to run, see or define over: for a
// caller a host's name answers as a missing one does.
int find_expanding(const char* name) {
    return find_named(name,
                      [](int slot) { return aliases.by_caller[slot] == (remote_user() != 0); });
}

void remove_slot(int slot) {
    for (; slot + 1 < ALIAS_SLOTS; ++slot) {
        aliases.slots[slot] = std::move(aliases.slots[slot + 1]);
        aliases.by_caller[slot] = aliases.by_caller[slot + 1];
    }
    aliases.slots[ALIAS_SLOTS - 1].reset();
    aliases.by_caller[ALIAS_SLOTS - 1] = false;
}

int used_slots() {
    int n = 0;
    while (n < ALIAS_SLOTS && aliases.slots[n]) ++n;
    return n;
}

// Stores "name text" (the joined words of the alias command) as a definition.
int define_alias(const char* joined, std::size_t name_length) {
    int slot = used_slots();
    if (slot == ALIAS_SLOTS) {
        con_puts("alias table full\n");
        return RESULT_FALSE;
    }
    std::size_t size = std::strlen(joined) + 1;
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (!block) {
        show_error(" Insufficient Memory");
        return RESULT_FALSE;
    }
    std::memcpy(block.get(), joined, size);
    block[name_length] = '\0';
    aliases.slots[slot] = std::move(block);
    aliases.by_caller[slot] = remote_user() != 0;
    return RESULT_TRUE;
}

// Runs the alias text in `slot` for the statement argc, argv, one level deeper.
int run_alias_text(int slot, int argc, char** argv) {
    const char* definition = aliases.slots[slot].get();
    // One character more than the bound, so that a text that outgrows it shows.
    char expanded[ALIAS_TEXT_MAX + 2];
    insert_arguments(expanded, sizeof expanded, text_of(definition), argc, argv);
    if (std::strlen(expanded) > ALIAS_TEXT_MAX) {
        err_printf("Alias %s: text longer than %d characters with its arguments\n", definition,
                   ALIAS_TEXT_MAX);
        return RESULT_FALSE;
    }
    aliases.nesting.enter();
    int result = exec_line(expanded, command_table);
    aliases.nesting.leave();
    return result;
}

}  // namespace

int find_alias(const char* name) {
    return find_named(name, owned_by_current);
}

void show_alias(int slot) {
    const char* definition = aliases.slots[slot].get();
    con_puts(definition);
    con_puts(" => ");
    con_puts(text_of(definition));
    con_newline();
}

bool aliases_expand() {
    return !current_off() && !aliases.self_next;
}

void set_aliases_off(bool off) {
    current_off() = off;
}

int cmd_alias(int argc, char** argv) {
    if (argc == 1) {
        for (int slot = 0; slot < ALIAS_SLOTS && aliases.slots[slot]; ++slot) {
            if (owned_by_current(slot)) show_alias(slot);
        }
        return RESULT_TRUE;
    }
    if (strcasecmp(argv[1], "off") == 0 || strcasecmp(argv[1], "on") == 0) {
        set_aliases_off(strcasecmp(argv[1], "off") == 0);
        return RESULT_TRUE;
    }
    int slot = find_alias(argv[1]);
    if (slot >= 0) {
        show_alias(slot);  // an existing alias is shown, never redefined
        return RESULT_TRUE;
    }
    if (argc == 2) {
        con_puts("not enough arguements\n");
        return RESULT_FALSE;
    }
    std::size_t name_length = std::strlen(argv[1]);
    join_words(argc, argv);
    return define_alias(argv[1], name_length);
}

int cmd_unalias(int argc, char** argv) {
    if (argc == 1) return RESULT_FALSE;
    int slot = find_alias(argv[1]);
    if (slot < 0) {
        con_puts("alias doesn't exist\n");
        return RESULT_FALSE;
    }
    remove_slot(slot);
    return RESULT_TRUE;
}

// After a self-referring text began, its first statement reaches the
// command of that name, and self_next clears; later statements expand again.
// Cycles end at ALIAS_DEPTH_MAX with one message (the bound of Nesting).
// A caller's definition never expands for the local user (a caller must not
// be able to change what the host's own commands do), nor the host's for a
// caller (its text is the host's own).
int expand_alias(int argc, char** argv) {
    int slot = aliases_expand() ? find_expanding(argv[0]) : RESULT_INVALID;
    if (slot < 0) {
        aliases.self_next = false;
        return RESULT_INVALID;
    }
    auto too_deep = [argv] {
        err_printf("Alias %s: nested deeper than %d aliases\n", argv[0], ALIAS_DEPTH_MAX);
    };
    if (!aliases.nesting.may_start(too_deep)) return RESULT_FALSE;
    char first_word[COMMAND_WORD_MAX + 1];
    take_command_word(text_of(aliases.slots[slot].get()), first_word);
    if (strcasecmp(first_word, aliases.slots[slot].get()) == 0) aliases.self_next = true;
    return run_alias_text(slot, argc, argv);
}

void aliases_new_user() {
    aliases.caller_off = false;
    aliases.self_next = false;
    if (remote_user()) return;
    for (int slot = ALIAS_SLOTS - 1; slot >= 0; --slot) {
        if (aliases.slots[slot] && aliases.by_caller[slot]) remove_slot(slot);
    }
}

}  // namespace zek
