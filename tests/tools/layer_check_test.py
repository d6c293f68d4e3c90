#!/usr/bin/env python3
"""tools/layer_check on small trees made in a temporary folder."""

import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "layer_check")
loader = importlib.machinery.SourceFileLoader("layer_check", TOOL)
spec = importlib.util.spec_from_loader("layer_check", loader)
layer_check = importlib.util.module_from_spec(spec)
loader.exec_module(layer_check)

# Each folder includes only what lies below it.
CLEAN = {
    "libtorvex/usb.h": "",
    "qorzen/event/api_event.h": "",
    "qorzen/base/network.h": '#include "qorzen/event/api_event.h"\n',
    "qorzen/device/device.h": (
        '#include "qorzen/base/network.h"\n#include "qorzen/event/api_event.h"\n'
        '#include "libtorvex/usb.h"\n'
    ),
    "qorzen/device/device.cpp": '#include "qorzen/device/device.h"\n#include "near.h"\n',
    "qorzen/device/near.h": "",
    "core/device/device.h": '#include "qorzen/device/device.h"\n',
    "gui/dialogs/modal_call.h": "",
    "gui/pages/page.cpp": (
        '#include "gui/dialogs/modal_call.h"\n#include "core/device/device.h"\n'
        "void f() {\n"
        "    modal_call::run(this, [&] { box.exec(); });\n"
        "    modal_call::run(this, [&] {\n        if (menu.isVisible())\n"
        "            menu.exec(pos());\n    });\n"
        '    // a menu.exec() in a comment, and "wait.exec()" in a string\n'
        "}\n"
    ),
    "gui/main.cpp": "int main() { return application::get_instance()->exec(argc, argv); }\n",
    "gui/application.h": "class application {\n    int exec(int& argc, char** argv);\n};\n",
    "gui/application.cpp": "int application::exec(int& argc, char** argv) {\n"
    "    return QApplication::exec();\n}\n",
    "tools/gallery/main.cpp": "int main(int argc, char** argv) {\n"
    "    QApplication app(argc, argv);\n    return app.exec();\n}\n",
    # an include the compiler never sees
    "gui/dialogs/note.h": '/*\n#include "gui/application.h"\n*/\n// #include "gui/application.h"\n',
    "sim/device.h": '#include "core/device/device.h"\n',
    "tests/support/fixture.h": '#include "sim/device.h"\n',
    "tools/simd/main.cpp": '#include "sim/device.h"\n',
}


class LayerCheckTest(unittest.TestCase):
    def faults(self, changes):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**CLEAN, **changes}.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w") as f:
                    f.write(text)
            return layer_check.check(root)

    def test_a_tree_in_order_passes(self):
        self.assertEqual(self.faults({}), [])

    def test_each_fault_is_named_on_a_line_of_its_own(self):
        cases = [
            # one include put back into a lower folder of qorzen
            ({"qorzen/event/api_event.cpp": '#include "qorzen/device/device.h"\n'},
             ["qorzen/event/api_event.cpp:1 -> qorzen/device/device.h: qorzen/event/ is below"
              " qorzen/device/ and includes qorzen/device/",
              "qorzen/device/ and qorzen/event/ include each other",
              "includes in a cycle: qorzen/base/, qorzen/device/, qorzen/event/"]),
            # between the top folders
            ({"qorzen/device/extra.h": '#include "core/device/device.h"\n'},
             ["qorzen/device/extra.h:1 -> core/device/device.h: qorzen/ is below core/",
              "core/device/ and qorzen/device/ include each other"]),
            ({"core/device/x.h": '\n#include "gui/pages/page.cpp"\n'},
             ["core/device/x.h:2 -> gui/pages/page.cpp: core/ is below gui/",
              "core/device/ and gui/pages/ include each other"]),
            # folders of one rank include one way only
            ({"gui/models/m.h": "", "gui/pages/p.h": '#include "gui/models/m.h"\n',
              "gui/models/m.cpp": '#include "gui/pages/p.h"\n'},
             ["gui/models/ and gui/pages/ include each other (1 and 1 includes):"
              " gui/models/m.cpp:1 -> gui/pages/p.h and gui/pages/p.h:1 -> gui/models/m.h"]),
            # a folder the table does not place
            ({"qorzen/newfolder/n.h": '#include "qorzen/base/network.h"\n'},
             ["qorzen/newfolder/n.h:1 -> qorzen/base/network.h: qorzen/newfolder/ is not in the"
              " layer table of qorzen/"]),
            # tools, benchmarks and the simulators stay off the test tree
            ({"tools/simd/main.cpp": '#include "../../tests/support/fixture.h"\n'},
             ["tools/simd/main.cpp:1 -> tests/support/fixture.h: tools/ includes the test tree"]),
            ({"bench/b.cpp": '#include "tests/support/fixture.h"\n'},
             ["bench/b.cpp:1 -> tests/support/fixture.h: bench/ includes the test tree"]),
            ({"sim/x.h": '#include "tests/support/fixture.h"\n'},
             ["sim/x.h:1 -> tests/support/fixture.h: sim/ includes the test tree",
              "sim/ and tests/support/ include each other"]),
            # nested event loops outside the one call that runs them
            ({"gui/pages/wait.cpp": "void f() {\n    modal_call::run(this, [] {});\n"
              "    loop.exec(QEventLoop::ExcludeUserInputEvents);\n}\n"},
             ["gui/pages/wait.cpp:3: nested event loop outside modal_call::run"]),
            ({"core/x.cpp": "int f(Dialog* d) { return d->exec(); }\n"},
             ["core/x.cpp:1: nested event loop outside modal_call::run"]),
            # a dialog's own exec(), bare or through its Qt base
            ({"gui/dialogs/d.cpp": "int d::run() {\n    return exec();\n}\n"
              "int d::again() { return QDialog::exec(); }\n"},
             ["gui/dialogs/d.cpp:2: nested event loop outside modal_call::run",
              "gui/dialogs/d.cpp:4: nested event loop outside modal_call::run"]),
            # what the compiler never sees: a branch of #if 0, a raw string, a comment
            ({"gui/pages/off.cpp": '#if 0\n#include "gui/application.h"\n#endif\n'}, []),
            ({"gui/pages/off.cpp": '#if 0\n#include "gui/application.h"\n#else\n'
              '#include "gui/application.h"\n#endif\n'},
             ["gui/pages/off.cpp:4 -> gui/application.h: gui/pages/ is below gui/"]),
            ({"gui/pages/off.cpp": '#if 1\n#else\n#include "gui/application.h"\n#endif\n'
              '#if 0\n#ifdef X\n#else\n#include "gui/application.h"\n#endif\n'
              '#elif Y\n#include "gui/application.h"\n#endif\n'},
             ["gui/pages/off.cpp:11 -> gui/application.h: gui/pages/ is below gui/"]),
            ({"gui/pages/text.cpp": 'auto a = R"(\n#include "gui/application.h"\n)";\n'
              'auto b = u8R"x(\n#include "gui/application.h"\n)" menu.exec();\n)x";\n'
              '#include "gui/application.h"\n'},
             ["gui/pages/text.cpp:8 -> gui/application.h: gui/pages/ is below gui/"]),
            ({"gui/pages/note.cpp": '// an old include \\\n#include "gui/application.h"\n'
              '/* a block\n * #include "gui/application.h"\n */ int x;\n'}, []),
            ({"gui/pages/off.cpp": "void f() {\n#if 0\n    menu.exec();\n#endif\n}\n"}, []),
            # a nested loop on a line that names the application is still one
            ({"gui/pages/w.cpp": "void f() {\n    if (app) dialog.exec();\n"
              "    application::get_instance()->dialog()->exec();\n}\n"},
             ["gui/pages/w.cpp:2: nested event loop outside modal_call::run",
              "gui/pages/w.cpp:3: nested event loop outside modal_call::run",
              "gui/pages/w.cpp:3: application::get_instance below the shell"]),
            # an angled include reaches the tree through the root as a quoted one
            ({"gui/pages/up.cpp": "#include <gui/application.h>\n"},
             ["gui/pages/up.cpp:1 -> gui/application.h: gui/pages/ is below gui/"]),
            ({"tools/simd/main.cpp": "#include <tests/support/fixture.h>\n"},
             ["tools/simd/main.cpp:1 -> tests/support/fixture.h: tools/ includes the test tree"]),
            # calls that run a loop of their own
            ({"gui/pages/box.cpp": 'void f() {\n    QMessageBox::information(nullptr, "a", "b");\n'
              "    auto path = QFileDialog::getOpenFileName(this);\n"
              "    QInputDialog::getText(this);\n    QColorDialog::getColor();\n"
              "    QFontDialog::getFont(&ok);\n"
              "    connect(b, &QPushButton::clicked, d, &QDialog::exec);\n"
              "    std::invoke(&QMenu::exec, m);\n    QCoreApplication::processEvents();\n"
              "    modal_call::run(this, [&] { QMessageBox::about(this, t, u); });\n}\n"},
             [f"gui/pages/box.cpp:{line}: nested event loop outside modal_call::run"
              for line in range(2, 10)]),
            # a member pointer to any class's exec(), events sent by hand, the
            # program's own loop run below the shell
            ({"gui/pages/own.cpp": "void f() {\n    std::invoke(&qor::pd::busy_box::exec, box);\n"
              "    QCoreApplication::sendPostedEvents();\n    QCoreApplication::exec();\n"
              "    app.exec();\n    QApplication::exec();\n}\n"},
             [f"gui/pages/own.cpp:{line}: nested event loop outside modal_call::run"
              for line in range(2, 7)]),
            ({"sim/gui/own.cpp": "int f() { return QApplication::exec(); }\n",
              "core/own.cpp": "void f() { qApp->exec(); }\n"},
             ["core/own.cpp:1: nested event loop outside modal_call::run",
              "sim/gui/own.cpp:1: nested event loop outside modal_call::run"]),
            # a progress dialog made modal runs the events at each step; one
            # left modeless, and a modal window of the program's own, do not
            ({"gui/pages/p.cpp": "void f() {\n"
              '    QProgressDialog progress("a", "b", 0, 9, this);\n'
              "    progress.setWindowModality(Qt::WindowModal);\n"
              "    auto* other = new QProgressDialog(this);\n    other->setModal(true);\n"
              "    auto* own = new progress_window(this);\n"
              "    own->setWindowModality(Qt::ApplicationModal);\n"
              "    QProgressDialog quiet;\n    quiet.setValue(3);\n}\n"
              "class busy : public QProgressDialog {\n"
              "    busy() { setWindowModality(Qt::ApplicationModal); }\n};\n"
              "void g(busy* b) { b->setAttribute(Qt::WA_ShowModal); }\n"},
             ["gui/pages/p.cpp:3: nested event loop in a modal QProgressDialog",
              "gui/pages/p.cpp:5: nested event loop in a modal QProgressDialog",
              "gui/pages/p.cpp:12: nested event loop in a modal QProgressDialog",
              "gui/pages/p.cpp:14: nested event loop in a modal QProgressDialog"]),
            # a tool paints with no main loop to nest in
            ({"tools/gallery/shot.cpp": "void f() { QApplication::processEvents(); }\n"}, []),
            # a lambda held under a name: its only use an argument of run
            ({"gui/pages/l.cpp": "void f(QDialog& d) {\n"
              "    auto f = [&] {\n        if (d.isVisible()) {\n            d.exec();\n"
              "        }\n    };\n    modal_call::run(&d, f);\n}\nvoid g() { f(); }\n"
              "void h(QDialog& d) { auto run = [&] { d.exec(); }; modal_call::run(&d, run); }\n"},
             []),
            ({"gui/pages/l.cpp": "void f(QDialog& d) {\n"
              "    auto f = [&] { d.exec(); };\n    modal_call::run(&d, f);\n    f();\n}\n"
              "void g(QDialog& d) {\n    auto f = [&] { QFileDialog::getOpenFileName(); };\n"
              "    QTimer::singleShot(0, f);\n"
              "    QTimer::singleShot(0, [&] { d.exec(); });\n}\n"},
             ["gui/pages/l.cpp:2: nested event loop outside modal_call::run",
              "gui/pages/l.cpp:7: nested event loop outside modal_call::run",
              "gui/pages/l.cpp:9: nested event loop outside modal_call::run"]),
            # a lambda inside it runs later, outside the run
            ({"gui/pages/q.cpp": "void h(QDialog& d) {\n"
              "    auto f = [&] { QTimer::singleShot(0, [&] { d.exec(); }); };\n"
              "    modal_call::run(&d, f);\n}\n"},
             ["gui/pages/q.cpp:2: nested event loop outside modal_call::run"]),
            # a prompt seam the file calls only inside run, and only that seam
            ({"gui/wbms/wbms_spi_settings.cpp": "void show_invalid_input(QWidget* p) {\n"
              '    QMessageBox::critical(p, "a", "b");\n}\nvoid s::ask() {\n'
              "    modal_call::run(this, [&] { prompts.invalid_input(this); });\n}\n"}, []),
            ({"gui/wbms/wbms_spi_settings.cpp": "void show_invalid_input(QWidget* p) {\n"
              '    QMessageBox::critical(p, "a", "b");\n}\nvoid s::ask() {\n'
              "    prompts.invalid_input(this);\n}\n",
              "gui/wbms/other.cpp": "void show_invalid_input(QWidget* p) {\n"
              '    QMessageBox::critical(p, "a", "b");\n}\nvoid s::ask() {\n'
              "    modal_call::run(this, [&] { prompts.invalid_input(this); });\n}\n"},
             ["gui/wbms/other.cpp:2: nested event loop outside modal_call::run",
              "gui/wbms/wbms_spi_settings.cpp:2: nested event loop outside modal_call::run"]),
            # below the shell nothing asks the process for the window
            ({"gui/pages/s.cpp": "namespace qor::pd { class application; }\nvoid f() {\n"
              "    auto* w = qobject_cast<QMainWindow*>(qApp->activeWindow());\n"
              "    QApplication::activeWindow();\n    for (auto* t : QApplication::topLevelWidgets())\n"
              "        ;\n    qor::pd::application::get_instance()->get_window();\n"
              "    application::event_manager();\n}\n",
              "gui/application.cpp": "void application::f() { qApp->setStyleSheet(s); }\n"},
             ["gui/pages/s.cpp:3: qApp below the shell",
              "gui/pages/s.cpp:4: QApplication::activeWindow below the shell",
              "gui/pages/s.cpp:5: QApplication::topLevelWidgets below the shell",
              "gui/pages/s.cpp:7: qor::pd::application::get_instance below the shell",
              "gui/pages/s.cpp:8: application::event_manager below the shell"]),
            # nor through the GUI application, the focus or a widget's window
            ({"gui/device/g.cpp": "void v::f() {\n    qGuiApp->palette();\n"
              "    auto* w = QApplication::focusWidget()->window();\n"
              "    auto* h = dynamic_cast<window_host*>(window());\n"
              "    auto* m = qobject_cast<QMainWindow*>(parentWidget()->window());\n"
              "    auto* c = (qor::pd::window_host*)w;\n"
              "    auto* d = static_cast<window_host*>(w);\n"
              "    QWidget* top = window();\n    auto* e = focusWidget();\n}\n"},
             ["gui/device/g.cpp:2: qGuiApp below the shell",
              "gui/device/g.cpp:3: focusWidget()->window() below the shell",
              "gui/device/g.cpp:4: dynamic_cast<window_host*>(window()) below the shell",
              "gui/device/g.cpp:5: qobject_cast<QMainWindow*>(parentWidget()->window()) below",
              "gui/device/g.cpp:6: (qor::pd::window_host*) below the shell",
              "gui/device/g.cpp:7: static_cast<window_host*> below the shell"]),
            # a handle gives back the role it was handed; a wider role is not found
            ({"gui/dialogs/window_host.h": "template <class Role> class host_ref {\n"
              "    Role* get() const { return dynamic_cast<Role*>(o); }\n};\n",
              "gui/firmware/fw_page.cpp": "void fw_page::f(firmware_host* h) {\n"
              "    auto* flash = dynamic_cast<flash_host*>(h);\n"
              "    auto* all = reinterpret_cast<qor::pd::window_host const*>(h);\n}\n"},
             ["gui/firmware/fw_page.cpp:2: dynamic_cast<flash_host*> below the shell",
              "gui/firmware/fw_page.cpp:3: reinterpret_cast<qor::pd::window_host const*> below"]),
            # the uses that do not look for the window, where they are and only there
            ({"gui/dialogs/modal_call.cpp": "modal_call::scope::scope() {\n"
              "    if (auto* app = QCoreApplication::instance())\n        app->f();\n}\n"
              "void modal_call::end_all() {\n    for (auto* w : QApplication::topLevelWidgets())\n"
              "        w->f();\n}\nvoid modal_call::other() {\n"
              "    for (auto* w : QApplication::topLevelWidgets())\n        w->f();\n}\n",
              "gui/device/device_view.cpp": "void device_view::register_disconnect_handle() {\n"
              "    device->add_handle([told] {\n        if (auto* app = QCoreApplication::instance())\n"
              "            QMetaObject::invokeMethod(app, [told] {});\n    });\n}\n"},
             ["gui/dialogs/modal_call.cpp:10: QApplication::topLevelWidgets below the shell"]),
            # a top folder the table does not hold, read all the same
            ({"util/x.h": '#include "gui/application.h"\n', "util/y.h": "",
              "core/a.cpp": '#include "util/y.h"\n'},
             ["util/x.h: util/ is a folder missing from the table"]),
            # build trees and folders of no source are no layer
            ({"build-tsan/gen/x.cpp": '#include "gui/application.h"\n',
              "cmake/pd.cmake": "", "res/style.qss": ""}, []),
            # a cycle of three folders of one rank, no pair of them both ways
            ({"gui/models/m.h": '#include "gui/pages/p.h"\n',
              "gui/pages/p.h": '#include "gui/viewer/v.h"\n',
              "gui/viewer/v.h": '#include "gui/models/m.h"\n'},
             ["includes in a cycle: gui/models/, gui/pages/, gui/viewer/"]),
            # every kind of source file is read
            ({f"gui/pages/{name}": '#include "gui/application.h"\n'
              for name in ["b.inc", "c.ipp", "d.hpp", "e.cc", "f.cxx"]},
             [f"gui/pages/{name}:1 -> gui/application.h: gui/pages/ is below gui/"
              for name in ["b.inc", "c.ipp", "d.hpp", "e.cc", "f.cxx"]]),
            # includes in every spelling the compiler reads
            ({"gui/pages/s.cpp": '%:include "gui/application.h"\n#include \\\n'
              '  "gui/application.h"\n#define SHELL "gui/application.h"\n#include SHELL\n'
              '#include "gui/nowhere.h"\n'},
             ["gui/pages/s.cpp:1 -> gui/application.h: gui/pages/ is below gui/",
              "gui/pages/s.cpp:2 -> gui/application.h: gui/pages/ is below gui/",
              "gui/pages/s.cpp:5: an include the check cannot read: SHELL",
              "gui/pages/s.cpp:6: \"gui/nowhere.h\" names no file of the tree"]),
            # a precompiled header is an include of every unit below its CMake file
            ({"gui/main_window.h": "", "gui/main_window.cpp": "",
              "gui/CMakeLists.txt": "# target_precompile_headers(x PRIVATE main_window.h)\n"
              "pd_add_layer(qor_gui_archive SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR})\n"
              "target_precompile_headers(qor_gui_archive\n    PRIVATE main_window.h <QWidget>)\n",
              "tests/gui/t.cpp": "",
              "tests/CMakeLists.txt": "target_precompile_headers(t PRIVATE\n"
              '    "${PROJECT_SOURCE_DIR}/gui/main_window.h" <gui/dialogs/modal_call.h>)\n'},
             ["gui/CMakeLists.txt:3 -> gui/main_window.h: gui/pages/ is below gui/"]),
            ({"core/CMakeLists.txt": "target_precompile_headers(qor_core PRIVATE\n"
              "    $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/gui/dialogs/modal_call.h>)\n",
              "core/device/device.cpp": ""},
             ["core/CMakeLists.txt:1 -> gui/dialogs/modal_call.h: core/ is below gui/"]),
            # the same changes in the other spellings the compiler reads: a
            # spaced or broken scope, an alias, a macro of one name, a
            # member pointer with no call, a name handed on
            ({"gui/pages/sp.cpp": "void f(QWidget* w) {\n    QGuiApplication :: instance();\n"
              "    QCoreApplication::\n        instance();\n"
              "    using qa = QApplication;\n    qa::activeWindow();\n"
              "    QGuiApplication::modalWindow();\n    QGuiApplication::focusObject();\n"
              "    using shell = qor::pd::application;\n    shell::get_instance();\n}\n"},
             ["gui/pages/sp.cpp:2: QGuiApplication :: instance below the shell",
              "gui/pages/sp.cpp:3: QCoreApplication::",
              "gui/pages/sp.cpp:6: QApplication::activeWindow below the shell",
              "gui/pages/sp.cpp:7: QGuiApplication::modalWindow below the shell",
              "gui/pages/sp.cpp:8: QGuiApplication::focusObject below the shell",
              "gui/pages/sp.cpp:10: qor::pd::application::get_instance below the shell"]),
            ({"gui/device/c.cpp": "void v::f(box_host* host) {\n    using wide = window_host;\n"
              "    dynamic_cast<wide*>(host->host_widget());\n"
              "#define AS dynamic_cast\n    AS<QMainWindow*>(w->window());\n"
              "    qobject_cast<QMainWindow*>(QWidget::window());\n"
              "    qobject_cast<QMainWindow*>((w->childAt(1, 1)->window()));\n"
              "    std::invoke(&QWidget::window, w);\n"
              "    auto* f = QApplication::focusWidget();\n    f->window();\n"
              "    (*focusWidget()).window();\n    focusWidget()->parentWidget()->window();\n}\n"},
             ["gui/device/c.cpp:3: dynamic_cast<window_host*> below the shell",
              "gui/device/c.cpp:5: dynamic_cast<QMainWindow*>(w->window()) below the shell",
              "gui/device/c.cpp:6: qobject_cast<QMainWindow*>(QWidget::window()) below",
              "gui/device/c.cpp:7: qobject_cast<QMainWindow*>((w->childAt(1, 1)->window()) below",
              "gui/device/c.cpp:8: std::invoke(&QWidget::window below the shell",
              "gui/device/c.cpp:10: f->window() below the shell",
              "gui/device/c.cpp:11: focusWidget()).window() below the shell",
              "gui/device/c.cpp:12: focusWidget()->parentWidget()->window() below the shell"]),
            ({"gui/pages/ex.cpp": "void f(QDialog& d) {\n    std::invoke(&::QDialog::exec, d);\n"
              "    std::invoke(& QDialog :: exec, d);\n    std::invoke(QCoreApplication::exec);\n"
              '    QMetaObject::invokeMethod(&d, "exec");\n'
              "    auto pump = &QCoreApplication::sendPostedEvents;\n"
              '    using box = QMessageBox;\n    box::critical(w, "a", "b");\n'
              '    QMessageBox :: question(w, "a", "b");\n    using a = QApplication;\n'
              "    a::exec();\n    d.own_base::exec();\n}\n"
              "struct d : QDialog {\n    bool f() { return isVisible() && exec(); }\n"
              "    bool g() { return not exec(); }\n    int exec() override;\n};\n"
              "int d::exec() { return 0; }\n"},
             [f"gui/pages/ex.cpp:{line}: nested event loop outside modal_call::run"
              for line in [2, 3, 4, 5, 6, 8, 9, 11, 12, 15, 16]]),
            # a progress dialog made modal in any way, of a class another file
            # makes one, and one shown modeless
            ({"gui/widgets/busy.h": "class busy_dialog : public QProgressDialog {};\n",
              "gui/pages/pm.cpp": "void f(QWidget* w) {\n"
              "    QProgressDialog p(w);\n    p.setWindowModality(Qt::WindowModality::WindowModal);\n"
              "    p.setModal(1);\n    p.open();\n    p.QWidget::setWindowModality(mode);\n"
              "    auto& q = *new QProgressDialog(w);\n    q.setModal(true);\n"
              "    using pd = QProgressDialog;\n    pd r(w);\n    r.setModal(true);\n"
              "    auto* b = new busy_dialog(w);\n    b->setModal(true);\n"
              "    p.setWindowModality(Qt::NonModal);\n    p.setModal(false);\n}\n"},
             [f"gui/pages/pm.cpp:{line}: nested event loop in a modal QProgressDialog"
              for line in [3, 4, 5, 6, 8, 11, 13]]),
            # a file a source includes is read, whatever its ending
            ({"gui/pages/x.cpp": '#include "gui/pages/helper.inl"\n',
              "gui/pages/helper.inl": '#include "gui/application.h"\nauto* a = qGuiApp;\n'},
             ["gui/pages/helper.inl:1 -> gui/application.h: gui/pages/ is below gui/",
              "gui/pages/helper.inl:2: qGuiApp below the shell"]),
            # a precompiled header however the CMake file names it
            ({"gui/main_window.h": "", "gui/main_window.cpp": "",
              "gui/CMakeLists.txt": "set(pch ${CMAKE_CURRENT_LIST_DIR}/main_window.h)\n"
              "target_precompile_headers(g PRIVATE ${pch})\n"
              "set_target_properties(g PROPERTIES PRECOMPILE_HEADERS main_window.h)\n"
              "set_property(TARGET g APPEND PROPERTY PRECOMPILE_HEADERS main_window.h)\n"
              "target_compile_options(g PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/main_window.h)\n"},
             [f"gui/CMakeLists.txt:{line} -> gui/main_window.h: gui/pages/ is below gui/"
              for line in [2, 3, 4, 5]]),
            # a layer's PRECOMPILE list, in either spelling, among its other arguments
            ({"gui/CMakeLists.txt": "pd_add_layer(g SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR}\n"
              '    EXCLUDE "/gui/main\\\\.cpp$" DEPS qor_core\n'
              "    PRECOMPILE ${PD_STD_PCH} <QWidget> <gui/application.h>)\n"
              "pd_add_layer(h SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR}\n"
              '    PRECOMPILE "${PROJECT_SOURCE_DIR}/gui/application.h" DEPS qorzen)\n',
              "cmake/layers.cmake": "function(pd_add_layer target)\n"
              "    target_precompile_headers(${target} PRIVATE ${L_PRECOMPILE})\nendfunction()\n"},
             [f"gui/CMakeLists.txt:{line} -> gui/application.h: gui/pages/ is below gui/"
              for line in [1, 4]]),
            # the header the build makes of a schema file is the schema's
            ({"proto/common/v1/header.proto": "",
              "qorzen/base/p.h": '#include "common/v1/header.pb.h"\n',
              "libtorvex/x.h": '#include "common/v1/header.pb.h"\n'},
             ["libtorvex/x.h:1 -> proto/common/v1/header.proto: libtorvex/ is below proto/"]),
        ]
        for changes, expected in cases:
            with self.subTest(changes=list(changes)):
                faults = self.faults(changes)
                self.assertEqual(len(faults), len(expected), faults)
                for fault, start in zip(faults, expected):
                    self.assertTrue(fault.startswith(start), f"{fault!r} does not start {start!r}")

    def test_a_use_of_a_symbol_defined_above_is_named(self):
        event_reaches_up = {
            "qorzen/event/e.cpp": "int describe();\nint raise_event() { return describe(); }\n",
            "qorzen/device/d.cpp": "int raise_event();\nint describe() { return 1; }\n"
            "int open() { return raise_event(); }\n",
        }
        # the event reads the device through an interface of its own
        through_interface = {
            "qorzen/event/e.cpp": '#include "source.h"\n'
            "int raise_event(const Source& s) { return s.describe(); }\n",
            "qorzen/event/source.h": "struct Source { virtual int describe() const = 0; };\n",
            "qorzen/device/d.cpp": '#include "qorzen/event/source.h"\n'
            "int raise_event(const Source& s);\n"
            "struct Device : Source { int describe() const override; };\n"
            "int Device::describe() const { return 1; }\n"
            "int open() { return raise_event(Device()); }\n",
        }
        # an inline function both compile for themselves
        inline_in_both = {
            "qorzen/event/shared.h": "inline int twice(int x) { return 2 * x; }\n",
            "qorzen/event/e.cpp": '#include "shared.h"\nint raise_event() { return twice(1); }\n',
            "qorzen/device/d.cpp": '#include "qorzen/event/shared.h"\n'
            "int open() { return twice(2); }\n",
        }
        # the product takes a symbol only a test defines
        product_uses_a_test = {
            "core/c.cpp": "int helper();\nint f() { return helper(); }\n",
            "tests/core/h.cpp": "int helper() { return 1; }\n",
            "tests/core/t.cpp": "int f();\nint g() { return f(); }\n",
        }
        # a symbol defined in several objects: in order when one is
        defined_twice = {
            "qorzen/event/e.cpp": "int describe();\nint raise_event() { return describe(); }\n",
            "qorzen/event/z.cpp": "int describe() { return 2; }\n",
            "qorzen/device/d.cpp": "int describe() { return 1; }\n",
            "libtorvex/u.cpp": "int raise_event();\nint open() { return raise_event(); }\n",
        }
        # a test that counts allocations replaces the runtime's, not the product's
        test_replaces_new = {
            "tests/core/alloc.cpp": "#include <cstdlib>\n#include <new>\n"
            "void* operator new(std::size_t n) { return std::malloc(n); }\n"
            "void operator delete(void* p) noexcept { std::free(p); }\n"
            "void operator delete(void* p, std::size_t) noexcept { std::free(p); }\n",
            "core/n.cpp": "int* make() { return new int(1); }\nvoid drop(int* p) { delete p; }\n",
        }
        # an object the compile commands no longer make (its source moved, its
        # target was renamed) stays behind in a build tree: no program links it
        stale = dict(event_reaches_up, **{"stale": ["qorzen/event/e.cpp"]})
        cases = [
            (stale, []),
            (test_replaces_new, []),
            (product_uses_a_test,
             ["core/c.cpp -> tests/core/h.cpp: helper(): core/ uses the test tree (tests/core/)"]),
            (defined_twice,
             ["libtorvex/u.cpp -> qorzen/event/e.cpp: raise_event(): libtorvex/ is below qorzen/"]),
            (event_reaches_up,
             ["qorzen/event/e.cpp -> qorzen/device/d.cpp: describe(): qorzen/event/ is below"
              " qorzen/device/ and uses qorzen/device/",
              "qorzen/device/ and qorzen/event/ use each other (1 and 1 uses)"]),
            (through_interface, []),
            (inline_in_both, []),
        ]
        for files, expected in cases:
            files = dict(files)
            left_behind = files.pop("stale", [])
            with self.subTest(files=list(files)), tempfile.TemporaryDirectory() as root:
                build = os.path.join(root, "build")
                for rel, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                    with open(os.path.join(root, rel), "w") as f:
                        f.write(text)
                compiles, commands = [], []
                for rel in (rel for rel in files if rel.endswith(".cpp")):
                    top, inside = rel.split("/", 1)
                    obj = os.path.join(build, top, "CMakeFiles", top + ".dir", inside + ".o")
                    os.makedirs(os.path.dirname(obj), exist_ok=True)
                    command = ["c++", "-c", "-I", root, "-o", obj, os.path.join(root, rel)]
                    compiles.append(subprocess.Popen(command))
                    if rel not in left_behind:
                        commands.append({"directory": build, "command": " ".join(command),
                                         "file": os.path.join(root, rel)})
                self.assertEqual([c.wait() for c in compiles], [0] * len(compiles))
                with open(os.path.join(build, "compile_commands.json"), "w") as f:
                    json.dump(commands, f)
                faults = layer_check.link_faults(build, root)
                self.assertEqual(len(faults), len(expected), faults)
                for fault, start in zip(faults, expected):
                    self.assertTrue(fault.startswith(start), f"{fault!r} does not start {start!r}")

    def test_a_header_the_build_forces_on_a_unit_is_its_include(self):
        with tempfile.TemporaryDirectory() as root:
            build = os.path.join(root, "build")
            pch = os.path.join(build, "gui", "CMakeFiles", "g.dir", "cmake_pch.hxx")
            files = {"gui/main_window.h": "", "gui/pages/page.cpp": "", "gui/main_window.cpp": "",
                     "tests/gui/t.cpp": "", "core/c.cpp": "", "gui/dialogs/modal_call.h": ""}
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w") as f:
                    f.write(text)
            os.makedirs(os.path.dirname(pch))
            with open(pch, "w") as f:
                f.write(f'/* generated */\n#include <vector>\n#include "{root}/gui/main_window.h"\n')
            commands = [
                {"directory": build, "file": os.path.join(root, rel),
                 "command": f"c++ -Winvalid-pch -include {pch} -c {os.path.join(root, rel)}"}
                for rel in ("gui/pages/page.cpp", "gui/main_window.cpp", "tests/gui/t.cpp")
            ]
            commands.append({"directory": build, "file": os.path.join(root, "core/c.cpp"),
                             "command": f"c++ -include{root}/gui/dialogs/modal_call.h -c c.cpp"})
            with open(os.path.join(build, "compile_commands.json"), "w") as f:
                json.dump(commands, f)
            faults = layer_check.forced_include_faults(build, root)
            self.assertEqual(len(faults), 2, faults)
            self.assertTrue(faults[0].startswith(
                "core/c.cpp (forced by the build) -> gui/dialogs/modal_call.h: core/ is below gui/"
            ), faults[0])
            self.assertTrue(faults[1].startswith(
                "gui/pages/page.cpp (forced by the build) -> gui/main_window.h: gui/pages/ is below"
            ), faults[1])

    def test_the_program_fails_with_the_faults_on_its_output(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "libtorvex"))
            with open(os.path.join(root, "libtorvex", "usb.h"), "w") as f:
                f.write("")
            clean = subprocess.run([sys.executable, TOOL, root], capture_output=True, text=True)
            self.assertEqual((clean.returncode, clean.stdout), (0, ""))
            os.makedirs(os.path.join(root, "qorzen"))
            with open(os.path.join(root, "libtorvex", "usb.h"), "w") as f:
                f.write('#include "qorzen/api.h"\n')
            with open(os.path.join(root, "qorzen", "api.h"), "w") as f:
                f.write("")
            broken = subprocess.run([sys.executable, TOOL, root], capture_output=True, text=True)
            self.assertEqual(broken.returncode, 1)
            self.assertEqual(
                broken.stdout,
                "libtorvex/usb.h:1 -> qorzen/api.h: libtorvex/ is below qorzen/ and includes qorzen/\n",
            )


if __name__ == "__main__":
    unittest.main()
