// Every page of every model over blocks no rule settles: showing pages, in
// any order and any number of times, writes nothing, before and after the
// user has edited any page; every list and box shows its node or nothing.
#include "core/event_manager.h"
#include "gui/settings/leaf_settings.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/models/zentra_device.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::generic_setting;

struct walk_case {
    unsigned type;
    // 0: random bytes; 1: every byte 0xFF; 2: every byte 0x00; 3: 0x55 and 0xAA.
    int fill;
    // The FlexRay controller's component info, when it reports one: above 1
    // it offers every mode.
    unsigned flexray_info = 0;
};

std::vector<std::uint8_t> block_of(zentra::blocks const& layout, int fill, unsigned seed) {
    std::vector<std::uint8_t> block(layout.size());
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i < block.size(); ++i) {
        switch (fill) {
        case 0:
            block[i] = static_cast<std::uint8_t>(rng());
            break;
        case 1:
            block[i] = 0xFF;
            break;
        case 2:
            block[i] = 0x00;
            break;
        default:
            block[i] = i % 2 ? 0xAA : 0x55;
        }
    }
    return block;
}

std::string path_of(generic_setting const* s) {
    std::string out;
    for (; s; s = s->get_parent())
        out = "/" + s->get_name() + out;
    return out;
}

// Every list and box built under `s` shows its node, or shows nothing. What
// waits to be shown (a closed section) shows the tree when it opens.
void expect_shown(generic_setting const* s) {
    if (s->waits_for_show())
        return;
    if (auto* list = dynamic_cast<qor::pd::list_setting const*>(s);
        list && list->get_widget() && list->get_value()) {
        auto* combo = qobject_cast<QComboBox*>(list->get_widget());
        value const& node = *list->get_value();
        if (combo && combo->currentIndex() >= 0) {
            EXPECT_TRUE(node.is_string() && combo->currentText().toStdString() == node.get_string())
                << path_of(s) << " shows " << combo->currentText().toStdString() << " over "
                << (node.can_conv<std::string>() ? node.conv<std::string>() : "?");
        }
    }
    if (auto* box = dynamic_cast<qor::pd::check_box_setting const*>(s);
        box && box->get_widget() && box->get_value()) {
        auto* check = qobject_cast<QCheckBox*>(box->get_widget());
        value const& node = *box->get_value();
        if (check && node.can_conv<bool>()) {
            EXPECT_EQ(check->isChecked(), node.conv<bool>() != box->inverted) << path_of(s);
        }
    }
    for (auto const& child : s->get_children())
        expect_shown(child.get());
}

// A scalar as a number where it is one (a bool as 0 or 1), else its text:
// a box writes a bool over an integer node, which reads back as a number.
std::string leaf_text(value const& v) {
    if (v.is_bool())
        return v.get_bool() ? "1" : "0";
    if (v.can_conv<std::string>())
        return v.conv<std::string>();
    return "?";
}

// The first leaf where the tree and what the device reads back differ.
std::string first_difference(value const& tree, value const& read, std::string const& at) {
    if (tree.is_object() && read.is_object()) {
        for (auto const& [key, member] : tree.get_object()) {
            value const* other = read.getp(key);
            if (!other)
                continue;
            auto found = first_difference(member, *other, at + "." + key);
            if (!found.empty())
                return found;
        }
        return {};
    }
    if (tree.is_array() && read.is_array()) {
        auto const& a = tree.get_array();
        auto const& b = read.get_array();
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            auto found = first_difference(a[i], b[i], at + "[" + std::to_string(i) + "]");
            if (!found.empty())
                return found;
        }
        return {};
    }
    std::string const mine = leaf_text(tree), theirs = leaf_text(read);
    if (mine == theirs)
        return {};
    return at + ": the tree holds " + mine + ", the device " + theirs;
}

// Text a user may type into a line edit: the first its validator takes.
void type_into(QLineEdit* edit) {
    static char const* const texts[] = {"1", "10.1.2.3", "00:11:22:33:44:55", "255", "65535", "15",
                                        "7", "0"};
    for (char const* t : texts) {
        QString text = t;
        int pos = 0;
        if (edit->validator() && edit->validator()->validate(text, pos) != QValidator::Acceptable)
            continue;
        if (edit->text() == text)
            continue;
        edit->setText(text);
        return;
    }
}

class page_walk : public ::testing::TestWithParam<walk_case> {};

TEST_P(page_walk, showing_never_writes_and_never_undoes_an_edit) {
    ensure_qt_app();
    modal_answerer answers;
    // Every question a tick asks is answered yes, as a user may.
    for (int i = 0; i < 1000; ++i)
        answers.buttons.push_back(QMessageBox::Yes);
    unsigned const type = GetParam().type;
    zentra::blocks const layout(type);
    auto const block = block_of(layout, GetParam().fill, type + 17u);
    zentra::options o;
    o.updater = true;
    if (GetParam().flexray_info != 0) {
        qor::core::chip_info chip;
        chip.name = "XPM-02-F";
        chip.properties["component_info"] =
            value(static_cast<unsigned long>(GetParam().flexray_info));
        o.chips = {chip};
    }
    qor::core::event_manager events;
    std::vector<std::string> errors;
    events.add_event_callback([&](std::string text, qor::core::event_level level) {
        if (level == qor::core::event_level::error)
            errors.push_back(std::move(text));
    });
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, &events);
    auto d = zentra::make(type, layout.decode(block), o);
    value const stored = d.tree();
    auto root = qor::pd::settings_page_for(qor::core::device_type{type})(d.get());
    root->init_ui(nullptr);
    QWidget stack;
    std::vector<generic_setting*> pages;
    for (auto const& child : root->get_children())
        if (child->get_ui_type() == generic_setting::ui_type::page)
            pages.push_back(child.get());
    ASSERT_FALSE(pages.empty());

    auto const show_all = [&](bool backwards) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto* p = pages[backwards ? pages.size() - 1 - i : i];
            if (!p->get_widget())
                p->init(&stack);
            p->refresh();
        }
    };
    show_all(false);
    ASSERT_EQ(d.tree(), stored) << "showing every page changed the tree";
    show_all(true);
    root->update();
    ASSERT_EQ(d.tree(), stored) << "showing every page again changed the tree";
    expect_shown(root.get());

    // Each page edited as a user would: every box it shows ticked or cleared
    // and every list moved on by one, then every page shown again.
    for (auto* edited : pages) {
        SCOPED_TRACE("edited " + edited->get_name());
        edited->refresh();
        QWidget* w = edited->get_widget();
        for (auto* check : w->findChildren<QCheckBox*>()) {
            if (check->isEnabled() && check->isVisibleTo(w))
                check->setChecked(!check->isChecked());
        }
        for (auto* combo : w->findChildren<QComboBox*>()) {
            if (combo->isEnabled() && combo->isVisibleTo(w) && combo->count() > 0)
                combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        }
        for (auto* edit : w->findChildren<QLineEdit*>()) {
            if (edit->isEnabled() && edit->isVisibleTo(w) && !edit->isReadOnly())
                type_into(edit);
        }
        for (auto* spin : w->findChildren<QAbstractSpinBox*>()) {
            if (spin->isEnabled() && spin->isVisibleTo(w))
                spin->stepBy(1);
        }
        value const after_edit = d.tree();
        // What the editors let the user enter, the device write stores.
        {
            std::vector<std::uint8_t> written = block;
            errors.clear();
            EXPECT_TRUE(
                serializer->set(after_edit, written.data(), static_cast<unsigned>(written.size())));
            EXPECT_TRUE(errors.empty()) << errors.front();
            value const read =
                serializer->get(written.data(), static_cast<unsigned>(written.size()));
            std::string const lost = first_difference(after_edit, read, "");
            EXPECT_TRUE(lost.empty()) << lost;
        }
        for (auto* shown : pages) {
            shown->refresh();
            ASSERT_EQ(d.tree(), after_edit) << "showing " << shown->get_name() << " changed what "
                                            << edited->get_name() << " stored";
        }
        root->update();
        ASSERT_EQ(d.tree(), after_edit) << "a refresh of every page changed the tree";
        expect_shown(root.get());
    }
    EXPECT_NE(d.tree(), stored) << "the walk edited nothing";
}

std::vector<walk_case> every_model() {
    std::vector<walk_case> out;
    // Random bytes for every model, and for a FlexRay controller offering
    // every mode; every byte at one end for the tap pages, which derive
    // most from their bytes.
    for (auto const& m : zentra::models())
        out.push_back({m.type, 0});
    out.push_back({21u, 0, 2});
    out.push_back({13u, 1});
    return out;
}

INSTANTIATE_TEST_SUITE_P(models, page_walk, ::testing::ValuesIn(every_model()),
                         [](auto const& info) {
                             return "type_" + std::to_string(info.param.type) + "_fill_" +
                                    std::to_string(info.param.fill) + "_flexray_" +
                                    std::to_string(info.param.flexray_info);
                         });

} // namespace
