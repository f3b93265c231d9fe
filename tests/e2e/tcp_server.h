// A server on loopback for the program to dial: a port the kernel chooses,
// the tcp: line that names it, and the calls it accepts. The listening
// socket closes with it.
#pragma once

#include <unistd.h>

#include <string>

#include "tcp_peer.h"

namespace e2e {

class TcpServer {
  public:
    TcpServer() : fd_(tcp_serve(port_)) {}
    ~TcpServer() { stop(); }
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    int port() const { return port_; }
    // ZEK_COM1 for a call here, with a suffix such as ",raw" or ",telnet".
    std::string line(const std::string& suffix = "") const {
        return "tcp:127.0.0.1:" + std::to_string(port_) + suffix;
    }
    // The next call; -1 when none comes within `ms`.
    int accept(int ms = 20000) const { return tcp_accept(fd_, ms); }
    // Nobody answers on the port any more.
    void stop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Listens on the same port again; false when it cannot.
    bool restart() {
        stop();
        fd_ = tcp_serve(port_);
        return fd_ >= 0;
    }

  private:
    int port_ = 0;
    int fd_ = -1;
};

}  // namespace e2e
