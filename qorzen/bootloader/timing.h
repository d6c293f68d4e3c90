#pragma once

#include <chrono>
#include <functional>

namespace qorzen::Bootloader {

// Every wait of the flashing code (reply timeouts, reboot and reconnect
// waits, progress polls, wait phases) goes through here, so tests can shrink
// them without changing the shipped lengths.
class Timing {
public:
    // A wait becomes `shipped × scale`, but not shorter than `floor` (nor
    // longer than it was). Scale 1 keeps the shipped lengths.
    static void Set(double scale, std::chrono::milliseconds floor = std::chrono::milliseconds(0));
    static void Reset() {
        Set(1.0);
        AllowReplies(std::chrono::milliseconds(0));
    }

    static std::chrono::milliseconds Of(std::chrono::milliseconds shipped);
    // A wait for the device to answer: Of(shipped), but at least the
    // allowance a test gave. On a loaded machine a simulated device may answer
    // later than any device needs; a reply that comes in time ends the wait
    // all the same, so only a late one costs the extra.
    static std::chrono::milliseconds Reply(std::chrono::milliseconds shipped);
    static void AllowReplies(std::chrono::milliseconds allowance);
    // Tests see each shipped length asked for, before scaling, so they can
    // pin a wait's value without waiting it out; an empty function stops.
    static void Observe(std::function<void(std::chrono::milliseconds shipped)> observer);
    // Sleeps the scaled length; a signal does not cut the sleep short.
    static void Sleep(std::chrono::milliseconds shipped);
};

} // namespace qorzen::Bootloader
