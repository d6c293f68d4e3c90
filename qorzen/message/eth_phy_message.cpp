/*
 * Collects PHY register accesses in a list, either ready-made or built here from separate values.
 * The building overload checks its addresses, then hands the entry to the pointer overload; a
 * false return leaves the list as it was.
 */
#include "qorzen/message/eth_phy_message.h"

#include <utility>

namespace qorzen {

namespace {
constexpr unsigned AddressLimit = 32;
}

bool EthPhyMessage::appendPhyMessage(std::shared_ptr<PhyMessage> message) {
    if (!message)
        return false;
    phyMessages.push_back(std::move(message));
    return true;
}

bool EthPhyMessage::appendPhyMessage(bool writeEnable, bool clause45Enable, uint8_t phyAddrOrPort,
                                     uint8_t pageOrDevice, uint16_t regAddr, uint16_t regVal,
                                     bool enabled) {
    if (phyAddrOrPort >= AddressLimit)
        return false;
    // 31 passes and 32 does not. The clause 22 page and the clause 45 register are not limited
    // here.
    if (clause45Enable ? pageOrDevice >= AddressLimit : regAddr >= AddressLimit)
        return false;
    auto entry = std::make_shared<PhyMessage>();
    entry->enabled = enabled;
    entry->writeEnable = writeEnable;
    entry->clause45Enable = clause45Enable;
    entry->reserved = 0;
    entry->version = 1;
    // `clause45Enable` tells a reader which of the two blocks was filled.
    if (clause45Enable)
        entry->clause45 = {phyAddrOrPort, pageOrDevice, regAddr, regVal};
    else
        entry->clause22 = {phyAddrOrPort, pageOrDevice, regAddr, regVal};
    return appendPhyMessage(std::move(entry));
}

} // namespace qorzen
