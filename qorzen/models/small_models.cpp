/*
 * Fills in four small device models that differ little from ModelDevice: display names that
 * editionName builds from letter and name pairs, one status byte, and an online switch that
 * refuses.
 */
#include "qorzen/models/small_models.h"

namespace qorzen {

QORZEN_MODEL_CTOR(Tollbus4_2)
QORZEN_MODEL_CTOR(Tollbus4_2EL)
QORZEN_MODEL_CTOR(Tollbus4_4)

std::string Tollbus4_2::getProductName() const {
    return editionName({{'K', "Kestrel TB-42"}});
}

std::string Tollbus4_2EL::getProductName() const {
    return editionName({{'K', "Kestrel TB-42EL"}, {'M', "Marrow TB42EL"}, {'R', "Rime Link 42EL"}});
}

void Tollbus4_2EL::handleDeviceStatus(const std::shared_ptr<RawMessage>& message) {
    storeStatus(message, 2, {&ethActivationStatus});
}

std::string Tollbus4_4::getProductName() const {
    return editionName({{'K', "Kestrel TB-44"}, {'M', "Marrow TB44"}, {'R', "Rime Link 44"}});
}

QORZEN_MODEL_CTOR(Glimbus)

bool Glimbus::goOnline() {
    // The failure is both posted as an event and returned, so a caller watching either one learns
    // of it.
    raise(APIEvent::Type::OnlineNotSupported, APIEvent::Severity::Error);
    return false;
}

bool Glimbus::goOffline() {
    raise(APIEvent::Type::OnlineNotSupported, APIEvent::Severity::Error);
    return false;
}

} // namespace qorzen
