#pragma once

namespace qorzen {

// For its life, each synchronous request the constructing thread makes goes
// out again whenever its wait passes without a reply, up to `attempts` sends
// in all, while its reply filter stays registered: a reply to any of the
// sends ends the wait, also one that comes after its own send's wait. Every
// second send waits twice as long as the one before (the request's timeout,
// the timeout again, twice the timeout, ...): a device that answers does so
// at once, and a loaded machine that delivers its answer late is given time
// that grows, where requests of one fixed wait each would all be missed.
// Scopes nest; the innermost counts.
class RequestAttempts {
public:
    explicit RequestAttempts(int attempts);
    ~RequestAttempts();
    RequestAttempts(const RequestAttempts&) = delete;
    RequestAttempts& operator=(const RequestAttempts&) = delete;

    // How many sends a request of this thread may make now (1 outside a scope).
    static int Current();

private:
    int before;
};

} // namespace qorzen
