/*
 * Tests the wipe-method editor dialog on a copy of the shipped method store, with message boxes
 * captured by a recorder instead of shown. Most tests build an EditorFixture, drive the form's
 * buttons, lists and fields directly, and then check both the widgets and the TWipeAlgorithm
 * objects the form edits, since edits reach the shown method's passes at once. The tests of
 * EditWipeMethods answer the dialog either through ScopedMethodEditorAnswer or through a
 * zero-delay timer that finds the active modal widget. On OK the form checks every own method in
 * the catalogue and, on refusal, shows and selects the failing method and pass.
 */
#include "app/MethodEditor.h"

#include "MessageRecorder.h"
#include "QtPrinting.h"
#include "engine/WiperFixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace purgix {
namespace {

using test::MessageRecorder;

// GUID the editor is expected to open on when given an empty one; it is read from the built-in
// table at the default position, so the tests follow whatever entry that position holds.
const std::string kDefault = kBuiltinMethodGUIDs[kDefaultMethodPosition];

// The editor on a copy of the shipped methods, answered by the test.
struct EditorFixture {
    // Declared before service so the recorder is built before the scoped installation that refers
    // to it and destroyed after it, since members are destroyed in reverse order.
    MessageRecorder messages;
    ScopedMessageService service{messages};
    TWipeAlgorithms algorithms;
    // The form takes algorithms in its constructor, so algorithms must stay declared above it;
    // members are built in declaration order.
    TfrmPatternEditorForm form{algorithms};

    EditorFixture() {
        // The store is loaded before the list is filled, so the combo box and CurrentMethod are
        // built from the shipped methods.
        algorithms.LoadFromFile(purgix::test::ShippedStore());
        form.FillMethodList("");
    }
    // A new own method with the passes the group box gives, one per call of Add.
    TWipeAlgorithm& newMethod() {
        // After New, the form's CurrentMethod is the appended own method; tests keep this
        // reference and compare its address after later clicks.
        form.btn_newalgo->click();
        return *form.CurrentMethod;
    }
    // Column 1 of a pass row holds the action text and column 0 the one-based pass number; Row
    // must exist, since topLevelItem gives null for an index out of range.
    QString action(int Row) const { return form.ListView1->topLevelItem(Row)->text(1); }
    // Changing the current item runs the form's selection handling, which sets the action controls
    // to the selected pass, as the radio-button checks after selectRow rely on.
    void selectRow(int Row) { form.ListView1->setCurrentItem(form.ListView1->topLevelItem(Row)); }
};

// An empty GUID goes in; the answer records the method name shown, clicks OK, and the test expects
// the default method both shown and written back into guid.
TEST(MethodEditor, OpensOnTheThreePassMethodWhenNoneIsGivenAndReturnsItOnOK) {
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(purgix::test::ShippedStore()));
    QString shown;
    // The callback gets the built form and returns its result code, which EditWipeMethods maps to
    // kEditorOK here.
    ScopedMethodEditorAnswer answer([&](TfrmPatternEditorForm& form) {
        shown = form.cbb_name->currentText();
        form.btn_ok->click();
        return form.result();
    });
    std::string guid;
    EXPECT_EQ(EditWipeMethods(algorithms, guid), kEditorOK);
    EXPECT_EQ(guid, kDefault);
    EXPECT_EQ(shown.toStdString(), algorithms.FindByGUID(kDefault)->Name);
}

// The real modal loop runs here: a zero-delay timer fires only once the loop turns, so
// activeModalWidget is the editor by then. Escape must give kEditorCancel and Return kEditorOK,
// and guid keeps the given built-in GUID either way.
TEST(MethodEditor, RunsModallyEnterConfirmsAndEscapeCancels) {
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(purgix::test::ShippedStore()));
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        // A new single-shot is armed on each pass of the loop because each call to EditWipeMethods
        // opens a new dialog.
        QTimer::singleShot(0, [key] {
            QWidget* form = QApplication::activeModalWidget();
            ASSERT_NE(qobject_cast<TfrmPatternEditorForm*>(form), nullptr);
            QTest::keyClick(form, key);
        });
        std::string guid = kBuiltinMethodGUIDs[2];
        EXPECT_EQ(EditWipeMethods(algorithms, guid),
                  key == Qt::Key_Return ? kEditorOK : kEditorCancel);
        EXPECT_EQ(guid, kBuiltinMethodGUIDs[2]);
    }
}

// New adds the method to the passed store itself, so after Cancel Count is one higher, the method
// sits at index before and carries the placeholder name.
TEST(MethodEditor, CancelKeepsTheGivenGUIDButNotTheUndoOfNewMethods) {
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(purgix::test::ShippedStore()));
    const int before = algorithms.Count();
    ScopedMethodEditorAnswer answer([&](TfrmPatternEditorForm& form) {
        form.btn_newalgo->click();
        form.btn_cancel->click();
        return form.result();
    });
    std::string guid = kBuiltinMethodGUIDs[4];
    EXPECT_EQ(EditWipeMethods(algorithms, guid), kEditorCancel);
    EXPECT_EQ(guid, kBuiltinMethodGUIDs[4]);
    ASSERT_EQ(algorithms.Count(), before + 1); // stays for the rest of the run
    EXPECT_EQ(algorithms.Items(before).Name, "(kein Name)");
}

// For a built-in method the group title carries the read-only marker and every listed editing
// control is disabled on each of its three rows, while selecting a row still checks the radio
// button of that pass's type and OK is still accepted.
TEST(MethodEditor, ABuiltInMethodCanBeLookedAtButNotChanged) {
    EditorFixture f;
    f.form.FillMethodList(kBuiltinMethodGUIDs[1]);
    EXPECT_EQ(f.form.GroupBox1->title(), "Aktion konfigurieren (schreibgeschützt)");
    ASSERT_EQ(f.form.ListView1->topLevelItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        f.selectRow(row);
        // The streamed row and class name tell which control was enabled when the check fails.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 f.form.btn_deletealgo, f.form.edt_name, f.form.btn_Add, f.form.btn_Delete,
                 f.form.edt_fixedvalue, f.form.rb_fixedpattern, f.form.rb_random, f.form.rb_invert,
                 f.form.sp_len, f.form.lbl_len})
            EXPECT_FALSE(control->isEnabled()) << row << " " << control->metaObject()->className();
    }
    EXPECT_EQ(f.action(0), "Überschreiben mit einem festen Wert");
    EXPECT_EQ(f.action(1), "Überschreiben mit Komplement des vorherigen Durchlaufs");
    EXPECT_EQ(f.action(2), "Überschreiben mit Zufallszahlen");
    EXPECT_TRUE(f.form.rb_random->isChecked());
    f.selectRow(1);
    EXPECT_TRUE(f.form.rb_invert->isChecked());
    f.form.btn_ok->click();
    EXPECT_EQ(f.form.result(), QDialog::Accepted);
}

// A new method has no passes, so OK warns and the result stays unaccepted; one Add then makes a
// random pass of length 4096, numbered "1", which enables Delete and lets OK accept with the same
// object current.
TEST(MethodEditor, ANewMethodNeedsAPassAndItsFirstPassIsRandomOf4096) {
    EditorFixture f;
    TWipeAlgorithm& method = f.newMethod();
    // The placeholder name is shown fully selected, so the first keystrokes replace it.
    EXPECT_EQ(f.form.edt_name->text(), "(kein Name)");
    EXPECT_EQ(f.form.edt_name->selectedText(), "(kein Name)");
    EXPECT_TRUE(f.form.btn_deletealgo->isEnabled());
    EXPECT_FALSE(f.form.btn_Delete->isEnabled());
    f.form.btn_ok->click();
    EXPECT_EQ(f.messages.last(), "Bitte definieren Sie mindestens einen Durchlauf.");
    EXPECT_EQ(f.messages.shown.back().icon, QMessageBox::Warning);
    EXPECT_NE(f.form.result(), QDialog::Accepted);

    f.form.btn_Add->click();
    ASSERT_EQ(method.Count(), 1);
    EXPECT_EQ(method.Passes(0).PatternType, pt_random);
    EXPECT_EQ(method.Passes(0).RandomLength, 4096);
    EXPECT_EQ(f.action(0), "Überschreiben mit Zufallszahlen");
    EXPECT_EQ(f.form.ListView1->topLevelItem(0)->text(0), "1");
    EXPECT_TRUE(f.form.btn_Delete->isEnabled());
    f.form.btn_ok->click();
    EXPECT_EQ(f.form.result(), QDialog::Accepted);
    EXPECT_EQ(f.form.CurrentMethod, &method);
}

// Showing built-in method 2 first fills the pass list; a new method must clear those rows, a
// second new method is a distinct object, and the first keeps the two passes added to it.
TEST(MethodEditor, ANewMethodStartsEmptyWhateverWasShownBefore) {
    EditorFixture f;
    f.form.FillMethodList(kBuiltinMethodGUIDs[2]);
    ASSERT_GT(f.form.ListView1->topLevelItemCount(), 0);
    TWipeAlgorithm& first = f.newMethod();
    f.form.btn_Add->click();
    f.form.btn_Add->click();
    TWipeAlgorithm& second = f.newMethod();
    EXPECT_NE(&second, &first);
    EXPECT_EQ(second.Count(), 0);
    EXPECT_EQ(f.form.ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(f.form.edt_name->text(), "(kein Name)");
    EXPECT_EQ(first.Count(), 2);
}

// With one pass present, the empty name alone is what OK refuses.
TEST(MethodEditor, OKWithoutANameIsRefused) {
    EditorFixture f;
    f.newMethod();
    f.form.btn_Add->click();
    f.form.edt_name->clear();
    f.form.btn_ok->click();
    EXPECT_EQ(f.messages.last(), "Bitte geben Sie einen Namen für das Verfahren ein.");
    EXPECT_NE(f.form.result(), QDialog::Accepted);
}

// Typing is filtered and upper-cased, while the pass stores whole bytes only: "0a1" shows as "0A1"
// but stores "0A"; then "x-g F" adds only "F", giving "0A1F" in both the field and the pass.
TEST(MethodEditor, TheHexValueKeepsOnlyHexDigitsAndThePassOnlyWholeBytes) {
    EditorFixture f;
    TWipeAlgorithm& method = f.newMethod();
    f.form.btn_Add->click();
    // Choosing the fixed pattern switches the pass type, enables the hex field and disables the
    // length spin box.
    QTest::mouseClick(f.form.rb_fixedpattern, Qt::LeftButton);
    ASSERT_EQ(method.Passes(0).PatternType, pt_pattern);
    EXPECT_TRUE(f.form.edt_fixedvalue->isEnabled());
    EXPECT_FALSE(f.form.sp_len->isEnabled());
    f.form.edt_fixedvalue->clear();
    QTest::keyClicks(f.form.edt_fixedvalue, "0a1");
    EXPECT_EQ(f.form.edt_fixedvalue->text(), "0A1");
    EXPECT_EQ(method.Passes(0).PatternData, "0A");
    QTest::keyClicks(f.form.edt_fixedvalue, "x-g F");
    EXPECT_EQ(f.form.edt_fixedvalue->text(), "0A1F");
    EXPECT_EQ(method.Passes(0).PatternData, "0A1F");
    EXPECT_EQ(f.action(0), "Überschreiben mit einem festen Wert");
}

// The spin box is set to 0 while the pass is a pattern; choosing random then raises it to 1 in
// both the box and the pass, and later spin changes such as 300 reach RandomLength directly.
TEST(MethodEditor, RandomLengthZeroBecomesOneWhenTheActionIsChosen) {
    EditorFixture f;
    TWipeAlgorithm& method = f.newMethod();
    f.form.btn_Add->click();
    QTest::mouseClick(f.form.rb_fixedpattern, Qt::LeftButton);
    f.form.sp_len->setValue(0);
    QTest::mouseClick(f.form.rb_random, Qt::LeftButton);
    EXPECT_EQ(f.form.sp_len->value(), 1);
    EXPECT_EQ(method.Passes(0).PatternType, pt_random);
    EXPECT_EQ(method.Passes(0).RandomLength, 1);
    f.form.sp_len->setValue(300);
    EXPECT_EQ(method.Passes(0).RandomLength, 300);
}

// Row 0 has no predecessor, so invert is disabled there and enabled on row 1. Inverting row 1
// keeps it selected and disables the length. Deleting row 0 then leaves the invert pass first,
// unchanged.
TEST(MethodEditor, OnlyALaterPassOfAnOwnMethodMayInvertItsPredecessor) {
    EditorFixture f;
    TWipeAlgorithm& method = f.newMethod();
    f.form.btn_Add->click();
    f.form.btn_Add->click();
    ASSERT_EQ(method.Count(), 2);
    f.selectRow(0);
    EXPECT_FALSE(f.form.rb_invert->isEnabled());
    f.selectRow(1);
    EXPECT_TRUE(f.form.rb_invert->isEnabled());
    QTest::mouseClick(f.form.rb_invert, Qt::LeftButton);
    EXPECT_EQ(method.Passes(1).PatternType, pt_invert);
    EXPECT_EQ(f.action(1), "Überschreiben mit Komplement des vorherigen Durchlaufs");
    EXPECT_EQ(f.form.ListView1->currentItem(), f.form.ListView1->topLevelItem(1));
    EXPECT_FALSE(f.form.sp_len->isEnabled());

    f.selectRow(0);
    f.form.btn_Delete->click();
    ASSERT_EQ(method.Count(), 1);
    EXPECT_EQ(method.Passes(0).PatternType, pt_invert);
}

// Each keystroke in the name field writes CurrentMethod->Name and the combo entry at the same
// index, and the current index does not move.
TEST(MethodEditor, RenamingShowsTheNewNameInTheMethodList) {
    EditorFixture f;
    f.newMethod();
    const int index = f.form.cbb_name->currentIndex();
    // Selecting all first makes the typed text replace the placeholder name.
    f.form.edt_name->selectAll();
    QTest::keyClicks(f.form.edt_name, "Mein Verfahren");
    EXPECT_EQ(f.form.CurrentMethod->Name, "Mein Verfahren");
    EXPECT_EQ(f.form.cbb_name->itemText(index), "Mein Verfahren");
    EXPECT_EQ(f.form.cbb_name->currentIndex(), index);
    EXPECT_EQ(f.form.edt_name->text(), "Mein Verfahren");
}

// cbb_nameClick takes a combo index, here lined up with algorithm 4. FillMethodList finds a GUID
// given in lower case, and an unknown GUID falls back to the first method.
TEST(MethodEditor, ChoosingAMethodInTheListShowsIt) {
    EditorFixture f;
    f.form.cbb_nameClick(4);
    EXPECT_EQ(f.form.CurrentMethod, &f.algorithms.Items(4));
    EXPECT_EQ(f.form.ListView1->topLevelItemCount(), f.algorithms.Items(4).Count());

    f.form.FillMethodList(QString(kBuiltinMethodGUIDs[2]).toLower().toStdString());
    EXPECT_EQ(f.form.CurrentMethod->GUID, kBuiltinMethodGUIDs[2]);
    EXPECT_EQ(f.form.cbb_name->currentText().toStdString(), f.form.CurrentMethod->Name);
    f.form.FillMethodList("{unknown}");
    EXPECT_EQ(f.form.CurrentMethod, &f.algorithms.Items(0));
}

// Answer No: exactly one warning box quoting the name is recorded and the method stays. Answer
// Yes: it is removed, the form moves to the first method and the combo shrinks back to before
// entries at index 0.
TEST(MethodEditor, DeletingAMethodAsksFirst) {
    EditorFixture f;
    const int before = f.algorithms.Count();
    // The name is set through the returned reference, so the confirmation text quotes "Weg".
    f.newMethod().Name = "Weg";
    f.messages.answer = QMessageBox::No;
    f.form.btn_deletealgo->click();
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].caption, "Löschen bestätigen");
    EXPECT_EQ(f.messages.shown[0].text, "Möchten Sie das Verfahren \"Weg\" wirklich löschen?");
    EXPECT_EQ(f.messages.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(f.algorithms.Count(), before + 1);

    f.messages.answer = QMessageBox::Yes;
    f.form.btn_deletealgo->click();
    EXPECT_EQ(f.algorithms.Count(), before);
    EXPECT_EQ(f.form.CurrentMethod, &f.algorithms.Items(0));
    EXPECT_EQ(f.form.cbb_name->count(), before);
    EXPECT_EQ(f.form.cbb_name->currentIndex(), 0);
}

// An empty store leaves CurrentMethod null and disables OK and Add, so only New is usable;
// creating one and then deleting it with Yes must return to that same state.
TEST(MethodEditor, WithoutAnyMethodOnlyANewOneCanBeMade) {
    MessageRecorder messages;
    ScopedMessageService service(messages);
    TWipeAlgorithms algorithms;
    TfrmPatternEditorForm form(algorithms);
    form.FillMethodList("");
    EXPECT_EQ(form.CurrentMethod, nullptr);
    EXPECT_FALSE(form.btn_ok->isEnabled());
    EXPECT_FALSE(form.btn_Add->isEnabled());
    EXPECT_TRUE(form.btn_newalgo->isEnabled());

    // The last own method deleted: the same.
    form.btn_newalgo->click();
    EXPECT_TRUE(form.btn_ok->isEnabled());
    messages.answer = QMessageBox::Yes;
    form.btn_deletealgo->click();
    EXPECT_EQ(algorithms.Count(), 0);
    EXPECT_EQ(form.CurrentMethod, nullptr);
    EXPECT_FALSE(form.btn_ok->isEnabled());
}

// Passes the wiper cannot write are refused on OK, with the offending pass selected.
TEST(MethodEditor, OKRefusesPassesTheWiperCannotWrite) {
    // A pass built directly rather than through the controls, so values the input filters would
    // never produce reach OK's check.
    struct Pass {
        TWipePatternType type;
        const char* data;
        int length;
    };
    const char* const noByte = "Der feste Wert braucht mindestens zwei Hex-Ziffern (ein Byte).";
    const char* const noHex = "Der feste Wert darf nur Hex-Ziffern (0-9, A-F) enthalten.";
    const char* const noLength = "Die Länge der Zufallswerte muss zwischen 1 und 16777216 liegen.";
    // Each case gives the passes, the zero-based row OK must select, and the reason; the message
    // prefixes the method name and the one-based pass number, so badRow 1 reads "Durchlauf 2".
    const struct {
        std::vector<Pass> passes;
        int badRow;
        const char* says;
    } cases[] = {
        {{{pt_random, "", 8}, {pt_pattern, "", 0}}, 1, noByte},
        {{{pt_pattern, "A", 0}}, 0, noByte},
        {{{pt_pattern, "G1", 0}}, 0, noHex},
        {{{pt_pattern, "00", 0}, {pt_pattern, "0G", 0}}, 1, noHex},
        {{{pt_random, "", 0}}, 0, noLength},
        {{{pt_random, "", -1}}, 0, noLength},
        {{{pt_invert, "", 0}, {pt_random, "", 4}},
         0,
         "Der erste Durchlauf kann keinen vorherigen Durchlauf invertieren."},
        {{{pt_pattern, "00", 0}, {pt_invert, "", 0}, {pt_invert, "", 0}},
         2,
         "Ein invertierter Durchlauf kann nicht auf einen invertierten folgen."},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, because OK checks the whole catalogue and a refused method
        // left from an earlier case would be reported first.
        EditorFixture f;
        TWipeAlgorithm& method = f.newMethod();
        for (const Pass& pass : c.passes) {
            auto created = std::make_unique<TWipePattern>();
            created->PatternType = pass.type;
            created->PatternData = pass.data;
            created->RandomLength = pass.length;
            method.Add(std::move(created));
        }
        // ShowMethod rebuilds the pass rows after passes were added past the form, so the row OK
        // selects exists.
        f.form.ShowMethod(&method);
        f.form.btn_ok->click();
        EXPECT_NE(f.form.result(), QDialog::Accepted) << c.says;
        EXPECT_EQ(f.messages.last(), QString("Verfahren \"(kein Name)\", Durchlauf %1: %2")
                                         .arg(c.badRow + 1)
                                         .arg(QString::fromUtf8(c.says)));
        EXPECT_EQ(f.form.ListView1->currentItem(), f.form.ListView1->topLevelItem(c.badRow))
            << c.says;
    }

    // The same rule through the controls: setText "F" is not a whole byte, so PatternData stays
    // empty and OK refuses; "F0" makes one byte and OK accepts.
    EditorFixture f;
    TWipeAlgorithm& method = f.newMethod();
    f.form.btn_Add->click();
    f.selectRow(0);
    QTest::mouseClick(f.form.rb_fixedpattern, Qt::LeftButton);
    f.form.edt_fixedvalue->setText("F"); // what a user can type: one digit, no byte
    EXPECT_EQ(method.Passes(0).PatternData, "");
    f.form.btn_ok->click();
    EXPECT_NE(f.form.result(), QDialog::Accepted);
    f.form.edt_fixedvalue->setText("F0");
    f.form.btn_ok->click();
    EXPECT_EQ(f.form.result(), QDialog::Accepted);
}

// The whole catalogue is saved after OK: a broken own method elsewhere is shown and refused.
TEST(MethodEditor, OKRefusesABrokenOwnMethodThatIsNotShown) {
    // An own method "Kaputt" gets a random pass of length 0 and is then left for another method;
    // OK must bring the hidden broken one forward, name it in the message and refuse.
    EditorFixture f;
    TWipeAlgorithm& broken = f.newMethod();
    broken.Name = "Kaputt";
    f.form.btn_Add->click();
    f.form.sp_len->setValue(0); // the spin box lets a length of 0 through to the pass
    ASSERT_EQ(broken.Passes(0).RandomLength, 0);
    TWipeAlgorithm& fine = f.newMethod();
    f.form.btn_Add->click();
    ASSERT_EQ(f.form.CurrentMethod, &fine);
    f.form.btn_ok->click();
    EXPECT_NE(f.form.result(), QDialog::Accepted);
    EXPECT_EQ(f.form.CurrentMethod, &broken);
    EXPECT_EQ(f.messages.last(),
              "Verfahren \"Kaputt\", Durchlauf 1: Die Länge der Zufallswerte muss zwischen 1 und "
              "16777216 liegen.");
    // The length is corrected on the shown broken method, and switching back to the last combo
    // entry, the method appended last, makes OK accept with that method current.
    f.form.sp_len->setValue(64);
    f.form.cbb_nameClick(f.algorithms.Count() - 1);
    f.form.btn_ok->click();
    EXPECT_EQ(f.form.result(), QDialog::Accepted);
    EXPECT_EQ(f.form.CurrentMethod, &fine);
}

} // namespace
} // namespace purgix
