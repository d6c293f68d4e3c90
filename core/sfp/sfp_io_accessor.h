#pragma once

#include "core/device/components/io_accessor.h"

#include <map>
#include <string>

class sfp_handle;

// The module's SFP control and status lines, which the carrier wires to
// pins of its FT260 bridge and of its GPIO expander, one set per slot.
// Levels are the pins' own: true is high.
class sfp_io_accessor : public qor::core::io_accessor {
public:
    enum signal_id : int { tx_fault = 0, tx_disable = 1, rate_sel0 = 2, rate_sel1 = 3, rx_los = 4 };

    explicit sfp_io_accessor(sfp_handle* handle);

    std::map<std::string, signal> const& get_signals() const override { return signals_; }
    // Inputs only; on a bus that is no carrier, true with `level` untouched.
    bool read(signal const& sig, bool& level) const override;
    // Outputs only; on a bus that is no carrier, true and nothing is driven.
    bool write(signal const& sig, bool level) override;

private:
    sfp_handle* handle_;
    std::map<std::string, signal> signals_;
};
