/*
 * Inverts Network::GetRuneletNetworkFromNetID by running it over the numbered NetIDs once, on the
 * first lookup, and keeping the results in a 256-entry table.
 */
#include "qorzen/base/runelet_network.h"

#include <array>

namespace qorzen {

namespace {

// Highest NetID with a script-engine number.
constexpr uint16_t kLastNumberedNetID = 570;

struct RuneletTable {
    std::array<Network::NetID, 256> netIds;

    RuneletTable() {
        netIds.fill(Network::NetID::Invalid);
        for (uint16_t id = 0; id <= kLastNumberedNetID; ++id) {
            const auto netId = static_cast<Network::NetID>(id);
            // If two NetIDs gave the same number, the higher one would stay.
            if (auto number = Network::GetRuneletNetworkFromNetID(netId))
                netIds[*number] = netId;
        }
    }
};

} // namespace

Network::NetID NetIDFromRuneletNetwork(uint8_t number) {
    static const RuneletTable table;
    return table.netIds[number];
}

} // namespace qorzen
