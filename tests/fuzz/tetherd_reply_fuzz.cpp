// The daemon's reply to "find" comes from whoever answers on its port: any
// bytes must give only entries that are safe to use (a bounded serial, a
// driver factory), at most one a line; split() must give back the text it
// was handed.
#include "qorzen/drivers/tetherd.h"
#include "qorzen/event/event_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024)
        return 0;
    // First byte: whether the datagram was longer than the buffer.
    const bool truncated = data[0] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto& events = qorzen::EventManager::GetInstance();
    std::vector<qorzen::APIEvent> raised;

    std::vector<qorzen::FoundDevice> found;
    qorzen::Tetherd::ReadFindReply(text, truncated, found);
    const auto lines = qorzen::Tetherd::split(text, '\n');
    if (found.size() > lines.size())
        std::abort();
    for (const auto& entry : found) {
        if (std::memchr(entry.serial, '\0', sizeof(entry.serial)) == nullptr)
            std::abort();
        if (!entry.makeDriver || entry.handle != 0)
            std::abort();
    }

    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined.append(i ? "\n" : "").append(lines[i]);
    if (joined != text)
        std::abort();
    events.get(raised); // refused lines raise events; none may pile up
    return 0;
}
