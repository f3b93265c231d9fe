#include "terminal/term_transfer.h"

#include <cctype>

#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/control.h"
#include "core/resettable.h"
#include "core/results.h"
#include "transfer/waiting_request.h"
#include "transfer/xmodem/commands.h"
#include "transfer/zmodem/commands.h"

namespace zek {
namespace {

constexpr unsigned char REQUEST_CRC = 'C';
constexpr unsigned char REQUEST_NAK = 0x15;
constexpr int NAMES_MAX = 32;  // file names one S takes

// A protocol the stop key's S and R can use. A new protocol is a new row:
// the request that picks it by itself, the key that picks it when the far
// end asks for nothing, and its commands.
struct Protocol {
    FarRequest request;                     // the far end's request that picks it
    char key;                               // the key that picks it in the question
    const char* name;                       // as the summary shows it
    const char* offer;                      // as the question offers it, its key marked
    int (*send)(int argc, char** argv);     // the send command
    int (*receive)(int argc, char** argv);  // the receive command
    bool receive_names;                     // the receive takes the names of the files
};

const Protocol PROTOCOLS[] = {
    {FarRequest::crc, 'Y', "YMODEM", "Y)MODEM", cmd_send_batch, cmd_receive_batch, false},
    {FarRequest::sum, 'X', "XMODEM", "X)MODEM", cmd_send_named, cmd_receive_named, true},
    {FarRequest::zmodem, 'Z', "ZMODEM", "Z)MODEM", cmd_sz, cmd_rz, false},
};

struct WatchState {
    unsigned char before = CHAR_LF;  // the last byte received before the piece in hand
};
WatchState watch;
const Resettable watch_resets{[] { watch = WatchState{}; }};

// The question when the far end asks for nothing: the protocol's key, or null.
const Protocol* ask_protocol(const char* doing) {
    out_printf("\n%s by", doing);
    for (const Protocol& p : PROTOCOLS) out_printf(" %s", p.offer);
    out_printf(" ? ");
    int key = std::toupper(con_getkey() & 0xFF);
    for (const Protocol& p : PROTOCOLS) {
        if (p.key == key) {
            out_printf("%s\n", p.name);
            return &p;
        }
    }
    out_printf("\n");
    return nullptr;
}

const Protocol* protocol_for(FarRequest request) {
    for (const Protocol& p : PROTOCOLS)
        if (p.request == request) return &p;
    return nullptr;
}

// The names typed, as words of a command line: argv[0] is the command's.
int read_names(const char* question, char* line, char** argv) {
    out_printf("\n%s", question);
    con_readline(line, CON_LINE_MAX);
    out_printf("\n");
    static char command_word[] = "term";
    int argc = 0;
    argv[argc++] = command_word;
    for (char* p = line; *p && argc < NAMES_MAX + 1;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        argv[argc++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (*p) *p++ = '\0';
    }
    argv[argc] = nullptr;
    return argc;
}

void summary(const Protocol& p, const char* doing, int result) {
    out_printf("\n[%s %s %s; back in terminal mode]\n", p.name, doing,
               result == RESULT_TRUE ? "complete" : "failed");
}

}  // namespace

void watch_requests_begin() {
    watch = WatchState{};
}

void watch_requests(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    unsigned char last = bytes[size - 1];
    unsigned char before = size >= 2 ? bytes[size - 2] : watch.before;
    watch.before = last;
    bool request = last == REQUEST_CRC || last == REQUEST_NAK;
    bool alone = before == last || before == CHAR_LF || before == CHAR_CR;
    if (request && alone) {
        note_waiting_request(last == REQUEST_CRC ? FarRequest::crc : FarRequest::sum);
        return;
    }
    FarRequest seen = waiting_request_seen();
    if (seen == FarRequest::crc || seen == FarRequest::sum) note_waiting_request(FarRequest::none);
}

void term_send_files() {
    char line[CON_LINE_MAX + 1] = "";
    char* argv[NAMES_MAX + 2];
    int argc = read_names("Send which files? ", line, argv);
    if (argc < 2) {
        out_printf("[Nothing sent; back in terminal mode]\n");
        return;
    }
    const Protocol* p = protocol_for(waiting_request_seen());
    if (p)
        out_printf("The far end waits for %s\n", p->name);
    else
        p = ask_protocol("Send");
    if (!p) {
        out_printf("[Nothing sent; back in terminal mode]\n");
        return;
    }
    summary(*p, "send", p->send(argc, argv));
}

void term_receive_files() {
    const Protocol* p = ask_protocol("Receive");
    if (!p) {
        out_printf("[Nothing received; back in terminal mode]\n");
        return;
    }
    char line[CON_LINE_MAX + 1] = "";
    char* argv[NAMES_MAX + 2];
    static char command_word[] = "term";
    argv[0] = command_word;
    argv[1] = nullptr;
    int argc = 1;
    if (p->receive_names) argc = read_names("Receive as which files? ", line, argv);
    if (p->receive_names && argc < 2) {
        out_printf("[Nothing received; back in terminal mode]\n");
        return;
    }
    summary(*p, "receive", p->receive(argc, argv));
}

}  // namespace zek
