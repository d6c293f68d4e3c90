#pragma once

#include "qorzen/bootloader/communication.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace qorzen::Bootloader {

// The VEL bootloader: short requests written raw on the device's link and
// replies recognised by their length alone, read from the driver's receive
// ring while the library's read thread is paused. The bootloader answers a
// probe in one of two wire modes; requests 10, 11 and 15 exist only framed.
class VELCommunication : public Communication {
public:
    struct Request {
        enum class Type : uint8_t {
            BootloaderVersion = 1,
            EnterApplication = 2,
            BeginTransfer = 3,
            Chunk = 4,
            EndTransfer = 5,
            StartProgramming = 6,
            ReceivedCount = 7,
            ProgrammingProgress = 8,
            Authenticate = 9,
            LinkCheck = 10,
            ImageCheck = 11,
            ChipVersionCheck = 15,
        };
        Type type{};
        uint8_t* payload = nullptr; // inside the request buffer; null when empty
        size_t payloadLength = 0;
        size_t replyLength = 0; // data bytes after the reply's 2-byte head
    };

    struct Response {
        uint32_t status = 0;
        const uint8_t* data = nullptr; // inside the receive buffer
        size_t length = 0;
        bool valid = false;

        bool ok() const { return valid && status == Success; }
    };

    static constexpr uint8_t Success = 1;
    static constexpr size_t BufferSize = 1518;
    static constexpr size_t FramedChunk = 1480;
    static constexpr size_t UnframedChunk = 1486;

    VELCommunication(Device& device, const ChipInfo& chip);
    // Gives the read thread back when the protocol still holds it.
    ~VELCommunication() override;

    bool enterApplication() override;
    bool hasFinalizationStep() const override { return false; }
    bool finalize() override { return true; }
    bool flash(const FWRepo& repo, const StatusCallback& status) override;
    bool open() override;
    bool close() override;
    bool isOpen() override { return opened; }

    // The chip's image from the package's zip archives, its parts in order.
    virtual bool loadZips(const FWRepo& repo, std::vector<uint8_t>& image);
    // The seed-and-key handshake over request 9.
    virtual bool authenticate();

    // The probe: allocates the buffers and learns the wire mode.
    bool initialize();
    // Sizes the request buffer to the frame and writes its head; the caller
    // fills the payload through the request's pointer.
    Request makeRequest(Request::Type type, size_t payloadLength, size_t replyLength);
    // Writes the request and reads its reply; the record is overwritten by
    // the next request.
    const Response& sendRequest(const Request& request, std::chrono::milliseconds timeout);
    bool sendRequestNoResponse(const Request& request);

    bool sanityCheck();
    bool getBootloaderVersion();
    bool supportsFlashBuffer() const;
    bool validateChipVersion(const DeviceAppVersion& version);
    bool sendSoftware(std::vector<uint8_t>& image);
    bool getProgrammingStatus(size_t imageSize);

    bool isFramed() const { return framed; }
    ChipID chipId() const { return chip.info.id; }

protected:
    qorzen::Communication& link() const { return *device.getCommunication(); }
    void report(const std::string& text, std::optional<double> progress) const;
    std::string transferText() const;
    std::string programmingText() const;

    StatusCallback status;
    Response response;
    bool framed = false;
    std::vector<uint8_t> rxBuffer;
    std::vector<uint8_t> txBuffer;
    size_t received = 0;
    Chip chip;
    bool opened = false;
};

} // namespace qorzen::Bootloader
