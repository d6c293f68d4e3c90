#pragma once

#include "qorzen/communication/message_filter.h"
#include "qorzen/message/message.h"

#include <functional>
#include <memory>
#include <utility>

namespace qorzen {

// A function run on the read thread for every message its filter passes.
class MessageCallback {
public:
    using Function = std::function<void(std::shared_ptr<Message>)>;

    // A callback without a filter gets the default one.
    explicit MessageCallback(Function fn, std::shared_ptr<MessageFilter> f = nullptr)
        : callback(std::move(fn)), filter(f ? std::move(f) : std::make_shared<MessageFilter>()) {}
    virtual ~MessageCallback() = default;

    virtual bool callIfMatch(const std::shared_ptr<Message>& message) const {
        if (!filter->match(message))
            return false;
        callback(message);
        return true;
    }

    const Function& getCallback() const { return callback; }
    const std::shared_ptr<MessageFilter>& getFilter() const { return filter; }

protected:
    Function callback;
    std::shared_ptr<MessageFilter> filter;
};

} // namespace qorzen
