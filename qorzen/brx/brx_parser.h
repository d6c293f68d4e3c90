#pragma once

#include "qorzen/base/packet.h"
#include "qorzen/brx/brx.h"
#include "qorzen/brx/brx_message.h"
#include "qorzen/brx/brx_parsed_record.h"
#include "qorzen/event/api_event.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qorzen {

// Turns the bytes of a BRX log into records, reassembles the messages spread
// over several records (also across successive buffers) and hands the
// complete messages over as packets. The records it walks are kept as plain
// values in storage reused from buffer to buffer; single records looked up
// by offset are built as record objects. One parser serves one operation on
// one thread.
class BRXParser {
public:
    struct Settings {
        bool parse02 = true;
        bool parse03 = true;
        bool parse04 = true;
        bool parse05 = true;
        bool parse06 = true;
        bool parse07 = true;
        bool parse08 = true;
        bool parse09 = true;
        bool parse0B = true;
        bool parse0C = true;
        bool parse0D = true;
        bool parse0E = true;
        bool parse0F = true;
        bool parse6A = true;

        static const Settings MessageRecordsOnly;

        // The switch of a record type byte; none for bytes that are no record type.
        std::optional<bool> switchFor(uint8_t type) const {
            switch (type) {
            case 0x02:
                return parse02;
            case 0x03:
                return parse03;
            case 0x04:
                return parse04;
            case 0x05:
                return parse05;
            case 0x06:
                return parse06;
            case 0x07:
                return parse07;
            case 0x08:
                return parse08;
            case 0x09:
                return parse09;
            case 0x0B:
                return parse0B;
            case 0x0C:
                return parse0C;
            case 0x0D:
                return parse0D;
            case 0x0E:
                return parse0E;
            case 0x0F:
                return parse0F;
            case 0x6A:
                return parse6A;
            }
            return std::nullopt;
        }
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    enum class RecordParseStatus : uint8_t {
        NotARecordStart = 0,
        Filler = 1,
        Skipped = 2,
        ConsecutiveRecord = 3,
        FilteredOut = 4,
        UnrecognisedType = 5,
        InsufficientData = 6,
        Success = 7,
    };

    // The messages in progress, one slot per slot number of each spread type.
    struct ExtendedMessageState {
        struct Slot {
            uint16_t receivedCount = 0;
            uint32_t expectedCount = 0;
            uint32_t runningChecksum = 0;
            // The first record; none while the slot is idle.
            std::optional<BRXParsedRecord> first;
            // The later records' bytes in index order, read out once the
            // message is whole and its check holds.
            std::vector<BRXRecordBytes> later;

            // Idle; the storage stays for the slot's next message.
            void clear();
        };
        std::array<Slot, 128> slots0D;
        std::array<Slot, 256> slots0E;
        std::array<Slot, 128> slots0F;
    };

    // Every record type on.
    explicit BRXParser(ReportFunction report);
    BRXParser(ReportFunction report, Settings settings);

    // One record object from the bytes at hand; reads nothing beyond `length`
    // and changes no parser state. `record` is emptied first and holds the
    // object on Success and ConsecutiveRecord.
    RecordParseStatus getRecordFromBytes(const uint8_t* bytes, size_t length,
                                         std::shared_ptr<BRX>& record) const;

    // Walks the buffer: true when it was walked to its end, false at the first
    // record it cannot take. `consumed` is where the walk stopped: the start
    // of the record not taken, of a block record cut off by the buffer's end,
    // or of fewer than 32 bytes left over; the next buffer continues there.
    bool parseBytes(const uint8_t* bytes, size_t length, size_t& consumed);
    bool parseBytes(const uint8_t* bytes, size_t length);

    // One record of a spread message, at `offset` into `bytes`; whether
    // parsing may go on.
    bool handleExtendedRecord(const uint8_t* bytes, const size_t& offset, BRX::Type type);

    // Appends the packets of the complete messages in `records` that pass
    // `messageFilter`, then empties `records`. Needs MessageRecordsOnly.
    bool extractMessagePackets(std::vector<std::shared_ptr<Packet>>& packets);

    // Every slot back to idle; `records`, `settings` and `messageFilter` stay.
    void clearParseState();

    std::vector<BRXParsedRecord> records;
    Settings settings;
    std::shared_ptr<BRXMessageReadFilter> messageFilter;
    ExtendedMessageState extendedMessageState;
    ReportFunction report;

private:
    // Reads the first record at `record` into its idle slot; a message of
    // one record is complete at once, one announcing none is dropped.
    void startMessage(ExtendedMessageState::Slot& slot, const uint8_t* record);
    // The slots of spread type `type` (0x0D, 0x0E or 0x0F).
    std::span<ExtendedMessageState::Slot> spreadSlots(uint8_t type);
    // A record of a spread message into its slot among `slots`; whether
    // parsing may go on.
    bool takeSpreadRecord(std::span<ExtendedMessageState::Slot> slots, const uint8_t* record);
    // The same for any record but the next of an open message before its last.
    bool takeSpreadRecordAt(ExtendedMessageState::Slot& slot, const uint8_t* record,
                            uint16_t index);
    void warnSequence();
    // A packet for the next message: a kept one its holders have let go,
    // with its storage, or a new one.
    std::shared_ptr<Packet>& takePacket();

    std::vector<std::shared_ptr<Packet>> packetPool;
    size_t nextPacket = 0;
};

} // namespace qorzen
