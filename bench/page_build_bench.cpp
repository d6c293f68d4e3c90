// Building every settings page of a model, against building the same widgets
// plainly: the same classes in the same numbers (combo boxes with their
// items, labels, buttons, group boxes and line edits with their texts), in
// plain layouts, under the same style sheet. Also the root's refresh after a
// settings read that changes every leaf, the most a read can change, with the
// page whose refresh costs most shown and every section on it open.
// Offscreen, on one thread; the ratios of CPU times, each side timed in
// alternation with the other and taken by its fastest round, are printed at
// the end with their goals.
// The models are those the stand-in daemon serves a settings tree to.
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/value_yaml.h"
#include "cpu_time.h"
#include "gui/device/settings_pages.h"
#include "gui/pages/device_settings.h"
#include "gui/settings/collapsible_section.h"
#include "gui/theme/theme.h"
#include "gui/viewer/page_viewer.h"
#include "sim/fake_device.h"
#include "sim/scripted_disk.h"
#include "sim/simd/served_settings.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qor::core::value;

struct bench_model {
    char const* name;
    unsigned code;    // the device type code
    std::string tree; // the served tree, in sim/simd
};

// Every model simd serves a tree to, but the VEL-wBMS: its pages ask a
// gateway that a fake device has not got.
std::vector<bench_model> served_models() {
    std::vector<bench_model> out;
    for (auto const& served : qorzen::sim::ServedTrees())
        if (served.code != qor::core::device_types::velwbms)
            out.push_back({qorzen::DeviceType::GetGenericProductName(served.model->type),
                           static_cast<unsigned>(served.code), served.path});
    return out;
}

// Every model holds the goal (at most 1.5 times the plain widgets).
std::vector<bench_model> const all_models = served_models();

// The served tree, as its block decodes.
value served_tree(bench_model const& m) {
    auto ser = qor::core::isettings_serializer::create(qor::core::device_type{m.code}, nullptr);
    std::vector<std::uint8_t> block(ser->get_size(), 0);
    value const written(YAML::LoadFile(m.tree));
    ser->set(written, block.data(), static_cast<unsigned>(block.size()));
    return ser->get(block.data(), static_cast<unsigned>(block.size()));
}

struct model_device {
    explicit model_device(bench_model const& m) : model(m) {
        fake::recipe r;
        r.code = m.code;
        r.name = m.name;
        r.with_updater = true;
        device = fake::make(r, &parts);
        parts.store->tree = served_tree(m);
        // Pages a "Storage Disk" where the tree has a "disk".
        device->add_component(new qor::testing::scripted_disk(qor::testing::disks(2)));
    }
    bench_model const& model;
    std::unique_ptr<qor::core::device> device;
    fake::parts parts;
};

// Every page of a fresh root, built into `stack`, polished and laid out.
std::unique_ptr<qor::pd::device_settings> build_pages(model_device& d, QWidget& stack) {
    auto root = qor::pd::settings_page_for(qor::core::device_type{d.model.code})(d.device.get());
    root->init_ui(nullptr);
    for (auto const& child : root->get_children())
        if (child->get_ui_type() == qor::pd::generic_setting::ui_type::page) {
            QWidget* page = child->init(&stack);
            page->ensurePolished();
            if (page->layout())
                page->layout()->activate();
        }
    return root;
}

// The plain widgets of the pages: one entry per widget a page made itself
// (not the parts Qt's composite widgets make of their own).
struct plain_widget {
    std::function<QWidget*(QWidget*)> make;
    QStringList items;
    QString text;
};

// The text a widget shows of its own, and the same text given to a plain one.
QString text_of(QWidget const* w) {
    if (auto const* label = qobject_cast<QLabel const*>(w))
        return label->text();
    if (auto const* button = qobject_cast<QAbstractButton const*>(w))
        return button->text();
    if (auto const* group = qobject_cast<QGroupBox const*>(w))
        return group->title();
    if (auto const* edit = qobject_cast<QLineEdit const*>(w))
        return edit->text();
    return {};
}

void set_text(QWidget* w, QString const& text) {
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
}
using page_shape = std::vector<plain_widget>;

bool made_by_qt(QWidget const* w) {
    QWidget const* parent = w->parentWidget();
    if (w->objectName().startsWith("qt_") || qobject_cast<QScrollBar const*>(w))
        return true;
    if (qobject_cast<QAbstractSpinBox const*>(parent) || qobject_cast<QComboBox const*>(parent))
        return true;
    auto const* area = qobject_cast<QAbstractScrollArea const*>(parent);
    return area && area->viewport() == w;
}

template <class T> std::function<QWidget*(QWidget*)> maker() {
    return [](QWidget* parent) {
        return new T(parent);
    };
}

plain_widget plain_of(QWidget const* w) {
    if (auto const* combo = qobject_cast<QComboBox const*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return {maker<QComboBox>(), items};
    }
    // The nearest plain class, most derived first.
    if (qobject_cast<QCheckBox const*>(w))
        return {maker<QCheckBox>(), {}};
    if (qobject_cast<QRadioButton const*>(w))
        return {maker<QRadioButton>(), {}};
    if (qobject_cast<QPushButton const*>(w))
        return {maker<QPushButton>(), {}};
    if (qobject_cast<QToolButton const*>(w))
        return {maker<QToolButton>(), {}};
    if (qobject_cast<QLineEdit const*>(w))
        return {maker<QLineEdit>(), {}};
    if (qobject_cast<QDoubleSpinBox const*>(w))
        return {maker<QDoubleSpinBox>(), {}};
    if (qobject_cast<QSpinBox const*>(w))
        return {maker<QSpinBox>(), {}};
    if (qobject_cast<QGroupBox const*>(w))
        return {maker<QGroupBox>(), {}};
    if (qobject_cast<QScrollArea const*>(w))
        return {maker<QScrollArea>(), {}};
    if (qobject_cast<QTableWidget const*>(w))
        return {maker<QTableWidget>(), {}};
    if (qobject_cast<QTableView const*>(w))
        return {maker<QTableView>(), {}};
    if (qobject_cast<QListWidget const*>(w))
        return {maker<QListWidget>(), {}};
    if (qobject_cast<QListView const*>(w))
        return {maker<QListView>(), {}};
    if (qobject_cast<QLabel const*>(w))
        return {maker<QLabel>(), {}};
    if (qobject_cast<QFrame const*>(w))
        return {maker<QFrame>(), {}};
    return {maker<QWidget>(), {}};
}

std::vector<page_shape> shapes_of(model_device& d) {
    QWidget stack;
    auto root = build_pages(d, stack);
    std::vector<page_shape> out;
    for (auto* page : stack.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        page_shape shape;
        for (auto* w : page->findChildren<QWidget*>())
            if (!made_by_qt(w)) {
                shape.push_back(plain_of(w));
                shape.back().text = text_of(w);
            }
        out.push_back(std::move(shape));
    }
    return out;
}

void build_plain(std::vector<page_shape> const& shapes, QWidget& stack) {
    for (auto const& shape : shapes) {
        auto* page = new QWidget(&stack);
        auto* layout = new QVBoxLayout(page);
        for (auto const& w : shape) {
            QWidget* made = w.make(page);
            if (!w.items.isEmpty())
                static_cast<QComboBox*>(made)->addItems(w.items);
            if (!w.text.isEmpty())
                set_text(made, w.text);
            layout->addWidget(made);
        }
        page->ensurePolished();
        layout->activate();
    }
}

// One model's device, made once, and the plain shape of its pages.
struct measured {
    explicit measured(bench_model const& m) : device(m), shapes(shapes_of(device)) {}
    model_device device;
    std::vector<page_shape> shapes;
    std::size_t widgets() const {
        std::size_t n = 0;
        for (auto const& s : shapes)
            n += s.size();
        return n;
    }
};

void model_pages(benchmark::State& st, measured* m) {
    for (auto _ : st) {
        QWidget stack;
        auto root = build_pages(m->device, stack);
        benchmark::DoNotOptimize(root.get());
    }
}

void plain_widgets(benchmark::State& st, measured* m) {
    for (auto _ : st) {
        QWidget stack;
        build_plain(m->shapes, stack);
        benchmark::DoNotOptimize(&stack);
    }
}

// Every leaf of `v` given another value of its kind: booleans flipped, numbers
// and a string's last digit or letter moved by one.
void change_every_leaf(value& v) {
    if (v.is_object()) {
        for (auto& member : v.get_object())
            change_every_leaf(member.second);
    } else if (v.is_array()) {
        for (auto& item : v.get_array())
            change_every_leaf(item);
    } else if (v.is_bool()) {
        v = !v.get_bool();
    } else if (v.is_int()) {
        v = static_cast<long>(v.get_int() ^ 1);
    } else if (v.is_uint()) {
        v = static_cast<unsigned long>(v.get_uint() ^ 1);
    } else if (v.is_double()) {
        v = v.get_double() + 1;
    } else if (v.is_string() && !v.get_string().empty()) {
        char& last = v.get_string().back();
        if (last >= '0' && last <= '9')
            last = last == '9' ? '0' : static_cast<char>(last + 1);
        else if (last >= 'a' && last <= 'z')
            last = last == 'z' ? 'a' : static_cast<char>(last + 1);
        else if (last >= 'A' && last <= 'Z')
            last = last == 'Z' ? 'A' : static_cast<char>(last + 1);
    }
}

struct model_times {
    double pages = 1e300;
    double plain = 1e300;
    // The refresh with the page that costs most shown, and that page.
    double refresh = 0;
    std::string refresh_page;
};

// The pages, the plain widgets and the refresh timed in turn, round after
// round, each kept by its fastest round: a busy spell slows all three alike
// rather than one side of a ratio. The refresh is timed as the window runs
// it: every page built in a page viewer, one of them shown, and a read that
// lays the served tree, or the one with every leaf changed, over the pages'
// tree, as a read's finish does, followed by the root's refresh. Each page is
// shown in turn, and the page whose refresh costs most gives the figure.
// Each round shows each page `refreshes` times, and times a refresh each
// time, the reads alternating between the two trees.
model_times time_model(measured& m, int rounds, int refreshes, std::string const& only_page,
                       bool open_sections) {
    model_times t;
    qor::pd::page_viewer viewer;
    auto root = qor::pd::settings_page_for(qor::core::device_type{m.device.model.code})(
        m.device.device.get());
    root->shown_in(&viewer, nullptr, {});
    root->init_ui(nullptr);
    viewer.add_settings(root.get());
    viewer.finalize();
    std::vector<QString> names;
    for (auto const& child : root->get_children())
        if (child->get_ui_type() == qor::pd::generic_setting::ui_type::page) {
            viewer.set_current_view(QString::fromStdString(child->get_name()));
            if (only_page.empty() || only_page == child->get_name())
                names.push_back(QString::fromStdString(child->get_name()));
        }
    std::vector<double> refresh(names.size(), 1e300);
    value* tree = m.device.parts.store->tree.is_object() ? &m.device.parts.store->tree : nullptr;
    value const served = tree ? *tree : value();
    value changed = served;
    change_every_leaf(changed);
    bool read_changed = false;
    for (int round = 0; round < rounds; ++round) {
        t.pages = std::min(t.pages, bench::thread_cpu_seconds([&] {
                               QWidget stack;
                               auto built = build_pages(m.device, stack);
                               benchmark::DoNotOptimize(built.get());
                           }));
        t.plain = std::min(t.plain, bench::thread_cpu_seconds([&] {
                               QWidget stack;
                               build_plain(m.shapes, stack);
                               benchmark::DoNotOptimize(&stack);
                           }));
        // A refresh takes tens of microseconds, a page build milliseconds:
        // a moment's disturbance spoils a whole refresh, so each round shows
        // every page several times, and each time times one refresh after a
        // read that changes every leaf.
        for (int pass = 0; pass < refreshes; ++pass)
            for (std::size_t k = 0; k < names.size(); ++k) {
                std::size_t const i = (k + static_cast<std::size_t>(round + pass)) % names.size();
                viewer.set_current_view(names[i]);
                // Its sections as open as the user can make them: a closed
                // one waits until it opens.
                if (open_sections)
                    for (auto* section : viewer.get_stack()
                                             ->currentWidget()
                                             ->findChildren<qor::pd::collapsible_section*>())
                        section->expand();
                read_changed = !read_changed;
                if (tree)
                    tree->move_underlying(value(read_changed ? changed : served));
                refresh[i] =
                    std::min(refresh[i], bench::thread_cpu_seconds([&] { root->update(); }));
            }
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (refresh[i] > t.refresh) {
            t.refresh = refresh[i];
            t.refresh_page = names[i].toStdString();
        }
    if (tree)
        tree->move_underlying(value(served));
    return t;
}

// For a look at one model's spread: ./page_build_bench --benchmark_filter=NAME.
void register_model(measured& m) {
    std::string const name = m.device.model.name;
    for (auto const& [kind, run] :
         {std::pair{"model_pages/", &model_pages}, std::pair{"plain_widgets/", &plain_widgets}})
        benchmark::RegisterBenchmark((kind + name).c_str(), run, &m)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFile sheet(PD_SOURCE_DIR "/res/stylesheet.qss.in");
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QApplication::setPalette(qor::theme::build_palette(qor::theme::light));
        app.setStyleSheet(qor::theme::fill_template(
            QString::fromUtf8(sheet.readAll()), qor::theme::get_theme_tokens(qor::theme::light)));
    }
    // --model=NAME keeps that model alone, --page=NAME times the refresh with
    // that page shown alone, --rounds=N sets the rounds (15) and
    // --refreshes=N the times each page is shown and refreshed in a round
    // (4), for a look under callgrind. A shown page has every section open, the most it can
    // show; --closed-sections leaves them closed, as a page first shows. Google Benchmark's own
    // runs only when asked for by its flags: the alternated rounds below give the verdicts.
    std::string only;
    std::string only_page;
    int rounds = 15;
    int refreshes = 4;
    bool open_sections = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg.rfind("--model=", 0) == 0)
            only = arg.substr(8);
        else if (arg.rfind("--page=", 0) == 0)
            only_page = arg.substr(7);
        else if (arg == "--closed-sections")
            open_sections = false;
        else if (arg.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.rfind("--refreshes=", 0) == 0)
            refreshes = std::max(1, std::atoi(arg.c_str() + 12));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    bool const asked = argc > 1;
    benchmark::Initialize(&argc, argv);
    std::vector<bench_model> models;
    for (auto const& m : all_models)
        if (only.empty() || only == m.name)
            models.push_back(m);
    if (models.empty()) {
        std::fprintf(stderr, "no model named %s\n", only.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<measured>> all;
    for (auto const& m : models) {
        all.push_back(std::make_unique<measured>(m));
        register_model(*all.back());
        std::printf("%s: %zu pages, %zu widgets of their own\n", m.name, all.back()->shapes.size(),
                    all.back()->widgets());
    }
    // The biggest trees, by pages and by widgets.
    std::size_t most_pages = 0;
    std::size_t most_widgets = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i]->shapes.size() > all[most_pages]->shapes.size())
            most_pages = i;
        if (all[i]->widgets() > all[most_widgets]->widgets())
            most_widgets = i;
    }
    std::printf("biggest page trees: %s (%zu pages), %s (%zu widgets)\n", models[most_pages].name,
                all[most_pages]->shapes.size(), models[most_widgets].name,
                all[most_widgets]->widgets());
    if (asked)
        benchmark::RunSpecifiedBenchmarks();
    bool all_met = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        model_times const t = time_model(*all[i], rounds, refreshes, only_page, open_sections);
        double const ratio = t.pages / t.plain;
        double const refresh = t.refresh / t.plain;
        bool const met = ratio <= 1.5 && refresh <= 0.01;
        all_met = all_met && met;
        std::printf("%s: model pages / plain widgets = %.2f (goal at most 1.5: %s); refresh after "
                    "a read changing every leaf / plain widgets = %.4f, %.2f ms, \"%s\" shown "
                    "(goal at most 0.01: %s)\n",
                    models[i].name, ratio, ratio <= 1.5 ? "met" : "NOT met", refresh,
                    t.refresh * 1e3, t.refresh_page.c_str(), refresh <= 0.01 ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("every model: %s\n", all_met ? "met" : "NOT met");
    all.clear();
    benchmark::Shutdown();
    return 0;
}
