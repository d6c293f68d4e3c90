/*
 * Flashes a chip through the VEL bootloader, in a framed or an unframed form chosen by the answer
 * to a probe. makeRequest builds each message in the shared transmit buffer, the caller fills in
 * its payload, and sendRequest leaves the reply in the shared receive buffer. Requests therefore
 * run strictly one after another, and a reply must be used before the next is sent. open settles
 * the framing, reads the chip id and authenticates; flash depends on the first two to choose chunk
 * size, acknowledgements and the closing steps.
 */
#include "qorzen/bootloader/vel_communication.h"

#include "qorzen/bootloader/fw_zip.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/timing.h"

#include <algorithm>
#include <thread>

namespace qorzen::Bootloader {

namespace {

using namespace std::chrono_literals;
using Type = VELCommunication::Request::Type;

constexpr uint8_t FrameSync[4] = {0xAA, 0xAA, 0x55, 0x55};
// Four sync bytes, a 16-bit count and the request type.
constexpr size_t FramedHead = 7;
constexpr uint8_t ProbeFirst[4] = {0xAA, 0x1B, 0xA0, 0xAF};
constexpr uint8_t ProbeSecond[2] = {0x1B, 0xA0};
constexpr uint8_t FramedAnswer[6] = {0xA0, 0x01, 0xAA, 0xAA, 0x55, 0x55};
constexpr uint8_t LinkPatterns[2][9] = {
    {1, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0xAA, 0x55, 0x55},
    {2, 0x12, 0x21, 0x34, 0x43, 0x56, 0x65, 0x78, 0x87},
};

constexpr std::chrono::milliseconds ProbeTimeout = 1000ms;
constexpr std::chrono::milliseconds ProgrammingLimit = 180000ms;

std::string TypeText(Type type) {
    return std::to_string(static_cast<unsigned>(type));
}

} // namespace

VELCommunication::VELCommunication(Device& device, const ChipInfo& info)
    : Communication(device), chip{0, info} {}

VELCommunication::~VELCommunication() {
    // close may have resumed the reads already, so they are resumed here only while still paused.
    if (device.getCommunication() && link().readsArePaused())
        link().resumeReads();
}

bool VELCommunication::initialize() {
    rxBuffer.assign(BufferSize, 0);
    txBuffer.clear();
    txBuffer.reserve(BufferSize);
    auto& driver = *link().driver;
    // Bytes left from earlier traffic would otherwise be taken for the probe's answer.
    driver.rxRing.clear();
    std::vector<uint8_t> first(std::begin(ProbeFirst), std::end(ProbeFirst));
    std::vector<uint8_t> second(std::begin(ProbeSecond), std::end(ProbeSecond));
    if (!link().sendPacket(first) || !link().sendPacket(second)) {
        LogError("Failed to write the VEL bootloader probe");
        return false;
    }
    if (!driver.waitForRx(sizeof FramedAnswer, Timing::Of(ProbeTimeout))) {
        LogError("The VEL bootloader did not answer its probe");
        return false;
    }
    const size_t count = std::min(driver.rxRing.size(), rxBuffer.size());
    driver.rxRing.read(rxBuffer.data(), 0, count);
    driver.rxRing.clear();
    // Only exactly these six bytes select the framed form. Another answer is no failure: it means
    // that the later requests go out unframed.
    framed = count == sizeof FramedAnswer &&
             std::equal(std::begin(FramedAnswer), std::end(FramedAnswer), rxBuffer.begin());
    return true;
}

VELCommunication::Request VELCommunication::makeRequest(Type type, size_t payloadLength,
                                                        size_t replyLength) {
    // Without framing, the type byte is the whole head.
    const size_t head = framed ? FramedHead : 1;
    txBuffer.assign(head + payloadLength, 0);
    if (framed) {
        std::copy(std::begin(FrameSync), std::end(FrameSync), txBuffer.begin());
        // The count covers the type byte as well: a 9-byte payload gives 10, in a message of 16
        // bytes.
        const size_t count = payloadLength + 1;
        txBuffer[4] = static_cast<uint8_t>(count);
        txBuffer[5] = static_cast<uint8_t>(count >> 8);
    }
    // The type is the last head byte in both forms, at index 6 or 0.
    txBuffer[head - 1] = static_cast<uint8_t>(type);
    // The payload points into txBuffer, so it is good only until the next makeRequest; without a
    // payload it is null.
    return {type, payloadLength == 0 ? nullptr : txBuffer.data() + head, payloadLength,
            replyLength};
}

bool VELCommunication::sendRequestNoResponse(const Request&) {
    // Sends whatever txBuffer holds and ignores the argument, so the request must be the one made
    // last.
    return link().sendPacket(txBuffer);
}

const VELCommunication::Response& VELCommunication::sendRequest(const Request& request,
                                                                std::chrono::milliseconds timeout) {
    // Reset first, so that each early return hands back a response that is not valid and has no
    // data from the previous exchange.
    response = {};
    received = 0;
    auto& driver = *link().driver;
    driver.rxRing.clear();
    if (!sendRequestNoResponse(request)) {
        LogError("Failed to write VEL bootloader request " + TypeText(request.type));
        return response;
    }
    // Two bytes precede the reply data, the second being the status, so the 24-byte version reply
    // is waited for as 26 bytes.
    const size_t expected = 2 + request.replyLength;
    // Growing may move the buffer, so it is done before response.data is pointed into it.
    if (rxBuffer.size() < expected)
        rxBuffer.resize(expected, 0);
    if (!driver.waitForRx(expected, Timing::Of(timeout))) {
        LogError("No reply to VEL bootloader request " + TypeText(request.type));
        return response;
    }
    driver.rxRing.read(rxBuffer.data(), 0, expected);
    driver.rxRing.clear();
    received = expected;
    response.status = rxBuffer[1];
    response.valid = true;
    if (request.replyLength != 0) {
        response.data = rxBuffer.data() + 2;
        response.length = request.replyLength;
    }
    return response;
}

bool VELCommunication::open() {
    link().pauseReads();
    const auto twice = [](const auto& step) {
        return step() || step();
    };
    // The order is needed: the probe sets framed, which all later requests depend on. The link
    // checks and the version query get a second try each, the probe and the authentication do not.
    // The first step to fail skips the rest, and close then resumes the reads.
    const bool ok = initialize() && twice([this] { return sanityCheck(); }) &&
                    twice([this] { return getBootloaderVersion(); }) &&
                    twice([this] { return sanityCheck(); }) && authenticate();
    if (!ok) {
        close();
        return false;
    }
    opened = true;
    return true;
}

bool VELCommunication::close() {
    link().resumeReads();
    opened = false;
    return true;
}

bool VELCommunication::enterApplication() {
    const Request request = makeRequest(Type::EnterApplication, 0, 0);
    return sendRequestNoResponse(request);
}

bool VELCommunication::sanityCheck() {
    // The unframed form has no link check; passing here lets open run the same steps for both.
    if (!framed)
        return true;
    for (const auto& pattern : LinkPatterns) {
        const Request request = makeRequest(Type::LinkCheck, sizeof pattern, 8);
        std::copy(std::begin(pattern), std::end(pattern), request.payload);
        if (!sendRequest(request, 1000ms).ok())
            return false;
    }
    return true;
}

bool VELCommunication::getBootloaderVersion() {
    const Request request = makeRequest(Type::BootloaderVersion, 0, 24);
    if (!sendRequest(request, 1000ms).ok())
        return false;
    // The last of the 24 bytes replaces the chip id given at construction. supportsFlashBuffer
    // tests this id, so the reply changes how flash proceeds.
    chip.info.id = static_cast<ChipID>(response.data[23]);
    return true;
}

// Decides two things: whether each chunk is acknowledged, and whether flash ends with the transfer
// or must still start and follow the programming.
bool VELCommunication::supportsFlashBuffer() const {
    switch (static_cast<uint8_t>(chip.info.id)) {
    case 0x58:
    case 0x6C:
    case 0x6E:
        return true;
    default:
        return false;
    }
}

bool VELCommunication::validateChipVersion(const DeviceAppVersion& version) {
    if (!framed)
        return true;
    const Request request = makeRequest(Type::ChipVersionCheck, 2, 2);
    request.payload[0] = version.major;
    request.payload[1] = version.minor;
    return sendRequest(request, 1000ms).ok();
}

bool VELCommunication::authenticate() {
    bool found = false;
    const Key128 key = getModelKey(device, &found);
    if (!found) {
        LogError("Failed to get model key (not implemented)");
        return false;
    }
    const uint32_t serial = Device::SerialStringToNum(device.getSerial());
    uint32_t nonce[2] = {}, answer[2] = {};
    generateSeed(serial, nonce, answer, key);
    // The pair in answer is sent, low byte first, and the chip has to return the pair in nonce.
    const Request request = makeRequest(Type::Authenticate, 8, 8);
    writeLE32(request.payload, answer[0]);
    writeLE32(request.payload + 4, answer[1]);
    const Response& reply = sendRequest(request, 2000ms);
    // ok() is tested first, because a request that got no reply leaves data null.
    return reply.ok() && readLE32(reply.data) == nonce[0] && readLE32(reply.data + 4) == nonce[1];
}

bool VELCommunication::loadZips(const FWRepo& repo, std::vector<uint8_t>& image) {
    if (chip.info.imageParts.empty()) {
        const std::string name = chip.info.imageName;
        std::vector<uint8_t> archive;
        if (name.empty() || !repo.getFW(name, archive))
            return false;
        return FWZip(std::move(archive)).readAll(image);
    }
    // Each part is inflated on its own and appended, so the image holds only
    // what the parts really gave, not the sizes they declare.
    std::vector<uint8_t> whole;
    // The parts are joined in list order in a local buffer, so a failure halfway leaves the
    // caller's image untouched.
    for (const char* part : chip.info.imageParts) {
        std::vector<uint8_t> archive;
        if (!repo.getFW(part, archive))
            return false;
        // Comparing with the room that is left avoids a sum of sizes that could overflow: if 60 of
        // a limit of 100 are used, a part of 50 is refused because only 40 remain.
        FWZip zip(std::move(archive));
        // The parts together are held to the limit of one entry.
        if (!zip.size() || *zip.size() > FWZip::MaxSize - whole.size()) {
            if (zip.size())
                LogError("Firmware zip parts are too large together");
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!zip.readAll(bytes))
            return false;
        whole.insert(whole.end(), bytes.begin(), bytes.end());
    }
    image = std::move(whole);
    return true;
}

bool VELCommunication::flash(const FWRepo& repo, const StatusCallback& callback) {
    // The version and the unpacked image are both obtained before the chip is sent anything, so a
    // bad repository entry leaves it alone.
    const auto version = repo.getChipVersion(chip.info.imageName);
    if (!version)
        return false;
    std::vector<uint8_t> image;
    if (!loadZips(repo, image))
        return false;
    // Stored before the transfer, because report calls it from there on.
    status = callback;
    if (framed && !validateChipVersion(*version))
        return false;
    if (!sendSoftware(image))
        return false;
    // For a chip with a flash buffer the verified transfer is the last step; the others are told
    // to program and polled until done.
    return supportsFlashBuffer() || getProgrammingStatus(image.size());
}

// Sends the image in chunks, then checks the result: the received count must equal the image size,
// and in the framed form the chip must also accept the image's last four bytes.
bool VELCommunication::sendSoftware(std::vector<uint8_t>& image) {
    // Request 11 carries the image's last four bytes.
    if (framed && image.size() < 4) {
        LogError("A framed VEL image needs at least four bytes");
        return false;
    }
    if (!sendRequest(makeRequest(Type::BeginTransfer, 0, 0), 10000ms).ok())
        return false;
    const size_t chunk = framed ? FramedChunk : UnframedChunk;
    const bool buffered = supportsFlashBuffer();
    const bool ethernet = link().driver->isEthernet();
    const std::string text = transferText();
    report(text, std::nullopt);
    for (size_t sent = 0; sent < image.size();) {
        report(text, static_cast<double>(sent) / static_cast<double>(image.size()));
        const size_t length = std::min(chunk, image.size() - sent);
        const Request request = makeRequest(Type::Chunk, length, framed ? 2 : 0);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(sent), length, request.payload);
        // Buffered chips must acknowledge every chunk before the next goes out. For the others
        // only the write is checked, and bytes lost on the way show up in the received count
        // below.
        if (buffered ? !sendRequest(request, 2000ms).ok() : !sendRequestNoResponse(request))
            return false;
        sent += length;
        if (ethernet)
            std::this_thread::sleep_for(1ms);
    }
    if (!sendRequest(makeRequest(Type::EndTransfer, 0, 0), 10000ms).ok())
        return false;
    const Response& count = sendRequest(makeRequest(Type::ReceivedCount, 0, 4), 6000ms);
    // count refers to the shared response, so its value is read here, before the next request
    // overwrites it.
    if (!count.ok() || readLE32(count.data) != static_cast<uint32_t>(image.size()))
        return false;
    if (framed) {
        const Request check = makeRequest(Type::ImageCheck, 4, 2);
        // The length check at the top keeps end() - 4 inside the image.
        std::copy(image.end() - 4, image.end(), check.payload);
        const Response& reply = sendRequest(check, 2000ms);
        if (!reply.ok() || reply.data[0] != 1)
            return false;
    }
    report(text, 1.0);
    return true;
}

bool VELCommunication::getProgrammingStatus(size_t imageSize) {
    if (!sendRequest(makeRequest(Type::StartProgramming, 0, framed ? 2 : 0), 2000ms).ok())
        return false;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = Timing::Of(ProgrammingLimit);
    const std::string text = programmingText();
    report(text, std::nullopt);
    const auto size = static_cast<uint32_t>(imageSize);
    // Starts at 0, so an empty image skips the loop, and a count at or beyond the size ends it.
    // There is no pause between polls: each waits for its reply, so the chip sets the pace.
    for (uint32_t count = 0; count < size;) {
        report(text, static_cast<double>(count) / static_cast<double>(size));
        const Response& reply = sendRequest(makeRequest(Type::ProgrammingProgress, 0, 4), 60000ms);
        if (!reply.ok())
            return false;
        count = readLE32(reply.data);
        // Tested only once a reply is in, so a query sent just before the 180 s limit can stretch
        // the whole wait to about 240 s.
        if (std::chrono::steady_clock::now() - start >= limit) {
            LogError("The VEL bootloader did not finish programming in time");
            return false;
        }
    }
    report(text, 1.0);
    return true;
}

void VELCommunication::report(const std::string& text, std::optional<double> progress) const {
    status(Device::OpenStatusType::Progress, text, progress);
}

std::string VELCommunication::transferText() const {
    return std::string("Sending firmware to ") + chip.info.name + "...";
}

std::string VELCommunication::programmingText() const {
    return std::string("Programming ") + chip.info.name + "...";
}

} // namespace qorzen::Bootloader
