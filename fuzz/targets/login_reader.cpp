// The login of host mode, fed what a caller may send. The first byte chooses
// the form (bit 0):
//   0: the login dialog alone, byte by byte. It may grant only right after a
//      check that matched; it checks at most three times; nothing typed at
//      the password question is ever echoed; a name kept stays printable and
//      within its bound.
//   1: the whole login as remote runs it against a callers file, the caller's
//      bytes arriving one by one on the fake line. Host mode may go on after
//      remote only for a caller who logged in, and only when the caller's
//      lines, read by the editing rules written out again here, hold the
//      name followed by the password; never a crash or a wait for ever.
#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/control.h"
#include "core/settings.h"
#include "host/host_mode.h"
#include "host/login.h"
#include "host/login_dialog.h"
#include "platform/password.h"
#include "shell/commands.h"
#include "shell/interpreter.h"
#include "support.h"

namespace {

constexpr zek::Micros KEY_GAP_US = 2000;  // between two bytes the caller sends: more
                                          // than a wait after a failure at pause 1
const std::string NAME = "ann";
const std::string PASSWORD = "pw";

void dialog_only(const std::string& typed) {
    using zek::LoginDialog;
    bool last_match = false;
    int checks = 0;
    LoginDialog dialog([&](const std::string& name, const std::string& password) {
        ++checks;
        last_match = name == NAME && password == PASSWORD;
        return last_match;
    });
    dialog.start();
    for (unsigned char c : typed) {
        LoginDialog::State before = dialog.state();
        std::string echo = dialog.take(c);
        if (before == LoginDialog::State::password && c != '\r' && c != '\n' && !echo.empty())
            zek::fuzz::fail("the password was echoed");
        if (dialog.name().size() > zek::TYPED_NAME_MAX)
            zek::fuzz::fail("the name outgrew its bound");
        for (char n : dialog.name()) {
            if (n < 0x20 || n > 0x7E) zek::fuzz::fail("a control in the name");
        }
        if (dialog.state() == LoginDialog::State::granted && !last_match)
            zek::fuzz::fail("granted without a match");
        if (dialog.state() == LoginDialog::State::waiting) dialog.resume();
    }
    if (checks > zek::LOGIN_TRIES) zek::fuzz::fail("more than three tries");
}

// The caller's lines as the editing rules make them: CR or LF ends one (an
// LF or NUL right after a CR is none), BS and DEL take a character back,
// Ctrl-U and Ctrl-X the whole line, other controls are dropped; a name keeps
// only printable characters, a password every byte from space up, each to
// its bound.
struct TypedLine {
    std::string as_name;
    std::string as_password;
};

void rub_out(std::string& text, bool all) {
    while (!text.empty()) {
        text.pop_back();
        if (!all) return;
    }
}

std::vector<TypedLine> edited_lines(const std::string& typed) {
    std::vector<TypedLine> lines;
    TypedLine line;
    bool after_cr = false;
    for (unsigned char c : typed) {
        bool was_cr = after_cr;
        after_cr = c == '\r';
        if (was_cr && (c == '\n' || c == 0)) continue;
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line = TypedLine{};
        } else if (c == zek::CHAR_BS || c == zek::CHAR_DEL || c == zek::KEY_CTRL_U ||
                   c == zek::KEY_CTRL_X) {
            bool whole = c == zek::KEY_CTRL_U || c == zek::KEY_CTRL_X;
            rub_out(line.as_name, whole);
            rub_out(line.as_password, whole);
        } else if (c >= zek::CHAR_SPACE) {
            if (c < zek::CHAR_DEL && line.as_name.size() < zek::TYPED_NAME_MAX)
                line.as_name += static_cast<char>(c);
            if (line.as_password.size() <= zek::PASSWORD_MAX)
                line.as_password += static_cast<char>(c);
        }
    }
    return lines;
}

// Whether a name line (empty ones are asked again) is followed by the password.
bool typed_the_login(const std::string& typed) {
    std::vector<TypedLine> lines = edited_lines(typed);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].as_name.empty()) continue;
        if (lines[i].as_name == NAME && lines[i + 1].as_password == PASSWORD) return true;
        ++i;  // that line was the password of a try
    }
    return false;
}

void whole_login(const std::string& typed) {
    using namespace zek;
    fuzz::Session session(2000, false);
    // The waits after a failure end before the caller's next byte comes, so
    // that none is dropped and the lines are the ones the caller typed.
    settings().pause = 1;
    session.fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
    for (std::size_t i = 0; i < typed.size(); ++i)
        session.fake.line.receive(typed.substr(i, 1), static_cast<Micros>(i + 1) * KEY_GAP_US);
    char remote[] = "remote";
    try {
        exec_line(remote, command_table);
    } catch (const FakeStuck&) {
        // Everything sent was read: the login waits for more.
    } catch (const FakeExit&) {
        fuzz::fail("the caller ended the program");
    }
    if (remote_user() && !caller_rights()) fuzz::fail("a prompt without a login");
    if (caller_rights() && !typed_the_login(typed))
        fuzz::fail("a login without the name and password");
}

}  // namespace

// The callers file: ann with the password pw, hashed cheaply so that a run
// tries many inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zek::fuzz::confine_to_scratch();
    static std::string path = "/tmp/zek-fuzz-callers-" + std::to_string(getpid());
    crypt_data data{};
    const char* hash = crypt_rn(PASSWORD.c_str(), "$6$rounds=1000$fuzzsalt$", &data, sizeof data);
    std::string line = NAME + ":" + hash + ":-:" + zek::fuzz::scratch_c() + "\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        zek::fuzz::fail("cannot write the callers file");
    ::close(fd);
    setenv("ZEK_CALLERS", path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zek::fuzz::Reader in(data, size);
    unsigned form = in.byte();
    std::string typed = in.rest();
    if (form & 1)
        whole_login(typed);
    else
        dialog_only(typed);
    return 0;
}
