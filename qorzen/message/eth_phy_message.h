#pragma once

#include "qorzen/message/message.h"
#include "qorzen/message/phy_message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen {

// A batch of PHY register accesses, sent and received as one message.
class EthPhyMessage : public Message {
public:
    EthPhyMessage() : Message(Type::EthernetPhyRegister) {}

    size_t getMessageCount() const { return phyMessages.size(); }

    // Appends the entry at the end; an empty pointer is refused.
    bool appendPhyMessage(std::shared_ptr<PhyMessage> message);
    // Builds an entry of version 1 and appends it when its addresses are in
    // range: the first address below 32, and the device address (clause 45)
    // or the register address (clause 22) below 32.
    bool appendPhyMessage(bool writeEnable, bool clause45Enable, uint8_t phyAddrOrPort,
                          uint8_t pageOrDevice, uint16_t regAddr, uint16_t regVal,
                          bool enabled = true);

    std::vector<std::shared_ptr<PhyMessage>> phyMessages;
};

} // namespace qorzen
