/*
 * Builds the HTML descriptions of wipe methods and runs the main window's choice between the
 * built-in methods on a slider and an own method from the editable catalogue. The disk, file and
 * free-space pages share one choice. config_.LastMethodGUID holds the chosen GUID and
 * OwnMethodGUID the last own method, and showOwnChoice and showOwnMethod update all three pages
 * together. setUpMethodChoice restores the stored choice at start. After that, each page's slider,
 * check box and label go through tb_methodChange, chk_ownmethodClick and lbl_methodClick, and
 * ChooseOwnMethod picks the own method in the editor and then saves the catalogue.
 */
#include "MethodChoice.h"

#include "Messages.h"
#include "MethodEditor.h"
#include "frmmain.h"
#include "jobs/ProgramPaths.h"

namespace purgix {

namespace {

// Text colour of every description and of the own-method label while it is a link; it also fills
// the colour slot of link().
const QString kInfoColour = "#334268";

// A bold anchor in the info colour, where Target is the address and Name the visible text. The
// label opens it in the browser because connectMethodPage turns on external links.
QString link(const char* Target, const char* Name) {
    return QString("<a href=\"%1\" style=\"font-family: 'Segoe UI'; color: %2;\"><b>%3</b></a>")
        .arg(Target, kInfoColour, Name);
}

// Index of GUID among the built-in GUIDs, which is also its slider position; -1 for any other
// GUID, such as an own method's.
int builtinPosition(const QString& GUID, Qt::CaseSensitivity Case) {
    for (int i = 0; i < int(kBuiltinMethodGUIDs.size()); ++i)
        if (QString::compare(GUID, kBuiltinMethodGUIDs[std::size_t(i)], Case) == 0)
            return i;
    return -1;
}

// Why the method cannot be chosen, in the place of its description; empty when it can.
QString refusalText(const TWipeAlgorithms& Algorithms, const char* GUID) {
    const TWipeAlgorithm* method = Algorithms.FindByGUID(GUID);
    // A GUID missing from the catalogue keeps this fixed reason. A method that is found gives an
    // empty text when Problem() reports nothing, so it can be chosen.
    std::string reason = "Es fehlt in der Datei der Löschmethoden.";
    if (method) {
        const TMethodProblem problem = method->Problem();
        if (!problem)
            return {};
        reason = problem.GermanText();
    }
    // The reason is escaped because it is placed inside markup that a rich-text label shows.
    return "<span style=\"font-family: Tahoma; font-size: 9pt; color: #C00000;\"><b>Dieses "
           "Verfahren kann nicht verwendet werden.</b> " +
           QString::fromStdString(reason).toHtmlEscaped() + "</span>";
}

} // namespace

QString MethodInformation(int Position) {
    QString text;
    // Each built-in position has its own text, and its links go through link() so they share font
    // and colour.
    switch (Position) {
    case 0:
        text = "Die Daten werden in <b>1 Durchlauf</b> mit Zufallswerten überschrieben. Das geht "
               "sehr schnell, schützt aber nur vor der Wiederherstellung mit Software. Für "
               "vertrauliche Daten ist dieses Verfahren nicht zu empfehlen.";
        break;
    case 1:
        text = "<b>(Empfohlen)</b> Die Daten werden in <b>3 Durchläufen</b> nach " +
               link("https://en.wikipedia.org/wiki/National_Industrial_Security_Program",
                    "DoD 5220.22-M E") +
               " überschrieben, dem Verfahren des US-Verteidigungsministeriums. Ein guter "
               "Kompromiss aus Sicherheit und Geschwindigkeit.";
        break;
    case 2:
        text = "Die Daten werden in <b>7 Durchläufen</b> nach dem Verfahren von " +
               link("https://en.wikipedia.org/wiki/Data_erasure#Standards", "Schneier") +
               " überschrieben. Es ist mit VSITR vergleichbar und ebenso sicher.";
        break;
    case 3:
        text = "Die Daten werden in <b>7 Durchläufen</b> nach " +
               link("https://de.wikipedia.org/wiki/VSITR", "VSITR") +
               " überschrieben, wie es das Bundesamt für Sicherheit in der Informationstechnik "
               "(BSI) empfiehlt. Entsprechend langsam.";
        break;
    case 4:
        text = "Die Daten werden in <b>35 Durchläufen</b> nach " +
               link("https://en.wikipedia.org/wiki/Gutmann_method", "Gutmann") +
               " überschrieben. Sehr langsam, aber mit der höchsten Sicherheit.";
        break;
    // A position outside 0 to 4 gives an empty text, without the surrounding span.
    default:
        return {};
    }
    return "<span style=\"font-family: Tahoma; font-size: 9pt; color: " + kInfoColour + ";\">" +
           text + "</span>";
}

QString OwnMethodInformation(const QString& Name, int Passes) {
    // One pass takes the singular; any other count takes the plural, so 3 gives "3 Durchläufen".
    const QString passes =
        Passes == 1 ? QString("1 Durchlauf") : QString("%1 Durchläufen").arg(Passes);
    // The name is user text from the catalogue, so it is escaped before it goes into the markup.
    return "<span style=\"font-family: Tahoma; font-size: 9pt; color: " + kInfoColour +
           ";\">Die Daten werden in <b>" + passes + "</b> nach dem eigenen Verfahren <b>" +
           Name.toHtmlEscaped() + "</b> überschrieben.</span>";
}

// Wires one method page, where PageIndex is the wizard page it sits on. The lambdas capture Method
// by reference, so the page object has to live as long as the window's connections.
void TfmMain::connectMethodPage(TWizard* Wizard, TMethodPage& Method, int PageIndex) {
    Method.information->setOpenExternalLinks(true);
    connect(Method.trackbar, &QSlider::valueChanged, this,
            [this, &Method] { tb_methodChange(Method); });
    connect(Method.ownMethod, &QCheckBox::clicked, this,
            [this, &Method] { chk_ownmethodClick(Method); });
    connect(Method.ownMethodLabel, &TClickLabel::clicked, this,
            [this, &Method] { lbl_methodClick(Method); });
    // The verify choice goes to the config at once; it is one setting for all pages, and
    // showVerifyMode shows it again when a page is entered.
    connect(Method.verify, &QComboBox::currentIndexChanged, this,
            [this, &Method] { config_.VerifyMode = Method.verify->currentData().toString(); });
    // The disk page keeps its trackbar where it is: its position becomes the choice.
    connect(Wizard, &TWizard::PageEntered, this, [this, &Method, PageIndex](int Page) {
        // Every page's handler sees every page change and acts only on its own page.
        if (Page != PageIndex)
            return;
        // The file and free-space pages go back to the stored built-in method, which another page
        // may have changed; a stored own method leaves their slider where it is.
        if (&Method != &diskMethod)
            moveToStoredMethod(Method);
        // Refreshes the description and LastMethodGUID from the slider; this does nothing while
        // the own method is checked.
        tb_methodChange(Method);
        showVerifyMode(Method);
    });
}

void TfmMain::setUpMethodChoice() {
    // The stored GUID counts only if the catalogue still has the method and it is usable;
    // otherwise the default slider position is taken.
    const TWipeAlgorithm* stored = Algorithms.FindByGUID(config_.LastMethodGUID.toStdString());
    if (stored && !stored->Usable())
        stored = nullptr;
    // A usable built-in method gives its slider position, and a usable own method gives -1 and
    // goes on below. Example: the GUID at index 2 of the built-in list sets all three sliders to
    // 2.
    const int position = stored ? builtinPosition(config_.LastMethodGUID, Qt::CaseInsensitive)
                                : kDefaultMethodPosition;
    if (position >= 0) {
        for (TMethodPage* method : {&diskMethod, &fileMethod, &freeSpaceMethod})
            method->trackbar->setValue(position);
        return;
    }
    // Only a usable own method gets here, so stored is not null.
    OwnMethodGUID = config_.LastMethodGUID;
    showOwnMethod(QString::fromStdString(stored->Name), true);
    showOwnChoice(true);
}

void TfmMain::showVerifyMode(TMethodPage& Method) {
    TVerifyMode mode = vm_default;
    // When the stored text does not parse, the config is rewritten with the name of mode, so the
    // combo's index and the setting agree.
    if (!ParseVerifyMode(config_.VerifyMode.toStdString(), mode))
        config_.VerifyMode = VerifyModeName(mode);
    Method.verify->setCurrentIndex(Method.verify->findData(VerifyModeName(mode)));
}

void TfmMain::moveToStoredMethod(TMethodPage& Method) {
    // Only a built-in GUID moves the slider; for an own method the slider stays where it is.
    const int position = builtinPosition(config_.LastMethodGUID, Qt::CaseSensitive);
    if (position >= 0)
        Method.trackbar->setValue(position);
}

void TfmMain::tb_methodChange(TMethodPage& Method) {
    // While the own method is checked, the choice belongs to it, so a slider change must not
    // overwrite LastMethodGUID.
    if (Method.ownMethod->isChecked())
        return;
    const int position = Method.trackbar->value();
    Method.information->setText(builtinInformation(position));
    // The slider value indexes the built-in GUID table directly, so the slider's range has to stay
    // within that table.
    config_.LastMethodGUID = kBuiltinMethodGUIDs[std::size_t(position)];
}

// Still choosable, so that the slider keeps its order; a job with it touches nothing.
QString TfmMain::builtinInformation(int Position) const {
    const QString refusal = refusalText(Algorithms, kBuiltinMethodGUIDs[std::size_t(Position)]);
    return refusal.isEmpty() ? MethodInformation(Position) : refusal;
}

void TfmMain::showOwnChoice(bool Own) {
    // When Own is set but the own GUID is no longer in the catalogue, own is null: the pages then
    // show the built-in description of their slider while the box stays checked.
    const TWipeAlgorithm* own = Own ? Algorithms.FindByGUID(OwnMethodGUID.toStdString()) : nullptr;
    for (TMethodPage* method : {&diskMethod, &fileMethod, &freeSpaceMethod}) {
        method->ownMethod->setChecked(Own);
        method->trackbar->setEnabled(!Own);
        method->information->setText(
            own ? OwnMethodInformation(QString::fromStdString(own->Name), own->Count())
                : builtinInformation(method->trackbar->value()));
    }
}

// The click has already toggled the box. Checked opens the editor; unchecked goes back to the
// slider's built-in method.
void TfmMain::chk_ownmethodClick(TMethodPage& Method) {
    if (Method.ownMethod->isChecked())
        ChooseOwnMethod(Method);
    else {
        showOwnChoice(false);
        tb_methodChange(Method);
    }
}

void TfmMain::lbl_methodClick(TMethodPage& Method) {
    // The label acts only once an own method has been chosen.
    if (!OwnMethodGUID.isEmpty())
        ChooseOwnMethod(Method);
}

void TfmMain::ChooseOwnMethod(TMethodPage& Method) {
    // The editor opens at the current choice, built-in or own, and guid comes back as the method
    // shown when OK was pressed.
    std::string guid = config_.LastMethodGUID.toStdString();
    if (EditWipeMethods(Algorithms, guid, this) == kEditorOK) {
        // On OK the edited method becomes both the own method and the chosen one, even when it is
        // a read-only one.
        config_.LastMethodGUID = OwnMethodGUID = QString::fromStdString(guid);
        const TWipeAlgorithm* chosen = Algorithms.FindByGUID(guid);
        showOwnMethod(chosen ? QString::fromStdString(chosen->Name) : QString(), true);
        showOwnChoice(true);
        try {
            // The editor changed the catalogue in memory; it is written to the algorithm file
            // here. A failure is reported but leaves the choice in place.
            Algorithms.SaveToFile(AlgorithmFile());
        } catch (const std::exception& error) {
            Messages().Show(this, QMessageBox::Critical, windowTitle(),
                            "Die Löschmethoden konnten nicht gespeichert werden: " +
                                QString::fromUtf8(error.what()),
                            QMessageBox::Ok);
        }
        return;
    }
    if (!OwnMethodGUID.isEmpty()) {
        // The box checked again over the own method there: that method is the choice.
        if (Method.ownMethod->isChecked()) {
            // The editor works on the catalogue in place even when cancelled, so the own method
            // may be gone; in that case the pages fall back to the slider's method.
            const bool there = Algorithms.FindByGUID(OwnMethodGUID.toStdString()) != nullptr;
            showOwnChoice(there);
            if (there)
                config_.LastMethodGUID = OwnMethodGUID;
            else
                tb_methodChange(Method);
        }
        return;
    }
    // Cancelled with no own method chosen yet: the box is unchecked again and the slider's method
    // is the choice.
    showOwnChoice(false);
    tb_methodChange(Method);
    showOwnMethod("(kein Verfahren ausgewählt)", false);
}

// Updates the own-method label on all three pages. As a link it is underlined, in the info colour
// and with a hand cursor; otherwise it takes the check box's text colour and the default cursor.
void TfmMain::showOwnMethod(const QString& Name, bool Link) {
    for (TMethodPage* method : {&diskMethod, &fileMethod, &freeSpaceMethod}) {
        TClickLabel* label = method->ownMethodLabel;
        label->setText(Name);
        QFont font = label->font();
        font.setUnderline(Link);
        label->setFont(font);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         Link ? QColor(kInfoColour)
                              : method->ownMethod->palette().color(QPalette::WindowText));
        label->setPalette(colours);
        if (Link)
            label->setCursor(Qt::PointingHandCursor);
        else
            label->unsetCursor();
    }
}

} // namespace purgix
