/*
 * Writes coloured diagnostics to standard output. Each stream method resets the foreground, sets
 * its own colour and returns the stream for the caller's text; the colour stays on until the line
 * is ended or another method is called.
 */
#include "core/logger.h"

#include <iostream>
#include <rang.hpp>

namespace qor::core {

logger::~logger() {
    std::cout << rang::bg::reset;
}

std::ostream& logger::v() const {
    return std::cout << rang::fg::reset;
}

std::ostream& logger::r() const {
    return std::cout << rang::fg::reset << rang::fg::red;
}

std::ostream& logger::g() const {
    return std::cout << rang::fg::reset << rang::fg::green;
}

std::ostream& logger::b() const {
    return std::cout << rang::fg::reset << rang::fg::blue;
}

std::ostream& logger::y() const {
    return std::cout << rang::fg::reset << rang::fg::yellow;
}

std::ostream& logger::clear_color() const {
    return std::cout << rang::fg::reset << rang::fg::reset;
}

std::ostream& logger::w() const {
    // Yellow is set again after the prefix so that the caller's text is coloured too.
    return std::cout << rang::fg::reset << rang::fg::yellow << "Warning: " << rang::fg::reset
                     << rang::fg::yellow;
}

std::ostream& logger::e() const {
    return std::cout << rang::fg::reset << rang::fg::red << "Error: " << rang::fg::reset
                     << rang::fg::red;
}

// Returns a function pointer, which the stream calls when it is inserted, so the reset comes after
// the text.
logger::manipulator logger::endl() const {
    return &logger::end_line;
}

std::ostream& logger::end_line(std::ostream& os) {
    return os << rang::fg::reset << '\n' << std::flush;
}

} // namespace qor::core
