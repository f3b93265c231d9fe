// Waiting for a device node to come back (a board's USB adapter after a
// reset) without waking: inotify on the directory that holds the device's
// name and, for a symbolic link (/dev/serial/by-id/...), on the directory of
// the device it pointed at. Where a directory cannot be watched the waiter
// looks now and then instead.
#pragma once

#include <string>

namespace zek {

class DeviceWatch {
  public:
    ~DeviceWatch();
    // Watches for `path` (and `target`, the device a link at `path` named;
    // empty for none) to appear. A directory that is gone itself is watched
    // through the nearest one above it that exists.
    void watch(const std::string& path, const std::string& target);
    void stop();
    // Reads what came, so that the descriptor sleeps again; true when
    // anything did (the watches are set afresh then: a directory may have
    // come or gone).
    bool take_events();
    // The descriptor a wait sleeps on; -1 while nothing is watched.
    int fd() const { return fd_; }
    // Every directory wanted is watched: no looking now and then is needed.
    bool complete() const { return complete_; }

  private:
    bool add(const std::string& path, unsigned mask);
    int fd_ = -1;            // the inotify instance
    std::string path_;       // what is watched for
    std::string target_;     // the link's device, or ""
    bool complete_ = false;  // both directories are watched
};

}  // namespace zek
