#pragma once

// Wiring between the stand-in daemon and a simulated device, shared by the
// simd program and the tests that reach simulated devices through the daemon.

#include "qorzen/models/model_table.h"
#include "sim/simd/stand_in_daemon.h"
#include "sim/simulated_device.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qorzen::sim {

// The daemon side of one simulated device: the host's bytes go to it, its
// replies go back over the stream the daemon connected.
ServedDevice Serve(const std::shared_ptr<SimulatedDevice>& device, std::string serial);

// Makes the device behave like one that is left connected: it keeps the
// settings blocks the host writes (0xA4, taken only when the version, length
// and checksum agree), confirms the save (0xA6), reloads the block it held
// at this call on a defaults request (0xA8), and answers the connection
// check (0xBC) with a status report.
void BehaveAsAttached(SimulatedDevice& device);

// Makes the device read the host's frames as one of `model` would: a model
// whose host leaves short-frame checksums out (0x00 in their place) would
// otherwise see every request as corrupt and drop it.
void FrameAs(SimulatedDevice& device, const ModelInfo& model);

// Serves `count` disks (serveDisks): each present, initialized and in the
// logical disk, 4 GiB of 512-byte sectors, and a format that ends after a few
// progress reports. Nothing for a model without disks.
void ServeDisks(SimulatedDevice& device, size_t count);

// A device as simd serves one of `model` with the serial number `serial`:
// framed as the model's host frames, kept connected (BehaveAsAttached), with
// a settings block of the model's size (from its YAML tree in this folder
// when there is one, else all zero) and its information answered, its clock
// a little behind the computer's, and its disks served (ServeDisks). Throws std::runtime_error,
// saying why, when the block cannot be made. `block`: served in place of the model's.
std::shared_ptr<SimulatedDevice> SimulateModel(const ModelInfo& model, uint32_t serial,
                                               std::optional<std::vector<uint8_t>> block = {});

// What a device must answer for the host to open it (serial number,
// versions, the status check); `answerOnly` these, and the device gives its
// identity and goes silent.
std::set<RequestKey> IdentityRequests();

} // namespace qorzen::sim
