#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qorzen {

// Calls a function once per period on its own thread, the first time one
// full period after construction, until the function returns false or the
// object is destroyed (which stops and joins the thread).
class Periodic {
public:
    Periodic(std::function<bool()> fn, std::chrono::milliseconds period);
    ~Periodic();

    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

private:
    void loop(std::function<bool()>&& fn, const std::chrono::milliseconds& period);

    bool stop = false;
    std::condition_variable cv;
    std::mutex mutex;
    std::thread thread;
};

} // namespace qorzen
