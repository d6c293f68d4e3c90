#pragma once

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QWidget;

namespace qor::pd {

// The progress windows' form. The object names are fixed: the style sheet
// addresses them.
class Ui_FWLoader {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* widget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QWidget* pbarContainer = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QProgressBar* firmwareProgress = nullptr;
    QLabel* statusLabel = nullptr;

    void setupUi(QWidget* FWLoader);
    void retranslateUi(QWidget* FWLoader);
};

} // namespace qor::pd
