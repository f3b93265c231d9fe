/*
 * Runs outside programs as child processes and collects how they ended. start_program forks, and
 * the child puts its descriptors in place before the exec; program_status polls without blocking,
 * and wait_program repeats that poll up to a deadline, then calls kill_program. PeerProgram joins
 * these to a socket pair and forgets its pid once waited for. A pid is spent after a status or a
 * kill has collected it, because the kernel may give the number to another process.
 */
#include "peer_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

namespace {

// Whether `name` is an executable file in one of the PATH's folders.
bool on_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH means the current folder, so "/bin::/opt" tries ./name second.
        if (folder.empty()) folder = ".";
        if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// In the child: the descriptors in place, then the program.
[[noreturn]] void exec_program(const std::vector<std::string>& argv, const std::string& cwd, int io,
                               const std::string& errors) {
    // dup2 leaves close-on-exec off on the copies, so 0 and 1 survive the exec although the
    // constructor's pair is made with SOCK_CLOEXEC.
    dup2(io, 0);
    dup2(io, 1);
    int err = errors.empty() ? open("/dev/null", O_WRONLY)
                             : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    // _exit rather than exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffers a second time.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

}  // namespace

bool installed(std::initializer_list<const char*> programs) {
    for (const char* p : programs)
        if (!on_path(p)) return false;
    return true;
}

pid_t start_program(const std::vector<std::string>& argv, const std::string& cwd, int io,
                    const std::string& errors) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_program(argv, cwd, io, errors);
    return pid;
}

int program_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return -1;
    // A program ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int wait_program(pid_t pid, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = program_status(pid);
        if (status >= 0) return status;
        // Checked after the poll, so even a bound of 0 seconds gets one look at the program.
        if (std::chrono::steady_clock::now() > end) {
            kill_program(pid);
            return -1;
        }
        usleep(20000);
    }
}

void kill_program(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

PeerProgram::PeerProgram(const std::vector<std::string>& argv, const std::string& cwd) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw std::runtime_error("socketpair failed");
    err_path_ = cwd + "/.peer-errors";
    pid_ = start_program(argv, cwd, sv[1], err_path_);
    // While the parent held this copy, the test would see no end of stream on sock_ after the
    // program exits.
    close(sv[1]);
    sock_ = sv[0];
}

PeerProgram::~PeerProgram() {
    if (pid_ > 0) kill_program(pid_);
    close(sock_);
}

int PeerProgram::wait(double seconds) {
    if (pid_ < 0) return -1;
    int status = wait_program(pid_, seconds);
    // The process has been collected on either outcome, so the destructor must not signal this
    // number; a second wait gives -1.
    pid_ = -1;
    return status;
}

std::string PeerProgram::errors() const {
    std::ifstream in(err_path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace support
