/*
 * Builds the application's top-level window and steers it between a home page and the views of
 * devices. The constructor lays out the toolbar, menus, page stack and log tray, and puts the
 * controls in their home setting before it connects the selector and buttons. From then on
 * update_state decides which settings actions show and which view they drive, and fit_toolbar
 * shares out the bar's width after such a change or a resize. Firmware pages and dialogs call back
 * into the window for stores, message boxes and view rebuilds.
 */
#include "gui/main_window.h"

#include "core/utils.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/dialogs/dialogs.h"
#include "gui/dialogs/modal_call.h"
#include "gui/firmware/fw_manager.h"
#include "gui/firmware/fw_page.h"
#include "gui/firmware/fw_progress_window.h"
#include "gui/theme/plain_text.h"
#include "gui/widgets/busy_notice.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/popup_message.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOption>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace qor::pd {

namespace {

// Filled by the main_window constructor from the polished palette and handed out by the getters
// further down. Until a window has been built they are default, invalid colours.
QColor font_color;
QColor default_background;
QColor dark_background;

// The most window pixels that fit `logical` pixels of a screen at `ratio`
// device pixels each. Qt rounds a screen's device pixels to the nearest
// window pixel, which at a fractional scale can be more than the screen
// holds (767 device pixels at 1.25 read as 614, which take 767.5).
int fit_to_device_pixels(int logical, qreal ratio) {
    if (ratio <= 1.0)
        return logical;
    // The fewest device pixels that Qt reads as `logical`.
    auto const least = static_cast<int>(std::ceil((logical - 0.5) * ratio - 1e-9));
    // For 614 at 1.25, least is the ceiling of 766.875, so 767, and 767 / 1.25 = 613.6 gives 613.
    // For 1280 at 1.25, least is 1600 and the result stays 1280. The 1e-9 terms keep a floating
    // point error from pushing a whole number over to its neighbour.
    return std::min(logical, static_cast<int>(std::floor(least / ratio + 1e-9)));
}

// The screen's available area in window pixels that it holds whole.
QSize room_on(QScreen const& screen) {
    QSize const area = screen.availableGeometry().size();
    qreal const ratio = screen.devicePixelRatio();
    return {fit_to_device_pixels(area.width(), ratio), fit_to_device_pixels(area.height(), ratio)};
}

// Sixty lines by forty, within the available area of the window's screen:
// a large font on a small or scaled screen would need more than it has.
void fit_minimum_to_screen(QWidget& window) {
    // A font 16 pixels high asks for 960 by 640. boundedTo then limits width and height
    // separately, so a low but wide screen cuts only the height.
    int const h = QFontMetrics(QApplication::font()).height();
    QSize minimum(60 * h, 40 * h);
    if (QScreen* screen = window.screen())
        minimum = minimum.boundedTo(room_on(*screen));
    window.setMinimumSize(minimum);
}

// Fits the window's minimum again when it moves to another screen.
class screen_follower : public QObject {
public:
    // The window becomes the parent, so the filter is deleted with it and needs no owner of its
    // own.
    explicit screen_follower(QWidget* window) : QObject(window) {}
    // Returns false for every event, so the window still handles each one itself. The cast of
    // parent() holds because the constructor accepts nothing but a QWidget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ScreenChangeInternal && watched == parent())
            fit_minimum_to_screen(*static_cast<QWidget*>(parent()));
        return false;
    }
};

// How many leading characters of a product name it shares, word for word,
// with another kind's name, short of its own last word: what the names of
// one family have in common ("Zentra ONYX 3" of "Zentra ONYX 3 FlexRay").
int shared_head(QString const& name) {
    QStringList const words = name.split(' ');
    qsizetype shared = 0;
    for (auto const& [type, info] : core::device::get_info()) {
        QStringList const other = QString::fromUtf8(info->generic_name).split(' ');
        // Skips the kind itself, and any other kind of exactly the same name, which would
        // otherwise count as sharing everything but the last word.
        if (other == words)
            continue;
        qsizetype n = 0;
        // The n + 1 keeps the last word out of the shared part. "Zentra ONYX 3 FlexRay" against
        // "Zentra ONYX 3" stops at three words, 13 characters; the other way round "Zentra ONYX 3"
        // stops at two words, 11 characters, and keeps its "3".
        while (n + 1 < words.size() && n < other.size() && words[n] == other[n])
            ++n;
        shared = std::max(shared, n);
    }
    return static_cast<int>(words.mid(0, shared).join(' ').size());
}

// A device's description cut where the names of its family are the same: the
// rest of its product name (the variant) and its serial stay whole, unless
// even they do not fit.
QString elide_description(core::device const* device, QString const& text,
                          QFontMetrics const& metrics, int room) {
    QString const name = device ? QString::fromUtf8(device->get_generic_name()) : QString();
    // Zero, and so a plain cut in the middle of the whole text, when there is no device, when the
    // text does not begin with the product name, or when no other kind shares its first word.
    int const head = name.isEmpty() || !text.startsWith(name) ? 0 : shared_head(name);
    if (head > 0) {
        QString const kept = text.mid(head);
        // Starts with the room the kept part leaves and narrows the head pixel by pixel, because
        // the joined text is measured again and may be wider than the sum of its parts. When the
        // kept part alone fills the room the loop does not run, and the cut below takes the whole
        // text.
        for (int left = room - metrics.horizontalAdvance(kept); left > 0; --left) {
            QString const cut = metrics.elidedText(text.left(head), Qt::ElideMiddle, left) + kept;
            if (metrics.horizontalAdvance(cut) <= room)
                return cut;
        }
    }
    return metrics.elidedText(text, Qt::ElideMiddle, room);
}

QIcon app_icon() {
    auto const path = core::get_app_resource_dir() / "assets" / "icon.png";
    return QIcon(QString::fromStdString(path.string()));
}

} // namespace

QPushButton* main_window::make_button(char const* text, char const* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    // A click on the toolbar leaves the keyboard focus where it was, in the page being edited.
    button->setFocusPolicy(Qt::NoFocus);
    // 32 pixels, or what a larger font needs.
    button->setFixedHeight(std::max(32, button->sizeHint().height()));
    return button;
}

QSize main_window::default_size() {
    int const h = QFontMetrics(QApplication::font()).height();
    return {70 * h, 46 * h};
}

main_window::main_window(QWidget* parent) : QMainWindow(parent) {
    setEnabled(true);
    int const h = QFontMetrics(QApplication::font()).height();
    fit_minimum_to_screen(*this);
    installEventFilter(new screen_follower(this));
    // The filter above handles a move to another screen. This connection handles a change of the
    // available area on the screen the window starts on, as when a taskbar appears.
    if (QScreen* screen = this->screen())
        connect(screen, &QScreen::availableGeometryChanged, this,
                [this] { fit_minimum_to_screen(*this); });
    QSize available = default_size();
    if (auto* screen = QGuiApplication::primaryScreen())
        available = room_on(*screen);
    // With a font 16 pixels high the wish is 1120 by 736, cut down to what the primary screen
    // holds. Without a primary screen the wish stands.
    resize(default_size().boundedTo(available));

    // The style and any style sheet must be applied before the palette is read, or the colours
    // stored below would be those of an unstyled widget.
    ensurePolished();
    QStyleOption option;
    option.initFrom(this);
    font_color = option.palette.color(QPalette::WindowText);
    default_background = option.palette.color(QPalette::Window);
    dark_background = QGuiApplication::palette().color(QPalette::Base);

    setContextMenuPolicy(Qt::NoContextMenu);
    toolbar = addToolBar("Navigation");
    toolbar->setIconSize(QSize(32, 32));

    logs_button = make_button("View Logs", "LogsButton");
    logs_button->setCheckable(true);
    auto* refresh_button = make_button("Refresh Devices", "RefreshButton");
    connect_button = make_button("Connect", "ConnectButton");
    // Wide enough for either text in the window's font, and never below 100.
    int connect_width = 100;
    for (char const* text : {"Disconnect", "Connect"}) {
        connect_button->setText(QString::fromLatin1(text));
        connect_width = std::max(connect_width, connect_button->sizeHint().width());
    }
    // One fixed width for both texts keeps the buttons beside it from shifting when the device
    // connects or disconnects.
    connect_button->setFixedWidth(connect_width);
    read_button = make_button("Read Settings", "ReadSettingsButton");
    read_button->setToolTip("Read settings from device");
    write_button = make_button("Write Settings", "WriteSettingsButton");
    write_button->setToolTip("Write settings to device");
    defaults_button = make_button("Apply Defaults", "ApplyDefaultsButton");
    defaults_button->setToolTip("Write default settings to device");

    device_selector = new combo_box(this);
    device_selector->setObjectName("DeviceSelector");
    device_selector->setFixedHeight(std::max(32, device_selector->sizeHint().height()));
    device_selector->setMinimumWidth(15 * h);
    device_selector->setPlaceholderText("No devices found...");
    // The device is looked up from the text at each call instead of being held by the selector, so
    // the elider keeps no pointer to a device that may go. elide_description accepts a null
    // device.
    device_selector->set_elider([this](QString const& text, QFontMetrics const& metrics, int room) {
        return elide_description(get_device(text), text, metrics, room);
    });
    QPalette selector_palette = device_selector->palette();
    selector_palette.setColor(QPalette::All, QPalette::PlaceholderText, QColor("#606060"));
    device_selector->setPalette(selector_palette);

    toolbar->addWidget(device_selector);
    toolbar->addWidget(connect_button);
    toolbar->addWidget(refresh_button);
    toolbar->addWidget(logs_button);
    // An empty widget that takes all spare width, which pushes the three settings buttons to the
    // right end of the bar.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolbar->addWidget(spacer);
    // A widget in a toolbar is shown and hidden through the action that addWidget returns, so
    // these actions are kept and update_state works on them rather than on the buttons.
    read_action = toolbar->addWidget(read_button);
    write_action = toolbar->addWidget(write_button);
    defaults_action = toolbar->addWidget(defaults_button);
    read_action->setVisible(false);
    write_action->setVisible(false);
    defaults_action->setVisible(false);
    toolbar->setMovable(false);

    // Every menu and entry has its key (Alt with the underlined letter, or
    // the letter once its menu is open); Alt alone and F10 reach the bar.
    auto* menu_bar = new QMenuBar(this);
    setMenuBar(menu_bar);
    auto* file_menu = menu_bar->addMenu("&File");
    // A run locked to one firmware bundle gets no entry for the manager at all.
    if (!application::lock_fw_bin()) {
        auto* fw_action = file_menu->addAction("Open &firmware manager");
        connect(fw_action, &QAction::triggered, this, &main_window::open_fw_manager);
    }
    import_action = file_menu->addAction("&Import Settings");
    import_action->setVisible(false);
    export_action = file_menu->addAction("&Export Settings");
    export_action->setVisible(false);
    connect(file_menu->addAction("E&xit"), &QAction::triggered, this, &QWidget::close);
    auto* menu_key = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menu_key, &QShortcut::activated, menu_bar, [menu_bar, file_menu] {
        // Open, its first entry chosen, as Alt with its key opens it.
        menu_bar->setActiveAction(file_menu->menuAction());
        for (auto* entry : file_menu->actions())
            if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) {
                // In a run locked to one bundle, with no device view shown yet, both settings
                // entries are hidden and there is no manager entry, so the one chosen is Exit.
                file_menu->setActiveAction(entry);
                break;
            }
    });

    auto* view_menu = menu_bar->addMenu("&View");
    auto* theme_group = new QActionGroup(this);
    theme_group->setExclusive(true);
    // Without stored settings the menu marks the automatic theme.
    auto const stored = application::settings() ? application::settings()->theme : theme::automatic;
    struct theme_entry {
        char const* text;
        theme::theme_type choice;
    };
    for (auto const& entry :
         {theme_entry{"&Auto", theme::automatic}, theme_entry{"&Light Mode", theme::light},
          theme_entry{"&Dark Mode", theme::dark}}) {
        auto* action = view_menu->addAction(entry.text);
        action->setCheckable(true);
        // Marking the stored theme does not apply it again: setChecked emits toggled, while the
        // connection below listens to triggered, which comes from the user's choice.
        action->setChecked(entry.choice == stored);
        theme_group->addAction(action);
        auto const choice = entry.choice;
        connect(action, &QAction::triggered, this,
                [choice] { application::get_instance()->apply_theme(choice); });
    }

    auto* help_menu = menu_bar->addMenu("&Help");
    // Each dialog is made anew when its entry is chosen and deletes itself on closing. The lambda
    // is a local of the constructor, so the connections below capture a copy of it.
    auto open = [this](QWidget* dialog) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    };
    connect(help_menu->addAction("&About"), &QAction::triggered, this,
            [this, open] { open(new about_dialog(this)); });
    connect(help_menu->addAction("About &Qt"), &QAction::triggered, this,
            [this, open] { open(new about_qt_dialog(this)); });
    connect(help_menu->addAction("&Supported Devices"), &QAction::triggered, this,
            [this, open] { open(new supported_devices_dialog(this)); });

    central = new QWidget(this);
    central->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    splitter = new QSplitter(Qt::Vertical, central);
    splitter->setChildrenCollapsible(true);
    central_layout->addWidget(splitter);
    page_stack = new QStackedWidget(splitter);
    page_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    error_tray = new error_page(splitter);
    error_tray->hide();
    // The order fixes the indexes used below and in toggle_error_tray: 0 is the page stack, 1 the
    // log tray.
    splitter->addWidget(page_stack);
    splitter->addWidget(error_tray);
    home_widget = new home_page(page_stack);
    page_stack->addWidget(home_widget);
    page_stack->setCurrentWidget(home_widget);
    // Extra height goes to the pages while the tray keeps its own. The pages cannot be dragged
    // shut; the tray can.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(0, false);

    setWindowIcon(app_icon());
    setWindowTitle(QCoreApplication::translate("MainWindow", "QOR Pivotdesk"));

    // Made without a Qt parent, so the unique_ptr is its one owner. The window passes itself as
    // the host that the progress window asks about the running task and the device when it closes.
    fw_window = std::make_unique<fw_progress_window>(nullptr, this);
    fw_window->setWindowTitle("Firmware Loader");
    fw_window->setWindowModality(Qt::ApplicationModal);
    fw_window->setWindowFlags(Qt::Dialog);
    fw_window->setWindowIcon(windowIcon());
    // Comes before the connection that carries the status: Qt can queue a signal from one thread
    // to another only when it knows the types of its arguments.
    register_status_types();
    connect(this, &main_window::flash_status_change, fw_window.get(),
            &progress_window::update_status);
    // However the flash ended, closing its window makes the main window usable again.
    connect(fw_window.get(), &progress_window::about_to_close, this, [this] { setEnabled(true); });

    // Needs the toolbar actions, the selector and the menu entries above to exist, and runs before
    // the selector's signals are connected.
    update_state(state::home);

    connect(device_selector, &QComboBox::currentTextChanged, this,
            &main_window::on_device_selection);
    connect(refresh_button, &QPushButton::clicked, this, &main_window::refresh_devices);
    connect(logs_button, &QPushButton::clicked, this, &main_window::toggle_error_tray);
    connect(connect_button, &QPushButton::clicked, this, &main_window::toggle_connect);
    // On the home page Connect follows the selection, and an index of -1, nothing selected, turns
    // it off. In other states update_state has the say over the button.
    connect(device_selector, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (current_state == state::home)
            connect_button->setEnabled(index >= 0);
    });
    // The connection above reports only later changes, so the selection already there is applied
    // once by hand.
    connect_button->setEnabled(device_selector->currentIndex() >= 0);
    busy = new busy_notice(this);
}

main_window::~main_window() {
    // The window outlives its flash, its connect and its device closes.
    if (flash_thread.joinable())
        flash_thread.join();
    if (connect_thread.joinable())
        connect_thread.join();
    for (auto& close : closes)
        close.waitForFinished();
}

// The page must already be in the stack. When it is the one shown nothing happens, and the state
// is not applied again either; a caller that needs that calls update_state itself.
void main_window::change_main_widget(QWidget* page, state s) {
    if (page_stack->currentWidget() == page)
        return;
    page_stack->setCurrentWidget(page);
    update_state(s);
}

void main_window::go_to_home_page() {
    change_main_widget(home_widget, state::home);
}

// Brings the toolbar and menu in line with the state given. The state is recorded first, so it
// changes even when the device branch finds no view and returns early.
void main_window::update_state(state s) {
    previous_state = current_state;
    current_state = s;
    if (s == state::device) {
        auto* view = view_of(get_current_device());
        if (view == nullptr)
            return;
        update_connect_button(true);
        for (auto* action :
             {read_action, write_action, defaults_action, import_action, export_action})
            action->setVisible(true);
        // After the visibility changes, since only visible actions are counted.
        fit_toolbar();
        show_settings_support(view->settings_unavailable());
        // The connections of the view shown before go first. Otherwise one click would also run
        // the slot of that view, or the slot of this one twice.
        for (auto* c : {&read_connection, &write_connection, &defaults_connection,
                        &import_connection, &export_connection})
            disconnect(*c);
        read_connection =
            connect(read_button, &QPushButton::clicked, view, &device_view::read_settings);
        write_connection =
            connect(write_button, &QPushButton::clicked, view, &device_view::write_settings);
        defaults_connection = connect(defaults_button, &QPushButton::clicked, view,
                                      &device_view::write_default_settings);
        import_connection =
            connect(import_action, &QAction::triggered, view, &device_view::import_settings);
        export_connection =
            connect(export_action, &QAction::triggered, view, &device_view::export_settings);
        return;
    }
    // Leaving the device view with its device still open changes only the Connect button. The
    // settings entries stay visible and tied to that view.
    if (auto* device = get_current_device(); device && device->is_open()) {
        update_connect_button(true);
        connect_button->setEnabled(true);
        return;
    }
    update_connect_button(false);
    // With no open device the button depends on the selector again, by the same rule as in the
    // constructor.
    connect_button->setEnabled(device_selector->currentIndex() >= 0);
    for (auto* action : {read_action, write_action, defaults_action, import_action, export_action})
        action->setVisible(false);
    fit_toolbar();
    if (previous_state != state::home) {
        for (auto* c : {&read_connection, &write_connection, &defaults_connection,
                        &import_connection, &export_connection})
            disconnect(*c);
    }
}

// A null pointer means the settings are supported; any other text is the reason they are not and
// becomes the tooltip of the disabled controls. The result is remembered in settings_supported,
// which set_settings_buttons_enabled consults later.
void main_window::show_settings_support(char const* unavailable) {
    bool const supported = unavailable == nullptr;
    settings_supported = supported;
    QString const none = supported ? QString() : QString(unavailable);
    struct entry {
        QPushButton* button;
        char const* tooltip;
    };
    for (auto const& [button, tooltip] :
         {entry{read_button, "Read settings from device"},
          entry{write_button, "Write settings to device"},
          entry{defaults_button, "Write default settings to device"}}) {
        button->setEnabled(supported);
        button->setToolTip(supported ? tooltip : none);
    }
    for (auto* action : {import_action, export_action}) {
        action->setEnabled(supported);
        action->setToolTip(none);
    }
}

void main_window::set_settings_buttons_enabled(bool enabled) {
    // A request to enable gives way to missing support, so a caller can turn the buttons back on
    // after a task without knowing whether the device has settings to read. The import and export
    // entries are not touched.
    enabled = enabled && settings_supported;
    read_button->setEnabled(enabled);
    write_button->setEnabled(enabled);
    defaults_button->setEnabled(enabled);
}

// Shows or hides the log tray and shares out the splitter's height, keeping the logs button
// checked exactly when the tray is shown.
void main_window::toggle_error_tray() {
    // Read before the visibility changes, as showing or hiding the tray makes the splitter lay
    // itself out anew.
    QList<int> sizes = splitter->sizes();
    bool const was_visible = error_tray->isVisible();
    error_tray->setVisible(!was_visible);
    logs_button->setChecked(!was_visible);
    if (was_visible) {
        splitter->setSizes({sizes.value(0), 0});
        return;
    }
    int const total = sizes.value(0) + sizes.value(1);
    // A third of the height, but no less than the tray needs. With 900 pixels and a hint of 120
    // the tray gets 300 and the pages 600; with 300 pixels it gets 120 and the pages 180.
    int const tray = std::max(total / 3, error_tray->minimumSizeHint().height());
    splitter->setSizes({total - tray, tray});
}

void main_window::open_error_tray() {
    // A child of a hidden window counts as not visible, so before the window is shown this asks
    // for the tray again, which does no harm as toggling then also shows it.
    if (!error_tray->isVisible())
        toggle_error_tray();
}

void main_window::add_event(QString const& text, error_page::level lvl, error_page::action act) {
    error_tray->add_event(text, lvl, std::move(act));
    // Only errors bring the tray up. Lower levels are recorded and leave the layout alone.
    if (lvl == error_page::level::error)
        open_error_tray();
}

void main_window::log(QString const& text) {
    error_tray->log(text);
}

void main_window::create_error_dialog(QString const& message) {
    plain_box box(QMessageBox::Critical, "Error", message, QMessageBox::Ok, this);
    modal_call::run(this, [&box] { box.exec(); });
}

bool main_window::get_confirmation(QString const& text) {
    plain_box box(QMessageBox::NoIcon, "Confirm", text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setWindowIcon(windowIcon());
    // Only the label changes. The button still answers as Ok, which the comparison below relies
    // on.
    box.button(QMessageBox::Ok)->setText("Continue");
    // What it confirms destroys or overwrites: Enter, or Space on the focused
    // default, must not be the way to it.
    box.setDefaultButton(QMessageBox::Cancel);
    // Stays false unless the box returns Ok, so Cancel, closing the box or a call that never ran
    // it all count as a refusal.
    bool confirmed = false;
    modal_call::run(this, [&] { confirmed = box.exec() == QMessageBox::Ok; });
    return confirmed;
}

void main_window::create_popup(QString const& text) {
    // Once the limit is reached the text is dropped, not queued for later.
    if (popup_message::active_popups.size() >= popup_message::max_on_screen)
        return;
    (new popup_message(text, this))->show();
}

void main_window::open_fw_manager() {
    // A dialog of the window, centred on it and gone with it; the window
    // waits meanwhile, its dialog kept usable.
    auto* manager = new fw_manager(this, this);
    manager->setWindowIcon(windowIcon());
    // Set before the dialog is shown, because changing the flags of a visible window hides it.
    manager->setWindowFlags(manager->windowFlags() | Qt::WindowStaysOnTopHint);
    manager->setAttribute(Qt::WA_DeleteOnClose);
    setEnabled(false);
    // Must follow the line above: disabling a widget disables its children too, and the manager is
    // one of them.
    manager->setEnabled(true);
    manager->show();
}

core::event_manager* main_window::events() {
    return application::event_manager();
}

core::fw_source* main_window::fw_source() {
    return application::fw_source();
}

core::fw_bin* main_window::locked_fw_bin() {
    // Null means the run is not locked to a bundle, which is how fw_page's run_locked reads it.
    return application::lock_fw_bin() ? application::fw_bin() : nullptr;
}

void main_window::device_lost(QString const& description) {
    detach(description, true);
}

// The reload comes first, so that the page is chosen by name in the view as rebuilt. A device
// without a view is left alone.
void main_window::rebuild_view(core::device* device, QString const& page) {
    if (auto* view = view_of(device)) {
        view->reload_gui();
        view->set_current_view(page);
    }
}

void main_window::settings_support_changed(core::device const* device, char const* unavailable) {
    // A change on a device that is not on show needs nothing here, since update_state asks its
    // view again when that device comes up.
    if (current_state == state::device && get_current_device() == device)
        show_settings_support(unavailable);
}

void main_window::firmware_store_changed() {
    // A refresh may open a box, inside which a device can vanish and the
    // device list be replaced.
    QList<QPointer<fw_page>> pages;
    for (auto const& [text, device] : application::devices())
        if (auto* view = view_of(device.get()))
            if (auto* page = view->get_fw_page())
                pages.append(page);
    // The list holds QPointers, which turn null when their page is deleted, so a page lost during
    // an earlier refresh can be told from one still there.
    modal_call::each_kept(pages, [](fw_page* page) { page->refresh_fw_info(); });
}

QColor main_window::get_font_color() {
    return font_color;
}
QColor main_window::get_default_background() {
    return default_background;
}
QColor main_window::get_dark_background() {
    return dark_background;
}

void main_window::closeEvent(QCloseEvent* event) {
    // No dialog outlives the window: each is answered as cancelled, and what
    // its call runs on behalf of goes once it has returned.
    if (modal_call::running())
        modal_call::end_all();
    QMainWindow::closeEvent(event);
}

void main_window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fit_toolbar();
    popup_message::place_all(this);
    // The notice is the last thing the constructor makes, hence the test.
    if (busy)
        busy->place();
}

void main_window::fit_toolbar() {
    // The toolbar moves what does not fit behind its overflow button: the
    // selector gives up width first, down to its own minimum, so that every
    // button stays on the bar.
    int used = 0;
    int items = 0;
    for (QAction* action : toolbar->actions()) {
        // Hidden actions take no room and no spacing. The selector counts as an item for the
        // spacing, but its width is left out of the sum, being what is worked out here.
        if (!action->isVisible())
            continue;
        ++items;
        QWidget* item = toolbar->widgetForAction(action);
        if (item && item != device_selector)
            used += std::max(0, item->sizeHint().width());
    }
    QMargins const margins = toolbar->contentsMargins() + toolbar->layout()->contentsMargins();
    // With a width of 900, margins of 10 in all, 700 used and eight items 4 apart, the room is 900
    // - 10 - 700 - 28 = 162. A selector minimum of 240 wins over that; at a width of 1000 the room
    // is 262 and becomes the maximum.
    int const room = width() - margins.left() - margins.right() - used -
                     toolbar->layout()->spacing() * std::max(0, items - 1);
    device_selector->setMaximumWidth(std::max(device_selector->minimumWidth(), room));
}

} // namespace qor::pd
