// The caller's side of a login, byte by byte: "Login: ", the name with its
// echo, "Password: " without any echo, the check, and after a failure the
// next try, up to three. It only decides; the host's side (waits, host keys,
// the screen, the log) is in login.cpp. Every input is cut to its bound.
#pragma once

#include <functional>
#include <string>

namespace zek {

constexpr int LOGIN_TRIES = 3;              // failures before the call is hung up
constexpr std::size_t TYPED_NAME_MAX = 64;  // characters of a typed name kept

class LoginDialog {
  public:
    enum class State {
        name,      // reading the name
        password,  // reading the password
        waiting,   // a try failed: the host waits before the next
        granted,   // the name and password matched
        refused,   // three tries failed
    };
    // Whether the name and password belong to a caller.
    using Check = std::function<bool(const std::string& name, const std::string& password)>;

    explicit LoginDialog(Check check);
    ~LoginDialog();
    LoginDialog(const LoginDialog&) = delete;
    LoginDialog& operator=(const LoginDialog&) = delete;

    // The first question, for the caller.
    std::string start();
    // One byte from the caller; returns what goes back to the caller.
    std::string take(unsigned char byte);
    // After the wait that follows a failure: the question again.
    std::string resume();
    // After the host's message: the question being answered again, with the
    // name typed so far (a password stays as typed, unseen).
    std::string again() const;

    State state() const { return state_; }
    int failures() const { return failures_; }
    // The name of the last try (printable characters only).
    const std::string& name() const { return name_; }

  private:
    std::string end_line();
    std::string rub_out(std::string& text, bool echo);
    void wipe_password();
    Check check_;
    State state_ = State::name;
    std::string name_;       // the name typed so far
    std::string password_;   // the password typed so far; wiped after the check
    int failures_ = 0;       // tries that failed
    bool after_cr_ = false;  // the last byte was CR: an LF or NUL after it is no key
};

}  // namespace zek
