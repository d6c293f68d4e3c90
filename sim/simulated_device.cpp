/*
 * Plays the device end of a link: it splits the host's bytes into frames, finds a handler for each
 * valid one and queues the replies for a delivery thread that passes them to the attached link.
 * Injected faults can drop, cut, alter or delay a reply between handler and queue. `lock` guards
 * the state, handlers, records and outbox, and is released before handlers and link callbacks run,
 * as these may call back into the device. `linkLock` guards the link and is held during a
 * delivery, and `divertLock` covers calls to a raw input that replaces the parser.
 */
#include "sim/simulated_device.h"

#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/base/packetizer.h"

#include <algorithm>

namespace qorzen::sim {

namespace {

// Low byte first, without a bounds check: callers make sure that at + 1 is inside.
uint16_t U16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Later due times (and, at the same time, later sequence numbers) sink.
bool LaterFirst(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

// The header of a protobuf request, and where its message part begins.
std::optional<std::pair<common::v1::ProtoHeader, size_t>>
ProtoRequest(const std::vector<uint8_t>& data) {
    // The first byte is the header's length and must fit in seven bits. With a length of 4 the
    // header is bytes 1 to 4 and the message part begins at 5.
    if (data.empty() || data[0] >= 0x80 || data.size() < 1u + data[0])
        return std::nullopt;
    common::v1::ProtoHeader header;
    if (!header.ParseFromArray(data.data() + 1, data[0]))
        return std::nullopt;
    return std::pair{header, 1u + data[0]};
}

// The message part of a request whose parts are shorter than 128 bytes.
std::optional<commands::network::v1::NetworkMutex> MutexRequest(const std::vector<uint8_t>& data,
                                                                size_t at) {
    commands::network::v1::NetworkMutex message;
    // A request that ends after its header is valid and stands for a message with nothing set.
    if (at == data.size())
        return message;
    if (data[at] >= 0x80 || data.size() < at + 1 + data[at] ||
        !message.ParseFromArray(data.data() + at + 1, data[at]))
        return std::nullopt;
    return message;
}

} // namespace

std::optional<Command> HostFrame::command() const {
    if (netId != Network::NetID::Main51 || payload.empty())
        return std::nullopt;
    return static_cast<Command>(payload[0]);
}

std::optional<ExtendedCommand> HostFrame::extendedCommand() const {
    // The command byte, a 16-bit extended command and two more bytes come before the data, hence
    // 5. Those two bytes are not compared with the data's real size.
    if (command() != Command::Extended || payload.size() < 5)
        return std::nullopt;
    return static_cast<ExtendedCommand>(U16(payload, 1));
}

std::vector<uint8_t> HostFrame::arguments() const {
    if (payload.empty())
        return {};
    return {payload.begin() + 1, payload.end()};
}

std::vector<uint8_t> HostFrame::extendedData() const {
    if (!extendedCommand())
        return {};
    return {payload.begin() + 5, payload.end()};
}

// The most specific key wins: the extended command, then the command, then the network. An
// extended frame of fewer than 5 bytes is thus keyed by the plain Extended command.
RequestKey RequestKey::Of(const HostFrame& frame) {
    if (auto ext = frame.extendedCommand())
        return *ext;
    if (auto cmd = frame.command())
        return *cmd;
    return frame.netId;
}

SimulatedDevice::SimulatedDevice() {
    installDefaultHandlers();
    // Started last, when the handlers are in place and the members the thread uses are built.
    delivery = std::thread(&SimulatedDevice::deliveryLoop, this);
}

SimulatedDevice::~SimulatedDevice() {
    {
        std::lock_guard guard(lock);
        // Set under the lock, so the delivery thread cannot miss it between its check and its
        // wait. What is still in the outbox is not delivered.
        stopping = true;
    }
    changed.notify_all();
    delivery.join();
}

// These handlers take their values from `state()` at the time of the request, so a `configure`
// call shows in the next reply. They can lock because `respond` calls them with `lock` released.
void SimulatedDevice::installDefaultHandlers() {
    handlers[Command::RequestSerialNumber] = [this](const HostFrame&) {
        const auto s = state();
        return std::vector{reply::SerialNumber(s.serial, s.mac)};
    };
    handlers[Command::GetMainVersion] = [this](const HostFrame&) {
        return std::vector{reply::MainVersion(state().mainVersion)};
    };
    handlers[Command::GetSecondaryVersions] = [this](const HostFrame&) {
        return std::vector{reply::SecondaryVersions(state().secondaryVersions)};
    };
    handlers[Command::ReadSettings] = [this](const HostFrame&) {
        const auto s = state();
        return std::vector{reply::Settings(s.settingsResponse, s.settingsBlock)};
    };
    handlers[Command::GetLogicalDiskInfo] = [this](const HostFrame&) {
        return std::vector{reply::LogicalDiskInfo(state().disk)};
    };
    handlers[ExtendedCommand::GetComponentVersions] = [this](const HostFrame&) {
        return std::vector{reply::ComponentVersions(state().components)};
    };
    handlers[ExtendedCommand::GenericBinaryInfo] = [this](const HostFrame& frame) {
        const auto data = frame.extendedData();
        if (data.size() < 14)
            return std::vector<DevicePacket>{};
        // A copy of the map, so the iterator stays good without the lock. A missing file is
        // reported with size 0, like an empty one.
        const auto files = state().binaryFiles;
        const auto file = files.find(U16(data, 12));
        return std::vector{
            reply::GenericBinaryStatus(file == files.end() ? 0 : file->second.size())};
    };
    handlers[Command::ExtendedData] = [this](const HostFrame& frame) {
        const auto args = frame.arguments();
        if (args.size() < 16)
            return std::vector<DevicePacket>{};
        // Four bytes, low one first: 78 56 34 12 give 0x12345678. The upper half is widened to
        // unsigned before the shift, as a uint16_t would become a signed int.
        auto word = [&args](size_t at) {
            return U16(args, at) | uint32_t{U16(args, at + 2)} << 16;
        };
        const uint32_t operation = word(0), index = word(4), offset = word(8), length = word(12);
        std::vector<uint8_t> chunk;
        // Held to the end because `file` refers into the live state; calling `state()` here would
        // lock twice.
        std::lock_guard guard(lock);
        // Only the low 16 bits of the index choose the file, though the reply repeats all of it.
        // Looking up an unknown index creates an empty file, which still reports size 0.
        auto& file = current.binaryFiles[static_cast<uint16_t>(index)];
        if (operation == 13) {
            // A read is cut at the end of the file: offset 8 and length 4 in a 10-byte file give
            // two bytes. From the end onwards the chunk is empty.
            if (offset < file.size())
                chunk.assign(file.begin() + offset,
                             file.begin() + std::min<size_t>(file.size(), offset + length));
        } else if (operation == 14 && args.size() >= 16u + length) {
            // A write past the end grows the file and fills any gap with zeros. A write within it
            // leaves the size alone.
            if (file.size() < offset + length)
                file.resize(offset + length);
            std::copy_n(args.begin() + 16, length, file.begin() + offset);
        } else {
            return std::vector<DevicePacket>{};
        }
        // For a write the chunk is empty, so the reply reports 0 bytes whatever was stored.
        return std::vector{reply::BinaryChunk(operation, index, offset,
                                              static_cast<uint32_t>(chunk.size()), chunk)};
    };
    // Every live-data request succeeds: [version][command][handle] lead its data.
    handlers[ExtendedCommand::LiveData] = [](const HostFrame& frame) {
        const auto data = frame.extendedData();
        if (data.size() < 12)
            return std::vector<DevicePacket>{};
        auto word = [&data](size_t at) {
            return U16(data, at) | uint32_t{U16(data, at + 2)} << 16;
        };
        return std::vector{reply::LiveDataStatus(word(8), word(4), 0)};
    };
    handlers[ExtendedCommand::Protobuf] = [this](const HostFrame& frame) {
        const auto data = frame.extendedData();
        const auto request = ProtoRequest(data);
        if (!request)
            return std::vector<DevicePacket>{};
        if (request->first.proto_id() == common::v1::PROTO_ID_GET_CLIENT_ID)
            return std::vector{reply::ClientId(state().clientId)};
        if (request->first.proto_id() != common::v1::PROTO_ID_NETWORK_MUTEX)
            return std::vector<DevicePacket>{};
        const auto mutex = MutexRequest(data, request->second);
        if (!mutex)
            return std::vector<DevicePacket>{};
        // A GET is answered with the networks the request itself named; the other mutex commands
        // get the response code set in the state.
        if (request->first.api_command() == common::v1::PROTO_API_CMD_GET) {
            std::vector<uint16_t> networks(mutex->network_ids().begin(),
                                           mutex->network_ids().end());
            return std::vector{reply::NetworkMutexReport(networks)};
        }
        return std::vector{
            reply::ExtendedResult(ExtendedCommand::Protobuf, state().networkMutexResponse)};
    };
}

// From here on `raw` receives the bytes in place of the parser; an empty one brings the parser
// back. The partial frame is dropped so that it is not joined to bytes from after the switch.
void SimulatedDevice::divert(RawInput raw) {
    // Waits for a diverted call in progress (unless this is it).
    std::lock_guard diverting(divertLock);
    std::lock_guard guard(lock);
    diverted = std::move(raw);
    pending.clear();
    padMayFollow = false;
}

void SimulatedDevice::receive(std::span<const uint8_t> bytes) {
    std::unique_lock diverting(divertLock);
    RawInput raw;
    {
        std::lock_guard guard(lock);
        if (linkDown)
            return;
        // Recorded before the choice of route, so `received` includes diverted bytes too. Bytes
        // that come while the link is down leave no trace.
        receivedBytes.insert(receivedBytes.end(), bytes.begin(), bytes.end());
        raw = diverted;
    }
    if (raw) {
        changed.notify_all();
        // Runs with `divertLock` held but not `lock`, so the callback can use the device's other
        // methods.
        raw(bytes);
        return;
    }
    // Released before parsing, so a `divert` from another thread need not wait for the handlers.
    diverting.unlock();
    parse(bytes);
}

void SimulatedDevice::parse(std::span<const uint8_t> bytes) {
    std::vector<HostFrame> complete;
    {
        std::lock_guard guard(lock);
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        parseFrames(complete);
    }
    // Waiters learn of the frames before these are answered, so after `waitForFrames` a reply may
    // not be in the outbox yet.
    changed.notify_all();
    for (const auto& frame : complete)
        respond(frame);
}

// Needs `lock` held by the caller. Complete frames go both to the records and to `out`; an
// incomplete one ends the loop and stays in `pending` for the next call.
void SimulatedDevice::parseFrames(std::vector<HostFrame>& out) {
    size_t pos = 0;
    while (pos < pending.size()) {
        const size_t held = pending.size() - pos;
        if (pending[pos] != 0xAA) {
            // The host pads odd frames to an even length with 0x41.
            if (pending[pos] == 0x41 && padMayFollow && !receivedFrames.empty())
                receivedFrames.back().padded = true;
            else
                ++errors;
            padMayFollow = false;
            // Skipping a single byte lets the scan find the next 0xAA, and each byte skipped this
            // way counts as an error.
            ++pos;
            continue;
        }
        if (held < 2)
            break;
        const uint8_t header = pending[pos + 1];
        const size_t n = header >> 4;
        const uint8_t id = header & 0x0F;
        HostFrame frame;
        size_t frameLength = 0;
        if (n > 0) {
            // Start byte, header, n payload bytes and a checksum: AA 23 has n = 2 and network 3
            // and makes 5 bytes, so a pad may follow.
            frameLength = 2 + n + 1;
            if (held < frameLength)
                break;
            frame.form = HostFrame::Form::Short;
            frame.netId = static_cast<Network::NetID>(id);
            frame.payload.assign(pending.begin() + pos + 2, pending.begin() + pos + 2 + n);
            // Sent checksums cover the header byte too.
            const uint8_t expected =
                omittedChecksums ? 0x00 : Packetizer::QORChecksum(&pending[pos + 1], n + 1);
            frame.checksumOk = pending[pos + 2 + n] == expected;
        } else if (id == 0x0B || id == 0x0C) {
            if (held < 4)
                break;
            // The length field counts one byte more than the frame holds.
            const size_t length = U16(pending, pos + 2);
            const size_t minimum = id == 0x0B ? 5 : 6;
            // The minimum covers the bytes before the payload, plus one payload byte for 0x0B; the
            // network form may have none. A length of 6 is thus the smallest for 0x0B, a 5-byte
            // frame with one byte of payload. Smaller values would put the payload's end before
            // its start.
            if (length < minimum + 1) {
                ++errors;
                padMayFollow = false;
                ++pos;
                continue;
            }
            frameLength = length - 1;
            if (held < frameLength)
                break;
            if (id == 0x0B) {
                frame.form = HostFrame::Form::LongCommand;
                frame.netId = Network::NetID::Main51;
                frame.payload.assign(pending.begin() + pos + 4,
                                     pending.begin() + pos + frameLength);
            } else {
                frame.form = HostFrame::Form::LongNetwork;
                frame.netId = static_cast<Network::NetID>(U16(pending, pos + 4));
                frame.payload.assign(pending.begin() + pos + 6,
                                     pending.begin() + pos + frameLength);
            }
        } else {
            ++errors;
            padMayFollow = false;
            ++pos;
            continue;
        }
        frame.wire.assign(pending.begin() + pos, pending.begin() + pos + frameLength);
        // A frame with a wrong checksum is still recorded and passed on, and consumed whole;
        // `respond` then leaves it unanswered.
        if (!frame.checksumOk)
            ++errors;
        receivedFrames.push_back(frame);
        out.push_back(std::move(frame));
        pos += frameLength;
        padMayFollow = frameLength % 2 == 1;
    }
    // Removes what was used up, so `pending` starts with the unfinished frame, if there is one.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
}

// No value lifts the limit, while an empty set silences the device altogether.
void SimulatedDevice::answerOnly(std::optional<std::set<RequestKey>> keys) {
    std::lock_guard guard(lock);
    answered = std::move(keys);
}

void SimulatedDevice::respond(const HostFrame& frame) {
    // A device drops a frame whose checksum is wrong.
    if (!frame.checksumOk)
        return;
    const RequestKey key = RequestKey::Of(frame);
    Handler handler;
    std::optional<Fault> fault;
    {
        std::lock_guard guard(lock);
        // Checked before the faults, so a request that is filtered out does not use one up.
        if (answered && answered->count(key) == 0)
            return;
        if (auto it = handlers.find(key); it != handlers.end())
            handler = it->second;
        if (auto it = faults.find(key); it != faults.end() && !it->second.empty()) {
            // Faults for a key are used in the order injected, the front one until its count runs
            // out: A twice, then B once, spoils two requests with A, the third with B, and leaves
            // the fourth alone. One set to `Always` keeps those behind it waiting. The fault is
            // copied first, as the pop destroys the slot.
            auto& slot = it->second.front();
            fault = slot.fault;
            if (slot.remaining != Always && --slot.remaining == 0)
                it->second.pop_front();
        }
    }
    if (fault && fault->kind == Fault::Kind::Disconnect) {
        disconnect();
        return;
    }
    // An unanswered request does not reach its handler, so it changes no state either.
    if (!handler || (fault && fault->kind == Fault::Kind::NoAnswer))
        return;
    for (auto packet : handler(frame)) {
        // Cut before framing, so the host gets a well-formed frame with too little in it;
        // `Truncated` below cuts the finished frame instead. Neither makes anything longer.
        if (fault && fault->kind == Fault::Kind::ShortPayload)
            packet.payload.resize(std::min(packet.payload.size(), fault->length));
        auto bytes = packet.frame();
        if (fault && fault->kind == Fault::Kind::Truncated)
            bytes.resize(std::min(bytes.size(), fault->length));
        if (fault && fault->kind == Fault::Kind::Corrupt && !bytes.empty())
            bytes.back() ^= 0xFF;
        if (fault && fault->kind == Fault::Kind::Rewritten)
            bytes = fault->rewrite(std::move(bytes));
        // The handler has already run, so a late reply holds the state as it was at the request.
        const bool late = fault && fault->kind == Fault::Kind::Late;
        schedule(std::move(bytes), late ? fault->delay : std::chrono::milliseconds{0});
    }
}

void SimulatedDevice::schedule(std::vector<uint8_t> bytes, std::chrono::milliseconds delay,
                               bool unframed) {
    {
        std::lock_guard guard(lock);
        if (linkDown)
            return;
        // The due time decides the order, so a packet without delay overtakes one that waits 50
        // ms. The sequence number keeps packets due at the same moment in the order they were
        // queued.
        outbox.push_back(
            {std::chrono::steady_clock::now() + delay, nextSequence++, std::move(bytes), unframed});
        std::push_heap(outbox.begin(), outbox.end(), LaterFirst<Outgoing, Outgoing>);
    }
    changed.notify_all();
}

void SimulatedDevice::deliveryLoop() {
    std::unique_lock guard(lock);
    while (!stopping) {
        if (outbox.empty()) {
            changed.wait(guard);
            continue;
        }
        if (std::chrono::steady_clock::now() < outbox.front().due) {
            // Copied because the lock is free during the wait, when a new packet can move or
            // replace the front. A wake-up then goes round the loop and looks at the new front.
            const auto due = outbox.front().due;
            changed.wait_until(guard, due);
            continue;
        }
        std::pop_heap(outbox.begin(), outbox.end(), LaterFirst<Outgoing, Outgoing>);
        std::vector<uint8_t> bytes = std::move(outbox.back().bytes);
        const bool unframed = outbox.back().unframed;
        outbox.pop_back();
        // Set before the lock is released; otherwise `waitIdle` would see an empty outbox while
        // the callback is still running.
        delivering = true;
        guard.unlock();
        {
            // Held during the callback, so `detach` waits for a delivery in progress and the old
            // link is not called after it returns. Without a link the bytes are dropped.
            std::lock_guard linkGuard(linkLock);
            if (unframed && link.toHostUnframed)
                link.toHostUnframed(bytes);
            else if (link.toHost)
                link.toHost(bytes);
        }
        guard.lock();
        delivering = false;
        changed.notify_all();
    }
}

void SimulatedDevice::attach(Link newLink) {
    std::lock_guard linkGuard(linkLock);
    link = std::move(newLink);
}

void SimulatedDevice::detach() {
    {
        std::lock_guard linkGuard(linkLock);
        link = {};
    }
    std::lock_guard guard(lock);
    // Notes how many frames had come by then: three frames, a detach, two more and another detach
    // give 3 and 5.
    detachments.push_back(receivedFrames.size());
}

std::vector<size_t> SimulatedDevice::framesAtDetach() const {
    std::lock_guard guard(lock);
    return detachments;
}

// `change` runs with the lock held and must not call back into the device.
void SimulatedDevice::configure(const std::function<void(DeviceState&)>& change) {
    std::lock_guard guard(lock);
    change(current);
}

DeviceState SimulatedDevice::state() const {
    std::lock_guard guard(lock);
    return current;
}

// Replaces an earlier handler for the key. `respond` works on a copy, so a call already running
// finishes with the old one.
void SimulatedDevice::on(RequestKey key, Handler handler) {
    std::lock_guard guard(lock);
    handlers[key] = std::move(handler);
}

void SimulatedDevice::answer(RequestKey key, std::vector<DevicePacket> packets) {
    on(key, [packets = std::move(packets)](const HostFrame&) { return packets; });
}

void SimulatedDevice::inject(RequestKey key, Fault fault, int times) {
    std::lock_guard guard(lock);
    // `times` counts requests, not packets: one use affects all packets of that answer.
    faults[key].push_back({fault, times});
}

void SimulatedDevice::clearFaults() {
    std::lock_guard guard(lock);
    faults.clear();
}

void SimulatedDevice::expectOmittedChecksums(bool omitted) {
    std::lock_guard guard(lock);
    omittedChecksums = omitted;
}

void SimulatedDevice::send(const DevicePacket& packet, std::chrono::milliseconds delay) {
    schedule(packet.frame(), delay);
}

void SimulatedDevice::sendBytes(std::vector<uint8_t> bytes, std::chrono::milliseconds delay) {
    schedule(std::move(bytes), delay);
}

void SimulatedDevice::sendUnframed(std::vector<uint8_t> bytes) {
    schedule(std::move(bytes), {}, true);
}

SimulatedDisk& SimulatedDevice::disk(uint8_t memoryType) {
    return disks[memoryType == 0 ? 0 : 1];
}

void SimulatedDevice::serveDisks() {
    on(Command::ReadMemory, [this](const HostFrame& frame) {
        const auto args = frame.arguments();
        if (args.size() < 9)
            return std::vector<DevicePacket>{};
        // Byte 0 is the memory type and bytes 1 to 4 the sector, low byte first.
        const uint32_t sector = U16(args, 1) | uint32_t{U16(args, 3)} << 16;
        const auto data = disk(args[0]).read(uint64_t{sector} * SimulatedDisk::SectorSize,
                                             SimulatedDisk::SectorSize);
        DevicePacket reply{
            args[0] == 0 ? Network::NetID::TEALIntMemoryRead : Network::NetID::ZenMemorySDRead, {}};
        // The reply leads with the sector, in two bytes for memory type 0 and four for the others:
        // 0x12345 becomes 45 23 or 45 23 01 00.
        const size_t addressBytes = args[0] == 0 ? 2 : 4;
        for (size_t i = 0; i < addressBytes; ++i)
            reply.payload.push_back(static_cast<uint8_t>(sector >> (8 * i)));
        reply.payload.insert(reply.payload.end(), data.begin(), data.end());
        return std::vector{reply};
    });
    on(Command::WriteMemory, [this](const HostFrame& frame) {
        const auto args = frame.arguments();
        // Seven bytes come before the data, and exactly one sector is written; anything after it
        // is ignored.
        if (args.size() < 7 + SimulatedDisk::SectorSize)
            return std::vector<DevicePacket>{};
        const uint32_t sector = U16(args, 1) | uint32_t{U16(args, 3)} << 16;
        disk(args[0]).write(uint64_t{sector} * SimulatedDisk::SectorSize,
                            {args.begin() + 7, args.begin() + 7 + SimulatedDisk::SectorSize});
        return std::vector{DevicePacket{Network::NetID::ZenMemoryWriteDone, {args[0]}}};
    });
    on(ExtendedCommand::ExtendedLogicalDiskRead, [this](const HostFrame& frame) {
        const auto data = frame.extendedData();
        std::vector<DevicePacket> packets;
        if (data.size() < 12)
            return packets;
        uint64_t first = 0;
        for (size_t i = 0; i < 8; ++i)
            first |= uint64_t{data[i]} << (8 * i);
        const uint32_t count = U16(data, 8) | uint32_t{U16(data, 10)} << 16;
        const auto bytes = disk(1).read(first * SimulatedDisk::SectorSize,
                                        uint64_t{count} * SimulatedDisk::SectorSize);
        // The sectors are sent as pieces of at most DiskDataChunk bytes, the last one holding the
        // rest. If nothing was read, no packet goes out.
        for (size_t at = 0; at < bytes.size(); at += DiskDataChunk) {
            const size_t n = std::min(DiskDataChunk, bytes.size() - at);
            packets.push_back({Network::NetID::DiskData,
                               {bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + n)},
                               DevicePacket::Form::DiskData});
        }
        return packets;
    });
    on(ExtendedCommand::GetDiskDetails, [this](const HostFrame&) {
        return std::vector{reply::Extended(ExtendedCommand::GetDiskDetails, state().diskDetails)};
    });
    // Keeps the layout the host sent, which GetDiskDetails then returns, and sends no answer. A
    // format start also sets the progress back to the first step; an update leaves it as it is.
    const auto keepLayout = [this](const HostFrame& frame, bool format) {
        std::lock_guard guard(lock);
        current.diskDetails = frame.extendedData();
        if (format)
            formatStep = 0;
        return std::vector<DevicePacket>{};
    };
    on(ExtendedCommand::DiskFormatUpdate,
       [keepLayout](const HostFrame& frame) { return keepLayout(frame, false); });
    on(ExtendedCommand::DiskFormatStart,
       [keepLayout](const HostFrame& frame) { return keepLayout(frame, true); });
    on(ExtendedCommand::DiskFormatCancel, [this](const HostFrame&) {
        std::lock_guard guard(lock);
        formatStep.reset();
        return std::vector<DevicePacket>{};
    });
    on(ExtendedCommand::DiskFormatProgress, [this](const HostFrame&) {
        std::lock_guard guard(lock);
        const auto& steps = current.formatProgress;
        if (!formatStep || steps.empty())
            return std::vector<DevicePacket>{};
        // Each progress request moves one step on and the last step repeats: with three steps,
        // four requests get steps 0, 1, 2 and 2. Before a start, or after a cancel, there is no
        // answer.
        const auto [status, remaining] = steps[std::min(*formatStep, steps.size() - 1)];
        ++*formatStep;
        std::vector<uint8_t> body{static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8)};
        for (size_t i = 0; i < 8; ++i)
            body.push_back(static_cast<uint8_t>(remaining >> (8 * i)));
        return std::vector{reply::Extended(ExtendedCommand::DiskFormatProgress, body)};
    });
    on(ExtendedCommand::SetRootDirectoryEntryFlags, [this](const HostFrame&) {
        return std::vector{reply::ExtendedResult(ExtendedCommand::SetRootDirectoryEntryFlags,
                                                 state().rootEntryResponse)};
    });
}

void SimulatedDevice::disconnect() {
    {
        std::lock_guard guard(lock);
        // Set together with emptying the outbox, so `schedule` can queue nothing more until
        // `reconnect`. A packet the delivery thread has already taken out may still arrive.
        linkDown = true;
        outbox.clear();
    }
    changed.notify_all();
    // Taken after `lock` is released, as in the delivery loop, so the two are not held together
    // here.
    std::lock_guard linkGuard(linkLock);
    if (link.disconnect)
        link.disconnect();
}

void SimulatedDevice::reconnect() {
    std::lock_guard guard(lock);
    linkDown = false;
    // A frame cut off by the disconnect must not be joined to the first bytes of the new
    // connection.
    pending.clear();
    padMayFollow = false;
}

std::vector<uint8_t> SimulatedDevice::received() const {
    std::lock_guard guard(lock);
    return receivedBytes;
}

std::vector<HostFrame> SimulatedDevice::frames() const {
    std::lock_guard guard(lock);
    return receivedFrames;
}

size_t SimulatedDevice::protocolErrors() const {
    std::lock_guard guard(lock);
    return errors;
}

// The count is of all frames since the last `clearRecords`, not since this call.
bool SimulatedDevice::waitForFrames(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] { return receivedFrames.size() >= count; });
}

bool SimulatedDevice::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock);
    // Packets not yet due count as work: with a reply 500 ms late, a timeout of 100 ms gives
    // false.
    return changed.wait_for(guard, timeout, [&] { return outbox.empty() && !delivering; });
}

void SimulatedDevice::clearRecords() {
    std::lock_guard guard(lock);
    receivedBytes.clear();
    receivedFrames.clear();
    // These are positions in the frame list, so they are cleared with it. A partly received frame
    // stays and is recorded once complete.
    detachments.clear();
    errors = 0;
}

} // namespace qorzen::sim
