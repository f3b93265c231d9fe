// A relay for the transfer tests over a bad line: it joins two descriptors
// and damages some of what passes, the same way for every protocol, with the
// noise each protocol would mistake for its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace e2e {

// How a relay damages the line: what its noise looks like to the protocol,
// how much of the hit rate the way back (b to a) gets, and after how many
// bytes it stalls once for longer than the protocol's timeouts (-1 never).
struct FaultPlan {
    std::string noise;
    double back_share = 1.0;
    long stall_after = -1;
};

// Copies bytes between two descriptors, damaging some of what passes: drops,
// flipped bits, repeats, delays, noise and lost pieces, in a sequence fixed
// by the seed.
class FaultRelay {
  public:
    FaultRelay(int a, int b, unsigned seed, double hit, FaultPlan plan)
        : a_(a), b_(b), rng_(seed), hit_(hit), plan_(std::move(plan)) {
        for (int fd : {a, b}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~FaultRelay() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // After this many bytes from a, the line goes dead (nothing passes).
    std::atomic<long> cut_after{-1};
    std::atomic<long> passed{0};

  private:
    std::string damage(std::string d) {
        std::uniform_int_distribution<std::size_t> at(0, d.size() - 1);
        std::size_t i = at(rng_);
        switch (rng_() % 6) {
            case 0:
                d.erase(i, 1);
                break;
            case 1:
                d[i] = static_cast<char>(d[i] ^ (1 << (rng_() % 8)));
                break;
            case 2:
                d.insert(i, 1, d[i]);
                break;
            case 3:
                d.insert(i, plan_.noise);  // noise that looks like the protocol's own
                break;
            case 4:
                usleep(20000);  // a delay
                break;
            default:
                d.resize(i);  // a piece lost
                break;
        }
        return d;
    }
    // Writes `d` to `to`, waiting while it is full, but not past stop():
    // a program that has ended reads no more.
    void forward(int to, const std::string& d) {
        std::size_t done = 0;
        while (done < d.size() && !done_) {
            pollfd p{to, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = write(to, d.data() + done, d.size() - done);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    }
    void run() {
        char buf[4096];
        bool stalled = false;
        while (!done_) {
            pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                int from = i == 0 ? a_ : b_, to = i == 0 ? b_ : a_;
                ssize_t n = read(from, buf, sizeof buf);
                if (n <= 0) continue;
                std::string d(buf, static_cast<std::size_t>(n));
                if (cut_after >= 0 && passed >= cut_after) continue;
                passed += n;
                std::bernoulli_distribution hit(i == 0 ? hit_ : hit_ * plan_.back_share);
                if (hit(rng_)) d = damage(d);
                if (!stalled && plan_.stall_after >= 0 && passed > plan_.stall_after) {
                    stalled = true;
                    usleep(1500000);  // longer than a header's timeout
                }
                if (!d.empty()) forward(to, d);
            }
        }
    }
    int a_, b_;
    std::mt19937 rng_;
    double hit_;
    FaultPlan plan_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace e2e
