#pragma once
// A local HTTPS server on 127.0.0.1 whose certificate the firmware sandbox
// trusts, for the suites that fetch from a distribution server.

#include "sim/temp_dir.h"
#include "tests/support/firmware_sandbox.h"
#include "tests/support/https_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qor::testing {

class trusted_server {
public:
    // Makes a test CA in a folder named `name`, trusts it and starts the
    // server answering through `answer`.
    void start(std::string const& name, https_server::handler answer) {
        folder = std::make_unique<temp_dir>(name);
        ca = std::make_unique<test_ca>(folder->path(), "Pivotdesk Test CA");
        ASSERT_TRUE(ca->ok()) << "needs the openssl command";
        ASSERT_TRUE(firmware_sandbox::trust(ca->certificate()));
        auto const [cert, key] = ca->issue("server", "DNS:localhost,IP:127.0.0.1");
        server = std::make_unique<https_server>(cert, key, std::move(answer));
        ASSERT_TRUE(server->listening());
    }
    void stop() {
        server.reset();
        ca.reset();
        folder.reset();
    }
    https_server* get() const { return server.get(); }

private:
    std::unique_ptr<temp_dir> folder;
    std::unique_ptr<test_ca> ca;
    std::unique_ptr<https_server> server;
};

} // namespace qor::testing
