/*
 * Takes a list of files into a firmware store one at a time and returns what went in. Each file is
 * first tried without replacing anything; when the store answers that the package is already
 * there, a question box or an earlier answer for all files decides whether the call is repeated
 * with overwriting on. Failures are gathered as lines of text during the loop and shown together
 * after it.
 */
#include "gui/firmware/import_firmware.h"

#include "core/firmware/fw_source.h"
#include "gui/dialogs/modal_call.h"
#include "gui/theme/plain_text.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <filesystem>
#include <optional>

namespace qor::pd {

namespace {

// The standing answer for the files still to come. It starts at ask and changes only on Yes to All
// or No to All, so a plain Yes or No settles one file and the next conflict asks again.
enum class overwrite_decision { ask, overwrite_all, skip_all };

// Null when the parent went while the box was open.
std::optional<QMessageBox::StandardButton> ask_overwrite(QWidget* parent,
                                                         core::fw_version const& version,
                                                         std::string const& dist_id, bool several) {
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle("Firmware Already Present");
    box.setText(
        QString("Firmware %1 for '%2' is already present in the local cache. Overwrite it?")
            .arg(QString::fromStdString(version.to_string()), QString::fromStdString(dist_id)));
    // The answers for all are offered only for two or more files. The count is of files given, not
    // of conflicts, so they can appear even on the last file.
    box.setStandardButtons(several ? QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No |
                                         QMessageBox::NoToAll
                                   : QMessageBox::Yes | QMessageBox::No);
    // Overwriting is chosen, never the default.
    box.setDefaultButton(QMessageBox::No);
    for (auto* button : box.buttons())
        button->setIcon(QIcon());
    if (!modal_call::run(parent, [&] { box.exec(); }))
        return std::nullopt;
    return box.standardButton(box.clickedButton());
}

} // namespace

imported_firmware import_firmware_files(QWidget* parent, QList<QString> const& files,
                                        core::fw_source const* store) {
    imported_firmware result;
    if (files.isEmpty() || !store)
        return result;
    auto decision = overwrite_decision::ask;
    QStringList failures;
    bool const several = files.size() >= 2;
    for (auto const& file : files) {
        std::filesystem::path const path = file.toStdString();
        QString const name = QString::fromStdString(path.filename().string());
        std::string dist_id;
        core::fw_version version;
        std::string error;
        // The first attempt never replaces. The question names the package by the dist_id and
        // version handed back here.
        int code = store->import_firmware(path, false, &dist_id, &version, &error);
        if (code == core::fw_source::already_present) {
            bool overwrite = decision == overwrite_decision::overwrite_all;
            if (decision == overwrite_decision::ask) {
                auto const asked = ask_overwrite(parent, version, dist_id, several);
                // The files left are not asked about under a parent that went.
                if (!asked)
                    return result;
                switch (*asked) {
                case QMessageBox::YesToAll:
                    decision = overwrite_decision::overwrite_all;
                    overwrite = true;
                    break;
                case QMessageBox::Yes:
                    overwrite = true;
                    break;
                case QMessageBox::NoToAll:
                    decision = overwrite_decision::skip_all;
                    break;
                // No lands here, as does a box that ended without a clicked button: this file is
                // skipped and the decision stays as it was.
                default:
                    break;
                }
            }
            // A declined file is neither a success nor a failure, so it appears in neither the
            // result nor the closing box.
            if (!overwrite)
                continue;
            // This answer takes the place of the first, so a copy that fails while overwriting is
            // reported below like any other failed copy.
            code = store->import_firmware(path, true, &dist_id, &version, &error);
        }
        switch (code) {
        case core::fw_source::imported:
            result.emplace_back(dist_id, version);
            break;
        case core::fw_source::not_a_package:
            failures << QString("%1: not a valid firmware package").arg(name);
            break;
        case core::fw_source::unknown_kind:
            failures << QString("%1: does not match any known device firmware ID").arg(name);
            break;
        case core::fw_source::copy_failed:
            failures << QString("%1: failed to copy into the local cache (%2)")
                            .arg(name, QString::fromStdString(error));
            break;
        default:
            break;
        }
    }
    if (!failures.isEmpty()) {
        // The files' names as they are.
        plain_box box(QMessageBox::Warning, "Import Failed",
                      "Some files could not be imported:\n\n" + failures.join('\n'),
                      QMessageBox::Ok, parent);
        modal_call::run(parent, [&box] { box.exec(); });
    }
    return result;
}

} // namespace qor::pd
