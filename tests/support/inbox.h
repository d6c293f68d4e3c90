#pragma once

// Collects the messages a callback receives, for the test thread to wait on.

#include "qorzen/communication/message_callback.h"
#include "qorzen/message/message.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qorzen::sim {

class Inbox {
public:
    MessageCallback::Function sink() {
        return [this](std::shared_ptr<Message> m) {
            std::lock_guard guard(lock);
            messages.push_back(std::move(m));
            arrived.notify_all();
        };
    }
    // Generous by default: the tests run on loaded machines.
    bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return messages.size() >= n; });
    }
    std::vector<std::shared_ptr<Message>> taken() {
        std::lock_guard guard(lock);
        return messages;
    }
    size_t size() {
        std::lock_guard guard(lock);
        return messages.size();
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::shared_ptr<Message>> messages;
};

} // namespace qorzen::sim
