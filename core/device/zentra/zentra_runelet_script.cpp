/*
 * Passes each script command straight to the library and returns its result unchanged, after
 * translating the memory the caller chose. Nothing is caught here, so an exception from the
 * library reaches the caller.
 */
#include "core/device/zentra/zentra_runelet_script.h"

namespace qor::core {

namespace {

// The core's flash (1) is the library's memory 0; anything else the SD card.
qorzen::Disk::MemoryType to_qorzen(runelet_script::memory_type memory) {
    return memory == runelet_script::memory_type::flash ? qorzen::Disk::MemoryType::Flash
                                                        : qorzen::Disk::MemoryType::SD;
}

} // namespace

zentra_runelet_script::zentra_runelet_script(std::shared_ptr<qorzen::Device> const& device)
    : device(device) {}

bool zentra_runelet_script::start(memory_type memory) {
    return device->startScript(to_qorzen(memory));
}

// Takes no memory, unlike the other commands: it does not say where the script was started from.
bool zentra_runelet_script::stop() {
    return device->stopScript();
}

bool zentra_runelet_script::clear(memory_type memory) {
    return device->clearScript(to_qorzen(memory));
}

bool zentra_runelet_script::upload(std::istream& script, memory_type memory) {
    return device->uploadRunelet(script, to_qorzen(memory));
}

} // namespace qor::core
