#pragma once

// A VEL-wBMS settings root over the gateway of the core fixture: the same
// simulated device and library model, with the window's page on top.
#include "gui/wbms/velwbms_settings.h"
#include "tests/core/wbms/wil_gateway_fixture.h"
#include "tests/gui/qt_app.h"

#include <memory>

namespace wbms_testing {

class gateway_test : public wil_gateway_test {
protected:
    void SetUp() override {
        ensure_qt_app();
        wil_gateway_test::SetUp();
        if (HasFatalFailure())
            return;
        page = std::make_unique<qor::pd::velwbms_settings>(core.get());
        sim->clearRecords();
        take_events();
    }
    void TearDown() override {
        page.reset();
        wil_gateway_test::TearDown();
    }

    std::unique_ptr<qor::pd::velwbms_settings> page;
};

} // namespace wbms_testing
