#pragma once

#include "core/device/cm_net.h"
#include "core/device/net_enables.h"
#include "gui/settings/form_settings.h"

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;

namespace qor::pd {

class check_box_setting;
class generic_form;
class list_setting;

// A network's 16-bit interface id in the capture module protocol: the bus
// class in the high byte, the network's number within it in the low byte.
extern std::map<core::cm_net, std::uint16_t> const cmp_interface_ids;

// The page "Capture Module Protocol (CMP)": the device's CMP switch and id,
// and one stream at a time with its switches, id, output interface,
// destination and the networks it carries. The stream editors hold copies of
// the shown stream's values and write each edit back into it.
class cmp_protocol : public form_settings {
public:
    cmp_protocol(std::vector<core::cm_net> const& networks,
                 std::vector<std::string> const& output_interfaces, core::value* cmp_global,
                 core::value* cmp_stream_data, core::value* config_port);

    value_type get_value_type() const override { return value_type::none; }
    void update() override;
    core::value& get_current_stream() const;
    void update_network_list_enable();
    void update_linux_warning();

    std::vector<core::cm_net> networks;
    std::vector<std::string> const output_interfaces;
    core::value* const cmp_global;
    core::value* const cmp_stream_data;
    core::value* const config_port;
    int current_stream = 0;
    struct network_check {
        QCheckBox* box;
        core::cm_net net;
    };
    std::vector<network_check> network_checks;
    std::unique_ptr<core::net_enables> stream_enables;
    QPointer<generic_form> stream_form;
    QPointer<QListWidget> network_list;
    QPointer<QLabel> linux_warning;

    check_box_setting* cmp_enabled = nullptr;
    generic_setting* device_id = nullptr;
    list_setting* stream_instance = nullptr;
    check_box_setting* stream_enabled = nullptr;
    check_box_setting* control_enabled = nullptr;
    generic_setting* stream_id = nullptr;
    list_setting* output_interface = nullptr;
    generic_setting* dest_addr = nullptr;

protected:
    void declare() override;
    void fill(form* f) override;

private:
    std::size_t stream_count() const;
    // A member of the current stream, or null.
    core::value* stream_member(char const* key) const;
    core::value* stream_flag(char const* key) const;
};

} // namespace qor::pd
