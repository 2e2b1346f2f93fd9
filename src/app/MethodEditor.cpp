/*
 * A modal dialog that edits the catalogue of wipe methods in place: a combo box picks a method, a
 * list shows its passes, and a group box sets the action of the selected pass. Two pointers carry
 * the state: CurrentMethod points into the catalogue, and CurrentPass into that method's passes,
 * which each list row also holds under kPassRole. ShowMethod rebuilds the combo selection, the
 * rows and the enabling after each change, and ShowPass loads one pass into the group box.
 * EditWipeMethods runs the dialog, or a test's answer in its place, and on OK reports the GUID of
 * the method shown.
 */
#include "MethodEditor.h"

#include "Messages.h"
#include "WindowParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace purgix {

namespace {

// Role under which each row keeps a raw pointer to its pass. The pointer holds only until the
// method's passes change, so ShowMethod rebuilds the rows after each change.
constexpr int kPassRole = Qt::UserRole + 1;
// Length shown when no pass is selected, and so the length that a pass added to an empty method
// gets.
constexpr int kNewPassLength = 4096;
// GUID of the built-in method at the default slider position; the editor opens on it when no GUID
// is given.
const char* const kDefaultGUID = kBuiltinMethodGUIDs[kDefaultMethodPosition];

// Test hook kept in a function-local static. While it is empty the dialog is executed normally.
TMethodEditorAnswer& editorAnswer() {
    static TMethodEditorAnswer answer;
    return answer;
}

// Row text of a pass, chosen by its type; an unknown type gives an empty text.
QString actionText(TWipePatternType Type) {
    switch (Type) {
    case pt_pattern:
        return "Überschreiben mit einem festen Wert";
    case pt_random:
        return "Überschreiben mit Zufallszahlen";
    case pt_invert:
        return "Überschreiben mit Komplement des vorherigen Durchlaufs";
    }
    return {};
}

// The text cut to an even number of characters: only whole bytes count.
std::string wholeBytes(const QString& Text) {
    // Example: "ABC" has 3 characters and 3 - 3 % 2 = 2, so "AB" is kept and the last digit waits
    // for its partner.
    return Text.left(Text.size() - Text.size() % 2).toStdString();
}

// Why the wiper could not write a method's passes, with the pass at fault; nothing when it can.
// Built-in methods are taken as shipped; a method without a pass stays in the store unusable,
// as before the editor was opened.
TMethodProblem editorProblem(const TWipeAlgorithm& Method) {
    if (Method.ReadOnly || Method.Count() == 0)
        return {};
    return Method.Problem();
}

} // namespace

// Builds the layout once and holds the catalogue by reference, editing it directly; FillMethodList
// fills in the content later.
TfrmPatternEditorForm::TfrmPatternEditorForm(TWipeAlgorithms& Algorithms, QWidget* Parent)
    : QDialog(Parent), Algorithms(Algorithms) {
    setWindowTitle("Eigenes Verfahren definieren");
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        "Definieren Sie Ihr eigenes Verfahren, indem Sie Durchläufe mit Aktionen verknüpfen.",
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* methods = new QGridLayout;
    methods->addWidget(new QLabel("Verfahren:", this), 0, 0);
    cbb_name = new QComboBox(this);
    cbb_name->setEditable(false);
    methods->addWidget(cbb_name, 0, 1);
    btn_newalgo = new QToolButton(this);
    btn_newalgo->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    btn_newalgo->setToolTip("Neues Verfahren");
    methods->addWidget(btn_newalgo, 0, 2);
    btn_deletealgo = new QToolButton(this);
    btn_deletealgo->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    btn_deletealgo->setToolTip("Verfahren löschen");
    btn_deletealgo->setEnabled(false);
    methods->addWidget(btn_deletealgo, 0, 3);
    methods->addWidget(new QLabel("Name des Verfahrens:", this), 1, 0);
    edt_name = new QLineEdit(this);
    methods->addWidget(edt_name, 1, 1, 1, 3);
    methods->setColumnStretch(1, 1);
    layout->addLayout(methods);

    auto* passes = new QHBoxLayout;
    ListView1 = new QTreeWidget(this);
    ListView1->setHeaderLabels({"Durchlauf", "Aktion"});
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The actions are read whole: the list scrolls sideways rather than cut one.
    ListView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ListView1->header()->setStretchLastSection(true);
    passes->addWidget(ListView1, 1);
    auto* passButtons = new QVBoxLayout;
    btn_Add = new QPushButton("Hinzufügen", this);
    btn_Delete = new QPushButton("Löschen", this);
    // Only OK is a default button, so Return runs the checks of btn_okClick instead of adding or
    // deleting a pass.
    for (QPushButton* button : {btn_Add, btn_Delete}) {
        button->setAutoDefault(false);
        passButtons->addWidget(button);
    }
    passButtons->addStretch(1);
    passes->addLayout(passButtons);
    layout->addLayout(passes, 1);

    GroupBox1 = new QGroupBox("Aktion konfigurieren", this);
    auto* action = new QGridLayout(GroupBox1);
    rb_fixedpattern = new QRadioButton("Fester Wert (HEX)", GroupBox1);
    rb_fixedpattern->setChecked(true);
    edt_fixedvalue = new QLineEdit("000102030405060708090A0B0C0D0E0F", GroupBox1);
    rb_random = new QRadioButton("Zufallswerte", GroupBox1);
    lbl_len = new QLabel("Länge:", GroupBox1);
    sp_len = new QSpinBox(GroupBox1);
    // Zero is allowed in the box, but rb_randomClick raises it to 1 when a pass becomes random.
    sp_len->setRange(0, kMaxRandomLength);
    rb_invert = new QRadioButton("Invertiere vorherigen Durchlauf", GroupBox1);
    action->addWidget(rb_fixedpattern, 0, 0);
    action->addWidget(edt_fixedvalue, 0, 1, 1, 2);
    action->addWidget(rb_random, 1, 0);
    action->addWidget(lbl_len, 1, 1);
    action->addWidget(sp_len, 1, 2);
    action->addWidget(rb_invert, 2, 0, 1, 3);
    action->setColumnStretch(2, 1);
    layout->addWidget(GroupBox1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_ok = new QPushButton("&OK", this);
    btn_ok->setDefault(true);
    btn_cancel = new QPushButton("&Abbrechen", this);
    btn_cancel->setAutoDefault(false);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
    resize(600, 480);

    connect(btn_newalgo, &QToolButton::clicked, this, &TfrmPatternEditorForm::btn_newalgoClick);
    connect(btn_deletealgo, &QToolButton::clicked, this,
            &TfrmPatternEditorForm::btn_deletealgoClick);
    connect(cbb_name, &QComboBox::activated, this, &TfrmPatternEditorForm::cbb_nameClick);
    connect(edt_name, &QLineEdit::textChanged, this, &TfrmPatternEditorForm::edt_nameChange);
    // currentItemChanged also fires with null when the list is cleared. That case is ignored,
    // because ShowMethod handles an empty list itself.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Row) {
        if (Row)
            ListView1SelectItem(Row);
    });
    connect(btn_Add, &QPushButton::clicked, this, &TfrmPatternEditorForm::btn_AddClick);
    connect(btn_Delete, &QPushButton::clicked, this, &TfrmPatternEditorForm::btn_DeleteClick);
    // All three radio buttons share one handler, which reads which of them is checked.
    for (QRadioButton* button : {rb_fixedpattern, rb_random, rb_invert})
        connect(button, &QRadioButton::clicked, this, &TfrmPatternEditorForm::rb_randomClick);
    connect(edt_fixedvalue, &QLineEdit::textChanged, this,
            &TfrmPatternEditorForm::edt_fixedvalueChange);
    connect(sp_len, &QSpinBox::valueChanged, this, &TfrmPatternEditorForm::sp_lenChange);
    connect(btn_ok, &QPushButton::clicked, this, &TfrmPatternEditorForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Refills the combo box in catalogue order, so entry i is Items(i). An unknown GUID shows the
// first method, and an empty catalogue shows none.
void TfrmPatternEditorForm::FillMethodList(const std::string& GUID) {
    cbb_name->clear();
    for (int i = 0; i < Algorithms.Count(); ++i)
        cbb_name->addItem(qs(Algorithms.Items(i).Name));
    TWipeAlgorithm* shown = Algorithms.FindByGUID(GUID);
    if (!shown && Algorithms.Count() > 0)
        shown = &Algorithms.Items(0);
    ShowMethod(shown);
}

void TfrmPatternEditorForm::ShowMethod(TWipeAlgorithm* Method) {
    CurrentMethod = Method;
    // Without any method there is nothing to edit or confirm; only a new method helps.
    for (QWidget* control : std::initializer_list<QWidget*>{
             cbb_name, btn_deletealgo, edt_name, ListView1, btn_Add, btn_Delete, edt_fixedvalue,
             rb_fixedpattern, rb_random, rb_invert, sp_len, lbl_len, btn_ok})
        control->setEnabled(Method != nullptr);
    // CurrentPass is cleared as well. The name box's signals are blocked so that clearing it does
    // not run edt_nameChange, which would use the null method.
    if (!Method) {
        CurrentPass = nullptr;
        const QSignalBlocker blocker(edt_name);
        edt_name->clear();
        ListView1->clear();
        return;
    }
    for (int i = 0; i < Algorithms.Count(); ++i)
        if (&Algorithms.Items(i) == Method)
            cbb_name->setCurrentIndex(i);
    // A read-only method can be browsed and confirmed, but none of its data can be changed.
    if (Method->ReadOnly) {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 btn_deletealgo, edt_name, btn_Add, btn_Delete, edt_fixedvalue, rb_fixedpattern,
                 rb_random, rb_invert, sp_len, lbl_len})
            control->setEnabled(false);
        GroupBox1->setTitle("Aktion konfigurieren (schreibgeschützt)");
    } else {
        btn_Delete->setEnabled(Method->Count() > 0);
        edt_fixedvalue->setEnabled(rb_fixedpattern->isChecked());
        sp_len->setEnabled(rb_random->isChecked());
        lbl_len->setEnabled(rb_random->isChecked());
        // Invert stays off until a pass is selected; ListView1SelectItem then enables it for every
        // pass but the first.
        rb_invert->setEnabled(false);
        GroupBox1->setTitle("Aktion konfigurieren");
    }
    // The text is set only when it differs, because edt_nameChange comes back here through
    // FillMethodList and setText would move the cursor while the person types.
    if (edt_name->text() != qs(Method->Name)) {
        const QSignalBlocker blocker(edt_name);
        edt_name->setText(qs(Method->Name));
    }
    {
        // Signals are blocked while the rows are rebuilt, so no half-built row reaches ShowPass;
        // selecting the first row afterwards fires currentItemChanged.
        const QSignalBlocker blocker(ListView1);
        ListView1->clear();
        for (int i = 0; i < Method->Count(); ++i) {
            auto* row = new QTreeWidgetItem(
                ListView1, {QString::number(i + 1), actionText(Method->Passes(i).PatternType)});
            row->setData(0, kPassRole, QVariant::fromValue<void*>(&Method->Passes(i)));
        }
    }
    // With no pass, the group box shows defaults that have no pass behind them.
    if (Method->Count() == 0)
        ShowPass(nullptr);
    else
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
}

void TfrmPatternEditorForm::ListView1SelectItem(QTreeWidgetItem* Row) {
    // Invert needs a previous pass, so the first row (index 0) cannot take it, and no row of a
    // read-only method can.
    rb_invert->setEnabled(ListView1->indexOfTopLevelItem(Row) != 0 && CurrentMethod &&
                          !CurrentMethod->ReadOnly);
    ShowPass(Row);
}

void TfrmPatternEditorForm::ShowPass(QTreeWidgetItem* Row) {
    // Blocked so that loading the pass into the controls does not write back into it through
    // edt_fixedvalueChange or sp_lenChange.
    const QSignalBlocker fixed(edt_fixedvalue), length(sp_len);
    CurrentPass =
        Row ? static_cast<TWipePattern*>(Row->data(0, kPassRole).value<void*>()) : nullptr;
    bool fixedEnabled = false;
    bool lengthEnabled = true;
    // Without a pass the group box shows a random action of length kNewPassLength, which is what a
    // pass added now would get.
    if (!CurrentPass) {
        rb_random->setChecked(true);
        sp_len->setValue(kNewPassLength);
    } else if (CurrentPass->PatternType == pt_pattern) {
        rb_fixedpattern->setChecked(true);
        edt_fixedvalue->setText(qs(CurrentPass->PatternData));
        fixedEnabled = true;
        lengthEnabled = false;
    } else if (CurrentPass->PatternType == pt_random) {
        rb_random->setChecked(true);
        sp_len->setValue(CurrentPass->RandomLength);
    } else {
        rb_invert->setChecked(true);
        lengthEnabled = false;
    }
    // A control is enabled only when the method may change and the action uses it: the text for a
    // fixed value, the length for random.
    const bool editable = CurrentMethod && !CurrentMethod->ReadOnly;
    edt_fixedvalue->setEnabled(editable && fixedEnabled);
    sp_len->setEnabled(editable && lengthEnabled);
    lbl_len->setEnabled(editable && lengthEnabled);
}

// Handler of all three radio buttons, also called by btn_AddClick; it writes the checked action
// into the current pass.
void TfrmPatternEditorForm::rb_randomClick() {
    edt_fixedvalue->setEnabled(rb_fixedpattern->isChecked());
    sp_len->setEnabled(rb_random->isChecked());
    if (!CurrentPass)
        return;
    if (CurrentMethod->ReadOnly) {
        for (QWidget* control : std::initializer_list<QWidget*>{edt_name, sp_len, edt_fixedvalue,
                                                                lbl_len, btn_Add, btn_Delete})
            control->setEnabled(false);
        return;
    }
    for (QWidget* control : std::initializer_list<QWidget*>{edt_name, btn_Add, btn_Delete})
        control->setEnabled(true);
    lbl_len->setEnabled(rb_random->isChecked());
    // The pass is kept aside because ShowMethod below selects the first row and so replaces
    // CurrentPass; selectPass then returns to this pass.
    TWipePattern* pass = CurrentPass;
    if (rb_random->isChecked()) {
        // A random pass needs a length of at least 1.
        if (sp_len->value() == 0)
            sp_len->setValue(1);
        pass->PatternType = pt_random;
        pass->RandomLength = sp_len->value();
        pass->PatternData.clear(); // a random pass has no pattern text
    } else if (rb_fixedpattern->isChecked()) {
        // An empty fixed value becomes "00". This setText is not blocked, so edt_fixedvalueChange
        // stores the value in the pass too.
        if (edt_fixedvalue->text().isEmpty())
            edt_fixedvalue->setText("00");
        pass->PatternType = pt_pattern;
        pass->PatternData = wholeBytes(edt_fixedvalue->text());
    } else {
        pass->PatternType = pt_invert;
    }
    // Rebuilt so that the row shows the new action text.
    ShowMethod(CurrentMethod);
    selectPass(pass);
}

void TfrmPatternEditorForm::edt_fixedvalueChange() {
    // Keeps only hex digits, upper-cased. Example: "ab" becomes "AB" with nothing removed, so the
    // cursor stays; "0G1" with the cursor at 3 becomes "01" with one character removed, so the
    // cursor goes to 2.
    QString digits;
    for (const QChar c : edt_fixedvalue->text().toUpper())
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            digits += c;
    if (digits != edt_fixedvalue->text()) {
        // Blocked so that setting the filtered text does not run this handler again.
        const QSignalBlocker blocker(edt_fixedvalue);
        const int cursor = edt_fixedvalue->cursorPosition();
        const int removed = int(edt_fixedvalue->text().size() - digits.size());
        edt_fixedvalue->setText(digits);
        edt_fixedvalue->setCursorPosition(std::max(0, cursor - removed));
    }
    // The pass stores only whole bytes, while the box may show an odd digit that is still being
    // typed.
    if (CurrentPass)
        CurrentPass->PatternData = wholeBytes(digits);
}

// Written straight into the pass; the box is disabled unless the pass is random.
void TfrmPatternEditorForm::sp_lenChange() {
    if (CurrentPass)
        CurrentPass->RandomLength = sp_len->value();
}

// Appends a pass and gives it the action checked in the group box, with the value or length shown
// there. For an empty method that is random with kNewPassLength.
void TfrmPatternEditorForm::btn_AddClick() {
    auto created = std::make_unique<TWipePattern>();
    TWipePattern& pass = CurrentMethod->Add(std::move(created));
    CurrentPass = &pass;
    rb_randomClick();
    ShowMethod(CurrentMethod);
    selectPass(&pass);
}

void TfrmPatternEditorForm::btn_DeleteClick() {
    // CurrentPass is cleared before Delete, so the loop stops after the one match. ShowMethod then
    // selects the first remaining row, or none.
    for (int i = 0; CurrentPass && i < CurrentMethod->Count(); ++i)
        if (&CurrentMethod->Passes(i) == CurrentPass) {
            CurrentPass = nullptr;
            CurrentMethod->Delete(i);
        }
    ShowMethod(CurrentMethod);
}

// A new method gets a placeholder name and a GUID from the catalogue's Add. Its name is selected
// so that typing replaces it.
void TfrmPatternEditorForm::btn_newalgoClick() {
    auto created = std::make_unique<TWipeAlgorithm>();
    created->Name = "(kein Name)";
    const std::string guid = Algorithms.Add(std::move(created)).GUID;
    FillMethodList(guid);
    edt_name->selectAll();
    edt_name->setFocus();
}

void TfrmPatternEditorForm::btn_deletealgoClick() {
    // The message service makes No the default button, so Return does not delete.
    if (Messages().Show(this, QMessageBox::Warning, "Löschen bestätigen",
                        QString("Möchten Sie das Verfahren \"%1\" wirklich löschen?")
                            .arg(qs(CurrentMethod->Name)),
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Both pointers are cleared, because the method and its passes no longer exist after Delete.
    CurrentPass = nullptr;
    for (int i = 0; i < Algorithms.Count(); ++i)
        if (&Algorithms.Items(i) == CurrentMethod) {
            CurrentMethod = nullptr;
            Algorithms.Delete(i);
            break;
        }
    // The first remaining method is shown; an empty catalogue leaves only the new-method and
    // cancel buttons enabled.
    FillMethodList(Algorithms.Count() > 0 ? Algorithms.Items(0).GUID : std::string());
}

// activated fires only on the person's choice, not on setCurrentIndex in ShowMethod, so this does
// not loop.
void TfrmPatternEditorForm::cbb_nameClick(int Index) {
    if (Index >= 0 && Index < Algorithms.Count())
        ShowMethod(&Algorithms.Items(Index));
}

// Each keystroke renames the method and refills the combo so its entry shows the new name;
// ShowMethod leaves the text box alone because its text already matches.
void TfrmPatternEditorForm::edt_nameChange() {
    CurrentMethod->Name = edt_name->text().toStdString();
    FillMethodList(CurrentMethod->GUID);
}

void TfrmPatternEditorForm::btn_okClick() {
    QString problem;
    // The combo's entry is filled from the method's name, so an empty entry means an empty name.
    if (cbb_name->currentText().isEmpty())
        problem = "Bitte geben Sie einen Namen für das Verfahren ein.";
    else if (ListView1->topLevelItemCount() == 0)
        problem = "Bitte definieren Sie mindestens einen Durchlauf.";
    if (!problem.isEmpty()) {
        Messages().Show(this, QMessageBox::Warning, "Warnung", problem, QMessageBox::Ok);
        return;
    }
    // The whole catalogue is saved after OK, not only the chosen method: every own method
    // must be one the wiper can write, the chosen one looked at first.
    std::vector<TWipeAlgorithm*> methods{CurrentMethod};
    for (int i = 0; i < Algorithms.Count(); ++i)
        if (&Algorithms.Items(i) != CurrentMethod)
            methods.push_back(&Algorithms.Items(i));
    for (TWipeAlgorithm* method : methods) {
        const TMethodProblem fault = editorProblem(*method);
        if (!fault)
            continue;
        // A problem in another method brings that method up, so that the row selection below lands
        // in its list.
        if (method != CurrentMethod)
            ShowMethod(method);
        // Pass counts from 1, and 0 stands for the method as a whole. Example: Pass 3 names
        // "Durchlauf 3" and selects row 2; Pass 0 selects row 0.
        const QString where =
            fault.Pass > 0
                ? QString("Verfahren \"%1\", Durchlauf %2").arg(qs(method->Name)).arg(fault.Pass)
                : QString("Verfahren \"%1\"").arg(qs(method->Name));
        Messages().Show(this, QMessageBox::Warning, "Warnung",
                        where + ": " + QString::fromStdString(fault.German), QMessageBox::Ok);
        ListView1->setCurrentItem(ListView1->topLevelItem(std::max(fault.Pass - 1, 0)));
        return;
    }
    accept();
}

// Finds the row by the pass pointer kept under kPassRole; nothing changes when the pass is not
// listed.
void TfrmPatternEditorForm::selectPass(const TWipePattern* Pass) {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->data(0, kPassRole).value<void*>() == Pass)
            ListView1->setCurrentItem(ListView1->topLevelItem(i));
}

int EditWipeMethods(TWipeAlgorithms& Algorithms, std::string& GUID, QWidget* Parent) {
    // An empty GUID is replaced by the default one and stays replaced even on cancel.
    if (GUID.empty())
        GUID = kDefaultGUID;
    TfrmPatternEditorForm form(Algorithms, Parent);
    form.FillMethodList(GUID);
    // Centred on its screen, not over Parent.
    if (const QScreen* screen = form.screen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    // A test's answer, when one is installed, replaces exec and returns the result code in its
    // place.
    const int result = editorAnswer() ? editorAnswer()(form) : form.exec();
    // The catalogue has already been changed on either result; the return value only says whether
    // GUID now names the method shown.
    if (result != QDialog::Accepted)
        return kEditorCancel;
    // The method shown when OK was pressed is the choice.
    GUID = form.CurrentMethod->GUID;
    return kEditorOK;
}

// Installs Answer and keeps the one it replaced, which the destructor puts back, so nested scopes
// unwind in order.
ScopedMethodEditorAnswer::ScopedMethodEditorAnswer(TMethodEditorAnswer Answer)
    : previous_(std::exchange(editorAnswer(), std::move(Answer))) {}

ScopedMethodEditorAnswer::~ScopedMethodEditorAnswer() {
    editorAnswer() = std::move(previous_);
}

} // namespace purgix
