/*
 * Wires a communication object to a simulated device and records the events. The constructor hands
 * one report function to the driver, packetizer, encoder and decoder, so their events meet in the
 * recorder's one list, which is read and written under its mutex.
 */
#include "sim/device_link.h"

#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"

#include <algorithm>

namespace qorzen::sim {

ReportFunction EventRecorder::reporter() {
    // The function holds a bare `this`, so the recorder must outlive every copy of it.
    return [this](APIEvent::Type type, APIEvent::Severity severity) {
        std::lock_guard guard(lock);
        entries.emplace_back(type, severity);
    };
}

std::vector<EventRecorder::Entry> EventRecorder::events() const {
    std::lock_guard guard(lock);
    return entries;
}

size_t EventRecorder::count(APIEvent::Type type, APIEvent::Severity severity) const {
    std::lock_guard guard(lock);
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), Entry{type, severity}));
}

void EventRecorder::clear() {
    std::lock_guard guard(lock);
    entries.clear();
}

DeviceLink::DeviceLink(bool open) {
    auto report = recorder->reporter();
    com = std::make_shared<Communication>(
        report, std::make_unique<LoopbackDriver>(report, device),
        [report] { return std::make_unique<Packetizer>(report); },
        std::make_unique<Encoder>(report), std::make_unique<Decoder>(report));
    // The first packetizer comes from the factory and is in place before the link may open.
    com->packetizer = com->packetizerFactory();
    if (open)
        com->open();
}

DeviceLink::~DeviceLink() {
    // The communication object goes first: its driver refers to the device.
    com.reset();
}

} // namespace qorzen::sim
