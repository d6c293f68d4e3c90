#pragma once

namespace qor::core {

// Builds the device library's process-wide objects. Devices closing while a
// caller's static objects are destroyed still use them, so a caller that
// calls this before building its own statics has them outlive its statics.
void prepare_device_library();

} // namespace qor::core
