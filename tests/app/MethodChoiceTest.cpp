/*
 * Tests how the main window's three method pages (disk, file and free space) choose a wipe method,
 * either by trackbar position over the built-in methods or as an own method picked in the editor.
 * Each test builds a ChoiceFixture. The fixture writes a method store into a temporary program
 * folder, collects message boxes in a MessageRecorder, then builds and shows the window from a
 * config that holds the stored GUID. Any editor answer must be installed with answerEditor before
 * the click that opens the editor. The tests then check trackbars, labels, information text,
 * config.LastMethodGUID and the saved store.
 */
#include "app/MethodChoice.h"

#include "MessageRecorder.h"
#include "QtPrinting.h"
#include "WindowFixture.h"
#include "app/MethodEditor.h"
#include "app/frmmain.h"
#include "engine/WiperFixture.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace purgix {
namespace {

using test::MessageRecorder;

// Turns a trackbar position into the GUID at that index of kBuiltinMethodGUIDs, for example
// position 3 gives kBuiltinMethodGUIDs[3]; the tests only pass positions 0 to 4.
std::string builtin(int Position) {
    return kBuiltinMethodGUIDs[std::size_t(Position)];
}

// An extra method for the fixture to add to the store; passes defaults to 1, and 0 adds a method
// with no pass at all.
struct OwnMethod {
    std::string name, guid;
    int passes = 1;
};

// Members are built in declaration order, so the temporary folder, installed program, platform,
// drive map and message scopes all exist before the constructor body creates the window, and the
// window, declared last, is destroyed first.
struct ChoiceFixture {
    test::TempDir dir;
    // Installed in a temporary folder with its own store: saving never touches the shipped one.
    test::ProgramIn installed{dir.path()};
    ScopedPlatform scopedPlatform{installed};
    test::DriveMapFile map{dir, {}}; // no drives, no disks: nothing of the host is looked at
    ScopedDriveMap scopedMap{map.path()};
    // Declared before service so the recorder outlives the scope that refers to it; it answers Ok
    // unless a test sets answer.
    MessageRecorder messages;
    ScopedMessageService service{messages};
    TGlobalConfig config;
    std::unique_ptr<TfmMain> window;
    // Incremented by every editor answer made through answerEditor, so a test can tell whether a
    // click opened the editor.
    int editorOpened = 0;

    // Extra methods go into the store before the window reads it.
    explicit ChoiceFixture(const QString& Stored, const std::vector<OwnMethod>& Own = {}) {
        // The DATA folder must exist before SaveToFile writes storePath() into it.
        std::filesystem::create_directories(dir.path() + "DATA");
        TWipeAlgorithms store;
        // Starting from the shipped store keeps every built-in method; own methods are appended
        // after them.
        store.LoadFromFile(purgix::test::ShippedStore());
        for (const OwnMethod& own : Own) {
            auto method = std::make_unique<TWipeAlgorithm>();
            method->Name = own.name;
            method->GUID = own.guid;
            // Each pass is random with length 16, so "Leer" with 0 passes ends up with an empty
            // method.
            for (int i = 0; i < own.passes; ++i) {
                auto pass = std::make_unique<TWipePattern>();
                pass->PatternType = pt_random;
                pass->RandomLength = 16;
                method->Add(std::move(pass));
            }
            store.Add(std::move(method));
        }
        store.SaveToFile(storePath());
        config.ForceSave = false;
        // The window resolves this stored GUID on start and writes its choice back into this same
        // config, which the tests then read.
        config.LastMethodGUID = Stored;
        window = std::make_unique<TfmMain>(config);
        window->show();
        // Lets pending events run before any test inspects the widgets.
        QApplication::processEvents();
    }
    std::string storePath() const { return dir.path() + "DATA/algorithm.xml"; }
    std::vector<TMethodPage*> pages() {
        // Order is disk, file, free space; tests loop over all three to check that they agree.
        return {&window->diskMethod, &window->fileMethod, &window->freeSpaceMethod};
    }
    // Answers the editor: Choose acts in it and says whether to confirm.
    std::unique_ptr<ScopedMethodEditorAnswer>
    answerEditor(std::function<bool(TfrmPatternEditorForm&)> Choose) {
        // Captures this, so the returned answer must not outlive the fixture; every test declares
        // it after its fixture. It clicks OK when Choose returns true and Cancel otherwise, then
        // returns the dialog result.
        return std::make_unique<ScopedMethodEditorAnswer>([this, Choose](TfrmPatternEditorForm& f) {
            ++editorOpened;
            if (Choose(f))
                f.btn_ok->click();
            else
                f.btn_cancel->click();
            return f.result();
        });
    }
    void enterFilePage() {
        // Moving the file wizard through page 1 to page 2 counts as entering the method page,
        // which fills its information text and applies its choice.
        window->wiz_Files->SetActivePage(1);
        window->wiz_Files->SetActivePage(2);
    }
};

// True only when all three hold: underline, pointing-hand cursor and the colour #334268.
bool linkStyle(const QLabel* Label) {
    return Label->font().underline() && Label->cursor().shape() == Qt::PointingHandCursor &&
           Label->palette().color(QPalette::WindowText) == QColor("#334268");
}

// "Durchläuf" matches the plural "Durchläufe" for positions 1 to 4, while position 0 has the
// singular and an empty name, so only its pass text really counts; only positions above 0 must
// hold an https link.
TEST(MethodChoice, InformationNamesPassCountAndMethod) {
    const struct {
        const char* passes;
        const char* name;
    } expected[] = {{"<b>1 Durchlauf</b>", ""},
                    {"<b>3 Durchläuf", "DoD 5220.22-M E</b></a>"},
                    {"<b>7 Durchläuf", "Schneier</b></a>"},
                    {"<b>7 Durchläuf", "VSITR</b></a>"},
                    {"<b>35 Durchläuf", "Gutmann</b></a>"}};
    for (int i = 0; i < 5; ++i) {
        const QString text = MethodInformation(i);
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected[i].passes))) << i;
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected[i].name))) << i;
        EXPECT_TRUE(text.contains("#334268")) << i;
        EXPECT_EQ(text.contains("<a href=\"https://"), i > 0) << i;
    }
    const QString recommended = MethodInformation(1);
    // The recommended mark of position 1 must come before the pass count.
    EXPECT_TRUE(recommended.indexOf("<b>(Empfohlen)</b>") >= 0 &&
                recommended.indexOf("<b>(Empfohlen)</b>") < recommended.indexOf("Durchläufe"));
}

// Each case gets a fresh fixture whose store also holds "Leer", a method with no pass. A
// lower-cased GUID still finds position 3, while the unknown, empty and pass-less GUIDs all fall
// back to position 1.
TEST(MethodChoice, WindowStartPutsTheTrackbarsAtTheStoredBuiltInMethod) {
    const struct {
        QString stored;
        int position;
    } cases[] = {
        {QString::fromStdString(builtin(3)).toLower(), 3}, // found ignoring case
        {QString::fromStdString(builtin(4)), 4},
        {"{00000000-0000-0000-0000-000000000000}", 1}, // unknown: the 3-pass method
        {"", 1},
        {"{0E0E0E0E-0000-0000-0000-000000000000}", 1}, // no pass: never offered
    };
    for (const auto& c : cases) {
        ChoiceFixture f(c.stored, {{"Leer", "{0E0E0E0E-0000-0000-0000-000000000000}", 0}});
        for (TMethodPage* page : f.pages()) {
            EXPECT_EQ(page->trackbar->value(), c.position) << c.stored.toStdString();
            EXPECT_TRUE(page->trackbar->isEnabled());
            EXPECT_FALSE(page->ownMethod->isChecked());
        }
        // The window rewrites the stored value, for example an empty GUID becomes builtin(1).
        EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(c.position));
        EXPECT_TRUE(f.window->OwnMethodGUID.isEmpty());
    }
}

// Position 0 leaves every information label empty at start; only entering the file page fills it
// with MethodInformation(0).
TEST(MethodChoice, StoredPositionZeroGivesTheInformationOnEntry) {
    ChoiceFixture f(QString::fromStdString(builtin(0)));
    for (TMethodPage* page : f.pages()) {
        EXPECT_EQ(page->trackbar->value(), 0);
        EXPECT_TRUE(page->information->text().isEmpty());
    }
    f.enterFilePage();
    EXPECT_EQ(f.window->fileMethod.information->text(), MethodInformation(0));
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(0));
}

// With an own method stored, every page shows it as a link-style label with 1 pass and a disabled
// trackbar at 0.
TEST(MethodChoice, StoredOwnMethodIsChosenOnAllPages) {
    const std::string own = "{11111111-2222-3333-4444-555555555555}";
    ChoiceFixture f(QString::fromStdString(own).toLower(), {{"Hausmethode", own}});
    for (TMethodPage* page : f.pages()) {
        EXPECT_TRUE(page->ownMethod->isChecked());
        EXPECT_FALSE(page->trackbar->isEnabled());
        EXPECT_EQ(page->trackbar->value(), 0);
        EXPECT_EQ(page->ownMethodLabel->text(), "Hausmethode");
        EXPECT_TRUE(linkStyle(page->ownMethodLabel));
        EXPECT_EQ(page->information->text(), OwnMethodInformation("Hausmethode", 1));
    }
    EXPECT_EQ(f.window->OwnMethodGUID, QString::fromStdString(own).toLower());
    // Entering a page leaves the own method the choice.
    f.enterFilePage();
    // Entering the method page of each of the three wizards must keep the own GUID in the config.
    f.window->wiz_FreeSpace->SetActivePage(2);
    f.window->JvWizard1->SetActivePage(2);
    EXPECT_EQ(f.config.LastMethodGUID, QString::fromStdString(own).toLower());
}

// The disk page is set to 2 before the file page is entered. The file page then sets 4 in the
// config, the free space page follows the config on entry, and the disk page on entry writes its
// own 2 back.
TEST(MethodChoice, FilePagesFollowTheStoredChoiceTheDiskPageSetsItsOwn) {
    ChoiceFixture f(QString::fromStdString(builtin(1)));
    f.window->diskMethod.trackbar->setValue(2);
    f.enterFilePage();
    f.window->fileMethod.trackbar->setValue(4);
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(4));
    EXPECT_EQ(f.window->fileMethod.information->text(), MethodInformation(4));

    f.window->wiz_FreeSpace->SetActivePage(2);
    EXPECT_EQ(f.window->freeSpaceMethod.trackbar->value(), 4);
    EXPECT_EQ(f.window->freeSpaceMethod.information->text(), MethodInformation(4));

    f.window->JvWizard1->SetActivePage(2);
    EXPECT_EQ(f.window->diskMethod.trackbar->value(), 2);
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(2));
    EXPECT_EQ(f.window->diskMethod.information->text(), MethodInformation(2));
}

// Cancelling the editor while no own method exists unchecks the box again, keeps every label plain
// and leaves the config at builtin(3).
TEST(MethodChoice, CancellingTheEditorBeforeAnyOwnMethodRestoresTheTrackbarChoice) {
    ChoiceFixture f(QString::fromStdString(builtin(3)));
    auto answer = f.answerEditor([](TfrmPatternEditorForm& form) {
        // The editor must open on the method the trackbar currently picks.
        EXPECT_EQ(form.CurrentMethod->GUID, builtin(3)); // opened on the current choice
        return false;
    });
    f.enterFilePage();
    f.window->fileMethod.ownMethod->click();
    EXPECT_EQ(f.editorOpened, 1);
    EXPECT_FALSE(f.window->fileMethod.ownMethod->isChecked());
    for (TMethodPage* page : f.pages()) {
        EXPECT_TRUE(page->trackbar->isEnabled());
        EXPECT_EQ(page->ownMethodLabel->text(), "(kein Verfahren ausgewählt)");
        EXPECT_FALSE(linkStyle(page->ownMethodLabel));
        EXPECT_FALSE(page->ownMethodLabel->font().underline());
        EXPECT_EQ(page->ownMethodLabel->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(3));
    EXPECT_TRUE(f.window->OwnMethodGUID.isEmpty());
}

TEST(MethodChoice, AnOwnMethodChosenThenTheBoxClearedLeavesTheTrackbarsMethod) {
    ChoiceFixture f(QString::fromStdString(builtin(1)));
    std::string created;
    // Creates a new method, names it and adds two passes before confirming, so the pages must
    // report 2 passes.
    auto answer = f.answerEditor([&](TfrmPatternEditorForm& form) {
        form.btn_newalgo->click();
        form.edt_name->setText("Zweimal zufällig");
        form.btn_Add->click();
        form.btn_Add->click();
        created = form.CurrentMethod->GUID;
        return true;
    });
    f.enterFilePage();
    f.window->fileMethod.ownMethod->click();
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), created);
    EXPECT_EQ(f.window->OwnMethodGUID.toStdString(), created);
    // Every wizard shows the one choice, whichever page made it.
    for (TMethodPage* page : f.pages()) {
        EXPECT_EQ(page->ownMethodLabel->text(), "Zweimal zufällig");
        EXPECT_TRUE(linkStyle(page->ownMethodLabel));
        EXPECT_FALSE(page->trackbar->isEnabled());
        EXPECT_TRUE(page->ownMethod->isChecked());
        EXPECT_EQ(page->information->text(), OwnMethodInformation("Zweimal zufällig", 2));
    }
    // Saved beside the program, with every method.
    TWipeAlgorithms saved;
    ASSERT_TRUE(saved.LoadFromFile(f.storePath()));
    ASSERT_NE(saved.FindByGUID(created), nullptr);
    EXPECT_EQ(saved.FindByGUID(created)->Count(), 2);
    // The saved file must hold as many methods as the window's own list, not just the new one.
    EXPECT_EQ(saved.Count(), f.window->Algorithms.Count());

    // A second click clears the own choice, so the config goes back to the trackbar's builtin(1).
    f.window->fileMethod.ownMethod->click();
    EXPECT_FALSE(f.window->fileMethod.ownMethod->isChecked());
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(1));
    for (TMethodPage* page : f.pages()) {
        EXPECT_TRUE(page->trackbar->isEnabled());
        EXPECT_FALSE(page->ownMethod->isChecked());
        EXPECT_EQ(page->information->text(), MethodInformation(page->trackbar->value()));
    }
    EXPECT_EQ(f.window->OwnMethodGUID.toStdString(), created); // never emptied again
}

// Without an own method, clicking the label opens no editor and changes nothing; a second fixture
// that stores an own method opens the editor once on a label click.
TEST(MethodChoice, TheOwnMethodLabelOpensTheEditorOnlyOnceAnOwnMethodExists) {
    ChoiceFixture f(QString::fromStdString(builtin(1)));
    auto answer = f.answerEditor([](TfrmPatternEditorForm&) { return false; });
    f.enterFilePage();
    QTest::mouseClick(f.window->fileMethod.ownMethodLabel, Qt::LeftButton);
    EXPECT_EQ(f.editorOpened, 0);
    EXPECT_EQ(f.window->fileMethod.ownMethodLabel->text(), "(kein Verfahren gewählt)");
    EXPECT_EQ(f.config.LastMethodGUID.toStdString(), builtin(1));

    const std::string own = "{11111111-2222-3333-4444-555555555555}";
    ChoiceFixture g(QString::fromStdString(own), {{"Hausmethode", own}});
    auto again = g.answerEditor([](TfrmPatternEditorForm&) { return false; });
    QTest::mouseClick(g.window->fileMethod.ownMethodLabel, Qt::LeftButton);
    EXPECT_EQ(g.editorOpened, 1);
    EXPECT_TRUE(g.window->fileMethod.ownMethod->isChecked()); // cancel changes nothing now
    EXPECT_EQ(g.config.LastMethodGUID.toStdString(), own);
}

// A built-in method the store broke or lacks says so in place of its description.
TEST(MethodChoice, AnUnusableBuiltInMethodShowsWhyInsteadOfItsDescription) {
    ChoiceFixture f(QString::fromStdString(builtin(1)));
    // Pass 0 of position 2 gets the invalid fixed value "ZZ", and deleting index 3 of the window's
    // list leaves position 3 missing, while position 4 stays usable.
    f.window->Algorithms.FindByGUID(builtin(2))->Passes(0).PatternData = "ZZ";
    f.window->Algorithms.Delete(3); // VSITR
    f.enterFilePage();
    const struct {
        int position;
        const char* reason; // nullptr: usable
    } cases[] = {
        {2, "Durchlauf 1: Der feste Wert darf nur Hex-Ziffern (0-9, A-F) enthalten."},
        {3, "Es fehlt in der Datei der Löschmethoden."},
        {4, nullptr},
    };
    for (const auto& c : cases) {
        // Each move of the trackbar must refresh the information label at once.
        f.window->fileMethod.trackbar->setValue(c.position);
        const QString text = f.window->fileMethod.information->text();
        if (!c.reason) {
            EXPECT_EQ(text, MethodInformation(c.position));
            continue;
        }
        EXPECT_TRUE(text.contains("Dieses Verfahren kann nicht verwendet werden.")) << c.position;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << text.toStdString();
    }
}

// Replacing the store file with a folder makes saving fail. After the editor confirms a new
// method, exactly one box must report the failure, and the config must still hold the own GUID.
TEST(MethodChoice, AStoreThatCannotBeWrittenIsReported) {
    ChoiceFixture f(QString::fromStdString(builtin(1)));
    std::filesystem::remove(f.storePath());
    std::filesystem::create_directory(f.storePath()); // a folder where the file should be
    auto answer = f.answerEditor([](TfrmPatternEditorForm& form) {
        form.btn_newalgo->click();
        form.btn_Add->click();
        return true;
    });
    // Clears the boxes from window start, so only the ones from this click are counted.
    f.messages.shown.clear();
    f.window->fileMethod.ownMethod->click();
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_TRUE(f.messages.last().startsWith("Die Löschmethoden konnten nicht gespeichert werden"))
        << f.messages.last().toStdString();
    EXPECT_EQ(f.config.LastMethodGUID, f.window->OwnMethodGUID);
}

} // namespace
} // namespace purgix
