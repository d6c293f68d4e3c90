#pragma once

#include <ostream>

namespace qor::core {

// Developer diagnostics on standard output. Colour codes are written only
// when TERM names a colour terminal and the stream is a terminal, so output
// redirected to a file or pipe is plain text. A line reads
// `log.e() << text << log.endl();`.
class logger {
public:
    using manipulator = std::ostream& (*)(std::ostream&);

    logger() = default;
    ~logger();

    std::ostream& v() const;
    std::ostream& r() const;
    std::ostream& g() const;
    std::ostream& b() const;
    std::ostream& y() const;
    std::ostream& clear_color() const;
    std::ostream& w() const;
    std::ostream& e() const;
    manipulator endl() const;

    // Resets the foreground, ends the line and flushes.
    static std::ostream& end_line(std::ostream& os);
};

} // namespace qor::core
