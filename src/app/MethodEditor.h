// The dialog in which the user defines own wipe methods. It edits the catalogue it is given in
// place: what is created or deleted stays so even when the dialog is cancelled.
#pragma once

#include "methods/WipeAlgorithms.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <string>

namespace purgix {

class TfrmPatternEditorForm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPatternEditorForm(TWipeAlgorithms& Algorithms, QWidget* Parent = nullptr);

    void FillMethodList(const std::string& GUID);
    // Method may be null only when the catalogue holds no method.
    void ShowMethod(TWipeAlgorithm* Method);
    void ShowPass(QTreeWidgetItem* Row);

    void btn_newalgoClick();
    void btn_deletealgoClick();
    void cbb_nameClick(int Index);
    void edt_nameChange();
    void ListView1SelectItem(QTreeWidgetItem* Row);
    void btn_AddClick();
    void btn_DeleteClick();
    void rb_randomClick();
    void edt_fixedvalueChange();
    void sp_lenChange();
    void btn_okClick();

    TWipeAlgorithms& Algorithms;
    TWipeAlgorithm* CurrentMethod = nullptr;
    TWipePattern* CurrentPass = nullptr;

    QComboBox* cbb_name;
    QToolButton* btn_newalgo;
    QToolButton* btn_deletealgo;
    QLineEdit* edt_name;
    QTreeWidget* ListView1;
    QPushButton* btn_Add;
    QPushButton* btn_Delete;
    QGroupBox* GroupBox1;
    QRadioButton* rb_fixedpattern;
    QLineEdit* edt_fixedvalue;
    QRadioButton* rb_random;
    QSpinBox* sp_len;
    QLabel* lbl_len;
    QRadioButton* rb_invert;
    QPushButton* btn_ok;
    QPushButton* btn_cancel;

private:
    void selectPass(const TWipePattern* Pass);
};

// The modal results of the editor.
inline constexpr int kEditorOK = 1;
inline constexpr int kEditorCancel = 2;

// Shows the editor on Algorithms with the method of GUID selected (the 3-pass method when GUID
// is empty, written back into GUID). On OK, GUID becomes that of the method then selected.
// Returns kEditorOK or kEditorCancel.
int EditWipeMethods(TWipeAlgorithms& Algorithms, std::string& GUID, QWidget* Parent = nullptr);

// Answers the editor in place of the user for a scope (tests): the function gets the filled
// dialog instead of a modal loop and returns what exec() would (QDialog::Accepted or
// Rejected).
using TMethodEditorAnswer = std::function<int(TfrmPatternEditorForm& Form)>;
class ScopedMethodEditorAnswer {
public:
    explicit ScopedMethodEditorAnswer(TMethodEditorAnswer Answer);
    ~ScopedMethodEditorAnswer();
    ScopedMethodEditorAnswer(const ScopedMethodEditorAnswer&) = delete;
    ScopedMethodEditorAnswer& operator=(const ScopedMethodEditorAnswer&) = delete;

private:
    TMethodEditorAnswer previous_;
};

} // namespace purgix
