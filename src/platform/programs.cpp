// Child programs: started with fork and exec, words passed as they are, the
// terminal handed over in its normal mode and taken back in raw mode.
#include "platform/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace zek {
namespace {

bool ends_with_bat(const std::string& host) {
    return host.size() >= 4 && strcasecmp(host.c_str() + host.size() - 4, ".bat") == 0;
}

// Everything past the standard streams is ours (the line, the signal pipe),
// except the pipe that reports a failed exec, which closes itself on exec.
void close_our_descriptors(int keep) {
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; ++fd) {
        if (fd != keep) ::close(fd);
    }
}

[[noreturn]] void child_exec(const std::string& cwd, const std::vector<std::string>& words,
                             int report_fd) {
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
        // Still run: the program may not need its directory.
    }
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    close_our_descriptors(report_fd);
    execv(argv[0], argv.data());
    int err = errno;
    [[maybe_unused]] ssize_t n = ::write(report_fd, &err, sizeof err);
    _exit(127);
}

// Starts `words` (words[0] the host program), waits for it, and tells how it ended.
int run_words(const std::vector<std::string>& words) {
    std::string cwd;
    char dir[4096];
    int drive = drive_current();
    if (drive_directory(drive, dir, sizeof dir)) {
        std::string dos = std::string(1, static_cast<char>('A' + drive)) + ":\\" + dir;
        if (!host_path(dos.c_str(), cwd)) cwd.clear();
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return RUN_NOT_STARTED;
    flush_output();
    terminal_restore();
    pid_t pid = fork();
    if (pid == 0) child_exec(cwd, words, report[1]);
    ::close(report[1]);
    int result = RUN_NOT_STARTED;
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        do {
            n = ::read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (n <= 0) {
            result = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? RUN_SUCCEEDED : RUN_FAILED;
        }
    }
    ::close(report[0]);
    terminal_resume_raw();
    return result;
}

// The host's PATH as DOS directories, in order; directories on no drive are left out.
std::vector<std::string> dos_path_elements(const char* host_path_list) {
    std::vector<std::string> elements;
    std::string host = host_path_list;
    std::size_t i = 0;
    while (i <= host.size()) {
        std::size_t j = host.find(':', i);
        if (j == std::string::npos) j = host.size();
        std::string dir = host.substr(i, j - i);
        std::string dos;
        if (!dir.empty() && dir[0] == '/' && dos_path_of(dir.c_str(), dos)) elements.push_back(dos);
        i = j + 1;
    }
    return elements;
}

}  // namespace

bool env_value_whole(const char* name, std::string& value) {
    const char* host = std::getenv(name);
    if (!host) return false;
    if (std::strcmp(name, "PATH") != 0) {
        value = host;
        return true;
    }
    value.clear();
    for (const std::string& dos : dos_path_elements(host)) {
        if (!value.empty()) value += ';';
        value += dos;
    }
    return true;
}

char* env_value(const char* name, char* buffer, std::size_t size) {
    if (size == 0) return nullptr;
    const char* value = std::getenv(name);
    if (!value) return nullptr;
    std::string text;
    if (std::strcmp(name, "PATH") == 0) {
        // Cut before the first element that does not fit: a cut element would
        // name another directory, and a skipped one would change the order.
        for (const std::string& dos : dos_path_elements(value)) {
            if (text.size() + 1 + dos.size() >= std::min(size, ENV_VALUE_MAX + 1)) break;
            if (!text.empty()) text += ';';
            text += dos;
        }
    } else {
        text = value;
    }
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

int run_program(const char* program, const char* const* args, int count) {
    std::string host;
    if (!host_path(program, host)) return RUN_NOT_STARTED;
    std::vector<std::string> words;
    if (ends_with_bat(host)) words.push_back("/bin/sh");
    words.push_back(host);
    for (int i = 0; i < count; ++i) words.push_back(args[i]);
    return run_words(words);
}

int run_shell() {
    const char* shell = std::getenv("SHELL");
    std::string path = shell && shell[0] == '/' ? shell : "/bin/sh";
    return run_words({path});
}

}  // namespace zek
