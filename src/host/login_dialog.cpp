#include "host/login_dialog.h"

#include <cstring>

#include "core/control.h"
#include "platform/password.h"

namespace zek {
namespace {

constexpr const char* NAME_QUESTION = "Login: ";
constexpr const char* PASSWORD_QUESTION = "Password: ";
constexpr const char* INCORRECT = "Login incorrect\r\n";

bool printable(unsigned char c) {
    return c >= CHAR_SPACE && c < CHAR_DEL;
}

}  // namespace

// Room for the longest password is taken at once, so that its bytes are never
// left behind in memory given back by a growing string.
LoginDialog::LoginDialog(Check check) : check_(std::move(check)) {
    password_.reserve(PASSWORD_MAX + 1);
}

LoginDialog::~LoginDialog() {
    wipe_password();
}

void LoginDialog::wipe_password() {
    if (!password_.empty()) std::memset(password_.data(), 0, password_.size());
    password_.clear();
}

std::string LoginDialog::start() {
    state_ = State::name;
    name_.clear();
    wipe_password();
    return NAME_QUESTION;
}

std::string LoginDialog::resume() {
    if (state_ != State::waiting) return "";
    return start();
}

std::string LoginDialog::again() const {
    if (state_ == State::name) return std::string("\r\n") + NAME_QUESTION + name_;
    if (state_ == State::password) return std::string("\r\n") + PASSWORD_QUESTION;
    return "";
}

std::string LoginDialog::rub_out(std::string& text, bool echo) {
    if (text.empty()) return "";
    text.back() = '\0';
    text.pop_back();
    return echo ? "\b \b" : "";
}

// CR (or a bare LF) ends the line being typed.
std::string LoginDialog::end_line() {
    if (state_ == State::name) {
        if (name_.empty()) return std::string("\r\n") + NAME_QUESTION;
        state_ = State::password;
        return std::string("\r\n") + PASSWORD_QUESTION;
    }
    bool match = check_(name_, password_);
    wipe_password();
    if (match) {
        state_ = State::granted;
        return "\r\n";
    }
    ++failures_;
    state_ = failures_ >= LOGIN_TRIES ? State::refused : State::waiting;
    return std::string("\r\n") + INCORRECT;
}

std::string LoginDialog::take(unsigned char byte) {
    if (state_ != State::name && state_ != State::password) return "";
    bool after_cr = after_cr_;
    after_cr_ = byte == CHAR_CR;
    if (after_cr && (byte == CHAR_LF || byte == 0)) return "";
    bool naming = state_ == State::name;
    std::string& text = naming ? name_ : password_;
    if (byte == CHAR_CR || byte == CHAR_LF) return end_line();
    if (byte == CHAR_BS || byte == CHAR_DEL) return rub_out(text, naming);
    if (byte == KEY_CTRL_U || byte == KEY_CTRL_X) {
        std::string out;
        while (!text.empty()) out += rub_out(text, naming);
        return out;
    }
    if (naming) {
        if (!printable(byte) || name_.size() >= TYPED_NAME_MAX) return "";
        name_ += static_cast<char>(byte);
        return std::string(1, static_cast<char>(byte));
    }
    // A password may hold any byte but the controls; beyond its bound the
    // rest is dropped, so an overlong one never matches.
    if (byte < CHAR_SPACE) return "";
    if (password_.size() < PASSWORD_MAX + 1) password_ += static_cast<char>(byte);
    return "";
}

}  // namespace zek
