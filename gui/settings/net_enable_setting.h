#pragma once

#include "core/device/net_enables.h"
#include "gui/settings/generic_setting.h"

#include <functional>
#include <vector>

namespace qor::pd {

// One network's enable bit as a check box, bound to the enable word that
// holds the bit. Shown beside the network's navigation entry and in the
// header of embedded network forms. A network that no bound word holds gets
// a box that reads clear and writes nothing.
class net_enable_setting : public generic_setting {
public:
    net_enable_setting(core::cm_net net, core::net_enables::enable_num* enable_word);

    value_type get_value_type() const override { return value_type::unsigned_integer; }
    ui_type get_ui_type() const override { return ui_type::check_box; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    // The network's bit; throws value_conversion_exception over a word that
    // holds no number.
    bool get() const;
    // get(), false over a word that holds no number: for painting and
    // write conditions, which must not throw.
    bool is_enabled() const noexcept;
    // Writes the bit and nothing else.
    void set(bool enabled);
    // Runs when the user ticks or clears the box, before the callbacks; a
    // refresh, which shows the bit, never runs it.
    void add_tick_callback(std::function<void()> const& cb) { tick_callbacks.push_back(cb); }
    core::cm_net get_net() const { return net; }

    core::cm_net net;
    core::net_enables::enable_num* enable_word;

private:
    std::vector<std::function<void()>> tick_callbacks;
};

} // namespace qor::pd
