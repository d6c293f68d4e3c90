/*
 * Shows what two managers report about themselves and lets the user reset, erase or load one, all
 * through callables that take a port number, 0 or 1. For each port, refresh and update_spi switch
 * between a box of values, a notice that the SPI switch is external and a notice that the query
 * timed out. The two methods call each other: a record that arrives runs update_spi, and
 * update_spi queries onboard ports whose box was hidden, with applying_spi stopping the recursion.
 */
#include "gui/wbms/wbms_manager_settings.h"

#include "core/mac_text.h"
#include "core/value.h"
#include "gui/dialogs/modal_call.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/form.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/plain_text.h"
#include "gui/wbms/notice_label.h"
#include "gui/widgets/combo_box.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace qor::pd {

namespace {

constexpr char external[] = "External (isoSPI)";
// Indexed by port number and also used as the text of the combo items, which target() compares to
// turn a selection back into a port.
char const* const manager_names[2] = {"Manager on SPI 1", "Manager on SPI 2"};
// Paired by index with the result of manager_info_texts, so a change of order in one has to be
// made in the other.
char const* const prefixes[8] = {"MAC: ",
                                 "PeerMAC: ",
                                 "Sensor Buffer Count: ",
                                 "Configuration Hash: ",
                                 "Dual Configuration: ",
                                 "Encryption Enabled: ",
                                 "Nonce: ",
                                 "Software Version: "};

QString truth(unsigned flag) {
    return flag != 0 ? "True" : "False";
}

QLabel* make_notice(QString const& text, QWidget* parent) {
    QLabel* notice = make_notice_label(text, parent);
    notice->hide();
    return notice;
}

// Needs a built form, which manager_info_text makes sure of through shown(). The last label gets
// no newline, so joining two boxes leaves one blank line between them.
QString box_text(manager_info const& box) {
    QString text = box.form->get_title() + "\n\n";
    for (std::size_t i = 0; i + 1 < box.labels.size(); ++i)
        text += box.labels[i]->text() + "\n";
    return text + box.labels.back()->text();
}

// Unlike isVisible, isHidden does not report a box as hidden merely because the page around it is
// off screen.
bool shown(manager_info const& box) {
    return box.form && !box.form->isHidden();
}

} // namespace

std::array<QString, 8> manager_info_texts(core::adi_wil_configuration_1_x_t const& record) {
    QStringList nonce;
    for (auto byte : record.nonce)
        nonce << QString::number(byte);
    auto const& version = record.software_version;
    return {core::mac_array_to_qstring(record.mac.data(), record.mac.size()),
            core::mac_array_to_qstring(record.peer_mac.data(), record.peer_mac.size()),
            QString::number(record.sensor_buffer_count),
            QString::number(record.configuration_hash),
            truth(record.dual_configuration),
            truth(record.encryption_enabled),
            nonce.join(' '),
            QString("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3])};
}

wbms_manager_settings::wbms_manager_settings(std::string name_, query_fn query_, action_fn reset_,
                                             action_fn erase_, load_fn load_,
                                             core::value* spi_settings_)
    : group_settings(std::move(name_), value_type::none, nullptr), query(std::move(query_)),
      reset(std::move(reset_)), erase(std::move(erase_)), load(std::move(load_)),
      spi_settings(spi_settings_) {
    choose_file = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, "Open Configuration File", QString(),
                                            "Configuration File (*.cfg);;All files (*)");
    };
}

wbms_manager_settings::spi_side wbms_manager_settings::side(std::uint8_t spi) {
    if (spi == 0)
        return {manager_1, external_notice_1, timeout_notice_1};
    return {manager_2, external_notice_2, timeout_notice_2};
}

bool wbms_manager_settings::is_external(char const* port_key) const {
    // A tree without the switch (a block that ends early) counts as onboard.
    core::value* port_switch =
        member_of(member_of(member_of(spi_settings, port_key), "config"), "onboard_external");
    return port_switch && port_switch->can_conv<std::string>() &&
           port_switch->conv<std::string>() == external;
}

// The click handler holds box by reference, so box has to outlive the button, as the members
// manager_1 and manager_2 are meant to. box.refresh carries the port number and gives the button,
// init_ui, a reset and update_spi the same way to start a query.
QWidget* wbms_manager_settings::build_box(manager_info& box, QString const& title,
                                          std::uint8_t spi) {
    auto* f = new generic_form(title, nullptr);
    box.form = f;
    for (std::size_t i = 0; i < box.labels.size(); ++i) {
        // What the manager says of itself, as it says it.
        box.labels[i] = plain_label(prefixes[i], f);
        f->add_row()->set(box.labels[i].data());
    }
    box.refresh_button = new QPushButton("Refresh Manager Info", f);
    f->add_row()->set(box.refresh_button.data());
    box.refresh = [this, spi] {
        refresh(spi);
    };
    QObject::connect(box.refresh_button, &QPushButton::clicked, guard(), [&box] { box.refresh(); });
    return f;
}

QWidget* wbms_manager_settings::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* card = new card_styled_form(section);

    auto* info = new generic_form("Manager Info", card);
    // The managers side by side, the second below the first where the page
    // is narrow.
    auto* boxes = new wrapping_line(info);
    boxes->add(build_box(manager_1, manager_names[0], 0));
    external_notice_1 =
        make_notice("Manager on SPI 1 hidden because SPI switch is External.", boxes);
    boxes->add(external_notice_1);
    QString const timed_out =
        "Query request to %1 timed out. This may be because the SPI mode on the device is not "
        "Onboard, or the device may need to be power cycled.";
    timeout_notice_1 = make_notice(timed_out.arg(manager_names[0]), boxes);
    boxes->add(timeout_notice_1);
    boxes->add(build_box(manager_2, manager_names[1], 1));
    external_notice_2 =
        make_notice("Manager on SPI 2 hidden because SPI switch is External.", boxes);
    boxes->add(external_notice_2);
    timeout_notice_2 = make_notice(timed_out.arg(manager_names[1]), boxes);
    boxes->add(timeout_notice_2);

    auto* copy = new QPushButton("Copy Manager Info", info);
    QObject::connect(copy, &QPushButton::clicked, guard(), [this] {
        QGuiApplication::clipboard()->setText(manager_info_text(), QClipboard::Clipboard);
    });
    info->add_row()->set(boxes);
    info->add_row()->set(copy);

    // Both boxes and all four notices must exist by now, since refresh tests only the form before
    // it uses the notices. On a first build target_list is still null, so the update_spi call
    // inside refresh returns at once and each port is queried once.
    manager_1.refresh();
    manager_2.refresh();

    auto* loading = new generic_form("Load Configuration File", card);
    // A label stays with its editor; the buttons wrap below where the page
    // is narrow.
    auto* targets = new wrapping_line(loading);
    targets->add(new QLabel("Target Manager", targets));
    target_list = new combo_box(targets);
    target_list->addItems({manager_names[0], manager_names[1]});
    targets->add(target_list, true);
    auto* reset_button = new QPushButton("Reset Manager", targets);
    targets->add(reset_button);
    auto* erase_button = new QPushButton("Erase Configuration", targets);
    targets->add(erase_button);

    // The path field takes the line's spare width.
    auto* file = new wrapping_line(loading);
    file->add(new QLabel("Configuration File", file));
    path_field = new QLineEdit(file);
    file->add(path_field, true);
    auto* browse = new QPushButton("Browse", file);
    file->add(browse);
    auto* load_button = new QPushButton("Load File", loading);

    loading->add_row()->set(targets);
    loading->add_row()->set(file);
    loading->add_row()->set(load_button);

    // The port is read once, up front, because the refresh after the reset may rebuild
    // target_list.
    QObject::connect(reset_button, &QPushButton::clicked, guard(), [this] {
        std::uint8_t const spi = target();
        if (reset)
            reset(spi);
        side(spi).box.refresh();
    });
    QObject::connect(erase_button, &QPushButton::clicked, guard(), [this] {
        if (erase)
            erase(target());
    });
    QObject::connect(browse, &QPushButton::clicked, guard(), [this] {
        QString chosen;
        if (!modal_call::run(page_widget, [&] { chosen = choose_file(page_widget); }))
            return;
        if (!chosen.isEmpty() && path_field)
            path_field->setText(chosen);
    });
    QObject::connect(load_button, &QPushButton::clicked, guard(), [this] {
        if (load)
            load(target(), path_field->text());
    });

    card->add_row()->set(info);
    card->add_row()->set(loading);
    section->set(card);
    page_widget = page;
    return page;
}

// An absent query callable counts as no answer. Without a record the box gives way to the timeout
// notice and update_spi is not run. With one, the labels are filled even if update_spi has just
// hidden the box of an external port.
void wbms_manager_settings::refresh(std::uint8_t spi) {
    std::optional<core::adi_wil_configuration_1_x_t> record =
        query ? query(spi) : std::optional<core::adi_wil_configuration_1_x_t>();
    spi_side s = side(spi);
    if (!s.box.form)
        return;
    s.external_notice->hide();
    if (!record) {
        // The labels keep their last texts, unseen.
        s.box.form->hide();
        s.timeout_notice->show();
        return;
    }
    // Shown before update_spi runs, because that queries onboard ports whose box is hidden;
    // otherwise this port would be queried a second time.
    s.box.form->show();
    s.timeout_notice->hide();
    update_spi();
    auto const texts = manager_info_texts(*record);
    for (std::size_t i = 0; i < texts.size(); ++i)
        s.box.labels[i]->setText(prefixes[i] + texts[i]);
}

// Applies the two SPI switches to the page. With port A external and port B onboard, the first box
// gives way to its external notice, the second is shown and, if it was hidden, queried, and the
// target list holds one item, "Manager on SPI 2", at row 0. A port that timed out has a hidden
// box, so the next pass queries it again.
void wbms_manager_settings::update_spi() {
    // A refresh below runs update_spi again; the outer pass goes on to the
    // other port itself, so the nested one would only query a silent manager
    // a second time.
    if (!target_list || applying_spi)
        return;
    // A return added between here and the reset at the end would leave later calls stopped at the
    // guard above.
    applying_spi = true;
    bool const onboard[2] = {!is_external("port_a"), !is_external("port_b")};
    for (std::uint8_t spi : {0, 1}) {
        spi_side s = side(spi);
        if (!onboard[spi]) {
            s.box.form->hide();
            s.timeout_notice->hide();
            s.external_notice->show();
            continue;
        }
        bool const was_hidden = s.box.form->isHidden();
        s.box.form->show();
        s.external_notice->hide();
        s.timeout_notice->hide();
        if (was_hidden)
            s.box.refresh();
    }
    target_list->clear();
    for (std::uint8_t spi : {0, 1})
        if (onboard[spi])
            target_list->addItem(manager_names[spi]);
    // Enabled again as soon as one manager can be reached.
    if (page_widget)
        page_widget->setEnabled(onboard[0] || onboard[1]);
    applying_spi = false;
}

// With both ports external the whole page is disabled, its refresh buttons included, so after a
// switch changes it is this call that enables the page again.
void wbms_manager_settings::update() {
    group_settings::update();
    update_spi();
}

// Compares text because the row number is not the port number once an external port is left out of
// the list. An empty or unbuilt list gives 0.
std::uint8_t wbms_manager_settings::target() const {
    return target_list && target_list->currentText() == manager_names[1] ? 1 : 0;
}

// Boxes hidden by a timeout or an external switch are skipped, as their labels may hold old
// values; with both hidden the result is empty.
QString wbms_manager_settings::manager_info_text() const {
    QStringList parts;
    for (auto const* box : {&manager_1, &manager_2})
        if (shown(*box))
            parts << box_text(*box);
    return parts.join("\n\n");
}

} // namespace qor::pd
