// syslog(3) with facility LOG_AUTH, or lines appended to the file that
// ZEK_AUTH_LOG names (a host without a log daemon, an unattended test).
#include "platform/auth_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace zek {
namespace {

struct AuthLogState {
    AuthLogSink sink;     // the tests' hook; empty: the system's log
    bool opened = false;  // openlog has been called
};
AuthLogState alog;

void append_to_file(const char* path, bool failed, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // The same words as the system's log after the program's name and pid,
    // so that one filter reads both; `failed` is the priority there and
    // shows in the words themselves.
    (void)failed;
    std::string line =
        std::string(stamp) + " zek[" + std::to_string(getpid()) + "]: " + text + "\n";
    // One write with O_APPEND: lines of many programs at once never mix.
    ssize_t put = ::write(fd, line.data(), line.size());
    (void)put;
    ::close(fd);
}

}  // namespace

void auth_log(bool failed, const std::string& text) {
    if (alog.sink) {
        alog.sink(failed, text);
        return;
    }
    const char* file = std::getenv("ZEK_AUTH_LOG");
    if (file && file[0] == '/') {
        append_to_file(file, failed, text);
        return;
    }
    if (!alog.opened) {
        openlog("zek", LOG_PID, LOG_AUTH);
        alog.opened = true;
    }
    syslog(LOG_AUTH | (failed ? LOG_WARNING : LOG_INFO), "%s", text.c_str());
}

void set_auth_log_sink(AuthLogSink sink) {
    alog.sink = std::move(sink);
}

}  // namespace zek
