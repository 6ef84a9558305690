// Blocking library calls (connect, disconnect) run here, off the UI thread, one at a time and in
// the order they were started: each job first waits for the one before it, so the library never
// sees two connects or a connect overtaking the disconnect of the previous session.
#pragma once

#include <functional>
#include <memory>
#include <thread>

class SerialJobs {
  public:
    SerialJobs() = default;
    ~SerialJobs() { wait(); }
    SerialJobs(const SerialJobs &) = delete;
    SerialJobs &operator=(const SerialJobs &) = delete;

    // Starts job on a thread of its own once every earlier job has ended. Returns at once.
    void start(std::function<void()> job) {
        auto previous = std::make_shared<std::thread>(std::move(last_));
        last_ = std::thread([previous, job = std::move(job)] {
            if (previous->joinable()) previous->join();
            job();
        });
    }
    // Waits until every job started so far has ended (the synchronous forms call this first).
    void wait() {
        if (last_.joinable()) last_.join();
    }

  private:
    std::thread last_;
};
