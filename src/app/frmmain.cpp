/*
 * Builds the frameless main window: a draggable header, a stack of four panels (start, whole
 * drive, files, free space) and a hidden confirmation overlay, and sends the three wizards' next,
 * back, cancel and help signals to the window's handlers. Each run page keeps TWipeJob pointers in
 * its tree items under kJobRole; HasActiveJobs and ShutDown walk those lists to find and cancel
 * work. On the first show the window is centred, the start panel and last run are shown, and
 * problems from loading the methods or the menu are reported once the event loop runs. Requests
 * from the command line or handed-over text open a panel at its first numbered wizard page.
 */
#include "frmmain.h"

#include "Messages.h"
#include "UpdateCheck.h"
#include "WindowParts.h"
#include "controls/ControlPictures.h"
#include "jobs/JobBuilding.h"
#include "jobs/ProgramPaths.h"
#include "jobs/WipeJob.h"
#include "platform/DriveMap.h"
#include "platform/FormatSettings.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace purgix {

namespace {

// setFixedSize uses these, so the window cannot be resized; the first show centres it at this
// size.
constexpr int kWidth = 980;
constexpr int kHeight = 690;
// "date time" in the program's formats, as the reports write them; no time at midnight.
QString dateText(const QDateTime& when) {
    // Each field is copied from the Qt date and time and narrowed to 16 bits for the Windows
    // structure that DateTimeToStr takes.
    SYSTEMTIME time;
    time.wYear = static_cast<std::uint16_t>(when.date().year());
    time.wMonth = static_cast<std::uint16_t>(when.date().month());
    time.wDay = static_cast<std::uint16_t>(when.date().day());
    time.wHour = static_cast<std::uint16_t>(when.time().hour());
    time.wMinute = static_cast<std::uint16_t>(when.time().minute());
    time.wSecond = static_cast<std::uint16_t>(when.time().second());
    time.wMilliseconds = static_cast<std::uint16_t>(when.time().msec());
    return qs(DateTimeToStr(time));
}

// An invalid date never wins, and an invalid rival always loses. Equal valid dates are not
// strictly greater, so a tie makes all three calls false. With a valid, b invalid and date later
// than a, the result is true.
bool strictlyGreatest(const QDateTime& date, const QDateTime& a, const QDateTime& b) {
    auto later = [](const QDateTime& x, const QDateTime& y) {
        return x.isValid() && (!y.isValid() || x > y);
    };
    return later(date, a) && later(date, b);
}

} // namespace

// The window has no frame: a left press on the header moves it.
class THeaderStrip : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void mousePressEvent(QMouseEvent* Event) override {
        // Only a left press moves the window, and only once it has a native window handle; any
        // other press does nothing.
        if (Event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
};

// A click does not leave the focus frame behind: only the keyboard brings it.
TClickLabel::TClickLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
    setFocusPolicy(Qt::TabFocus);
}

void TClickLabel::keyPressEvent(QKeyEvent* Event) {
    // Return, keypad Enter and Space count as a click, matching a left press; other keys go to
    // QLabel.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter ||
        Event->key() == Qt::Key_Space) {
        Event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(Event);
}

void TClickLabel::paintEvent(QPaintEvent* Event) {
    QLabel::paintEvent(Event);
    if (!hasFocus())
        return;
    // The dotted frame is drawn after the label's own painting, in the text colour, and pulled in
    // by one pixel on the right and bottom so it lies inside the widget.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TClickLabel::enterEvent(QEnterEvent* Event) {
    // entered goes out before QLabel handles the event; the help-center label uses it to open the
    // menu on hover.
    emit entered();
    QLabel::enterEvent(Event);
}

void TClickLabel::mousePressEvent(QMouseEvent* Event) {
    // clicked fires on the press, not on release, and QLabel still sees the event.
    if (Event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(Event);
}

TfmMain::TfmMain(TGlobalConfig& Config, QWidget* Parent) : QWidget(Parent), config_(Config) {
    setWindowTitle("Veltrano 2009 - PURGIX");
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont tahoma("Tahoma");
    tahoma.setPixelSize(12);
    setFont(tahoma);

    // A store that cannot be read leaves the catalogue empty; the window says so when shown.
    try {
        // A file that loads but holds no method is reported as well. After an exception the
        // catalogue is cleared, so nothing from the failed load remains.
        if (!Algorithms.LoadFromFile(AlgorithmFile()))
            AlgorithmProblem = "Die Datei " + qs(AlgorithmFile()) + " enthält keine Löschmethode.";
    } catch (const std::exception& error) {
        Algorithms.Clear();
        AlgorithmProblem =
            "Die Löschmethoden konnten nicht gelesen werden: " + QString::fromUtf8(error.what());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    panels = new QStackedWidget(this);
    layout->addWidget(panels, 1);
    pn_start = makeStartPanel();
    pn_partitions = makeDiskPanel();
    pn_deletefiles = makeFilePanel();
    pn_freespace = makeFreeSpacePanel();
    // raisePanel picks panels by widget, so the order they are added in is not what selects them.
    for (QWidget* panel : {pn_start, pn_partitions, pn_deletefiles, pn_freespace})
        panels->addWidget(panel);
    makeOverlay();

    // Every wizard gets the same captions and passes help requests to HelpRequested along with the
    // active page's help context.
    for (TWizard* wizard : {JvWizard1, wiz_Files, wiz_FreeSpace}) {
        wizard->SetButtonCaptions("&Weiter >", "&Hilfe", "&Abbrechen", "< &Zurück");
        connect(wizard, &TWizard::HelpClicked, this, &TfmMain::HelpRequested);
    }
    wireRunPages();
    loadSuiteMenu();
    FillDiskList();
}

QWidget* TfmMain::makeHeader() {
    auto* header = new THeaderStrip(this);
    header->setObjectName("img_headerrepeat");
    header->setFixedHeight(64);
    // The gradient applies only to the widget named img_headerrepeat. The QLabel rule makes every
    // label in the header white, including the click labels.
    header->setStyleSheet("#img_headerrepeat { background: qlineargradient(x1:0, y1:0, x2:0, "
                          "y2:1, stop:0 #5b6f9a, stop:1 #334268); }"
                          "QLabel { color: white; }");
    auto* layout = new QHBoxLayout(header);
    auto* logo =
        new QLabel("<span style=\"font-size: 18pt;\"><b>Veltrano 2009</b> Purgix</span>", header);
    logo->setTextFormat(Qt::RichText);
    layout->addWidget(logo);
    layout->addStretch(1);
    img_Menu_HelpCenter = new TClickLabel("☰", header);
    img_Menu_HelpCenter->setObjectName("img_Menu_HelpCenter");
    img_Menu_HelpCenter->setProperty("Tag", 10);
    img_Menu_HelpCenter->setToolTip("Hilfe und Information");
    auto* minimize = new TClickLabel("–", header);
    auto* close = new TClickLabel("✕", header);
    minimize->setObjectName("img_minimize");
    close->setObjectName("img_close");
    for (TClickLabel* image : {img_Menu_HelpCenter, minimize, close}) {
        image->setCursor(Qt::PointingHandCursor);
        image->setStyleSheet("font-size: 16pt; padding: 0 6px;");
        layout->addWidget(image, 0, Qt::AlignTop);
    }
    connect(img_Menu_HelpCenter, &TClickLabel::entered, this,
            &TfmMain::img_Menu_HelpCenterMouseEnter);
    // Opened by key, the menu takes the keyboard; opened by the mouse, it follows the mouse.
    connect(img_Menu_HelpCenter, &TClickLabel::clicked, this, [this] {
        // Focus is read before anything else runs. The label takes focus only by Tab, so holding
        // focus here means the keyboard triggered the click.
        const bool byKeyboard = img_Menu_HelpCenter->hasFocus();
        img_Menu_HelpCenterMouseEnter();
        if (byKeyboard)
            OverlayRibbon_MainMenu->setFocus();
    });
    connect(minimize, &TClickLabel::clicked, this, [this] { showMinimized(); });
    // The close label goes through ShutDown, so active jobs raise the same question as closing the
    // window.
    connect(close, &TClickLabel::clicked, this, &TfmMain::ShutDown);
    // Presses on the logo reach THeaderStrip underneath, so the logo can be used to drag the
    // window.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    return header;
}

TShadowPanel* TfmMain::makeStartPanel() {
    auto* panel = new TShadowPanel(this);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setVerticalSpacing(16);
    auto* greeting =
        new QLabel("<span style=\"font-size: 16pt; color: #58585a;\">Willkommen beim Veltrano "
                   "<sup>2009</sup> Purgix</span>",
                   panel);
    layout->addWidget(greeting, 0, 0);
    auto* intro = prose("Wählen Sie aus, welche Art von Daten Sie löschen möchten. Der Assistent "
                        "wird Sie durch den Vorgang der Datenvernichtung leiten.",
                        panel);
    intro->setAlignment(Qt::AlignRight);
    layout->addWidget(intro, 0, 1);

    LxStatusBox1 = statusBox("Bitte wählen Sie eine Aufgabe", sh_Grey, "›", panel);
    auto* taskLayout = new QVBoxLayout(LxStatusBox1);
    taskLayout->setContentsMargins(20, 44, 20, 16);
    taskLayout->setSpacing(4);
    struct Task {
        // Each entry holds a reference to a member pointer, so assigning task.label in the loop
        // fills lbl_DeletePartition, lbl_DeleteFile and lbl_DeleteFreeSpace. The connects after
        // the loop depend on that.
        TOlanLabelGDIP*& label;
        const char* caption;
        const char* description;
    };
    const Task list[] = {
        {lbl_DeletePartition, "Kompletten Datenträger oder Partition löschen",
         "Überschreibt alle Sektoren eines Datenträgers oder einer Partition"},
        {lbl_DeleteFile, "Dateien oder Verzeichnisse löschen",
         "Überschreibt Dateien oder ganze Verzeichnisse"},
        {lbl_DeleteFreeSpace, "Freien Speicherplatz überschreiben",
         "Überschreibt den freien Speicherplatz auf einem Datenträger"},
    };
    for (const Task& task : list) {
        task.label = actionLabel(task.caption, 17, LxStatusBox1);
        taskLayout->addWidget(task.label);
        auto* description = prose(task.description, LxStatusBox1);
        description->setContentsMargins(0, 0, 0, 14);
        taskLayout->addWidget(description);
    }
    taskLayout->addStretch(1);
    // The task box spans rows 1 and 2 of column 0; statistics and updates share column 1, and the
    // 3:2 column stretch gives the tasks more width.
    layout->addWidget(LxStatusBox1, 1, 0, 2, 1);
    connect(lbl_DeletePartition, &TOlanLabelGDIP::OnClick, this,
            &TfmMain::lbl_DeletePartitionClick);
    connect(lbl_DeleteFile, &TOlanLabelGDIP::OnClick, this, &TfmMain::lbl_DeleteFileClick);
    connect(lbl_DeleteFreeSpace, &TOlanLabelGDIP::OnClick, this,
            &TfmMain::lbl_DeleteFreeSpaceClick);

    LxInfoBox1 = new TLxInfoBox(panel);
    auto* lastLayout = new QGridLayout(LxInfoBox1);
    lastLayout->setContentsMargins(16, 12, 16, 12);
    lastLayout->addWidget(title("Statistik", LxInfoBox1), 0, 0, 1, 2);
    lastLayout->addWidget(new QLabel("Letzte Ausführung:", LxInfoBox1), 1, 0);
    lbl_LastJob = new QLabel("-", LxInfoBox1);
    lbl_JobDone = prose("", LxInfoBox1);
    lastLayout->addWidget(lbl_LastJob, 1, 1);
    lastLayout->addWidget(lbl_JobDone, 2, 0, 1, 2);
    lastLayout->setRowStretch(3, 1);
    layout->addWidget(LxInfoBox1, 1, 1);

    sb_Update = statusBox("Updates", sh_Red, "↻", panel);
    auto* updateLayout = new QVBoxLayout(sb_Update);
    updateLayout->setContentsMargins(20, 44, 20, 16);
    lbl_Update = prose("", sb_Update);
    lbl_Update->setTextFormat(Qt::RichText);
    lbl_Update->setTextInteractionFlags(kLinksByKeyboard);
    connect(lbl_Update, &QLabel::linkActivated, this, [this](const QString& Link) {
        // Only the #installupdate link reacts: it runs a fresh update check and shows its result
        // in this same box.
        if (Link != "#installupdate")
            return;
        ShowUpdateResult(TUpdateCheck(config_).CheckForUpdates(false));
    });
    updateLayout->addWidget(lbl_Update);
    updateLayout->addStretch(1);
    layout->addWidget(sb_Update, 2, 1);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    layout->setRowStretch(1, 1);
    layout->setRowStretch(2, 1);
    return panel;
}

TWizard* TfmMain::makeWizard(QWidget* Panel, const QStringList& Steps,
                             std::vector<QLabel*>& Labels) {
    auto* layout = new QHBoxLayout(Panel);
    auto* bar = new QFrame(Panel);
    bar->setFixedWidth(200);
    bar->setStyleSheet("background: #eef1f6;");
    auto* barLayout = new QVBoxLayout(bar);
    for (const QString& step : Steps) {
        auto* label = new QLabel(step, bar);
        Labels.push_back(label);
        barLayout->addWidget(label);
    }
    barLayout->addStretch(1);
    layout->addWidget(bar);
    auto* wizard = new TWizard(Panel);
    layout->addWidget(wizard, 1);
    wizard->AddPage(new QWidget(wizard), 0); // the hidden start page
    // The lambda keeps a reference to Labels, so the vector passed in must live as long as the
    // wizard. Page n bolds step label n - 1, so page 2 bolds the second step. Entering page 0
    // changes nothing.
    connect(wizard, &TWizard::PageEntered, this, [&Labels](int page) {
        if (page >= 1)
            BoldStep(Labels, page - 1);
    });
    return wizard;
}

void TfmMain::finishWizard(TWizard* Wizard, TMethodPage& Method, const QString& RunHint,
                           TRunPage& Run, int HelpContext, void (TfmMain::*Next)(int),
                           void (TfmMain::*Back)(int), void (TfmMain::*Cancel)(int)) {
    // Method is filled through the reference, so the caller's TMethodPage ends up holding the new
    // widgets.
    Method = makeMethodPage();
    // The method page and run page come after whatever pages the caller added. The run page, being
    // last, has no back or next button. Its help context is HelpContext + 1.
    connectMethodPage(Wizard, Method, Wizard->AddPage(Method.page, HelpContext));
    Wizard->AddPage(makeStatusPage(RunHint, Run), HelpContext + 1);
    // Each handler receives the index of the page active when its button was pressed.
    connect(Wizard, &TWizard::NextClicked, this, Next);
    connect(Wizard, &TWizard::BackClicked, this, Back);
    connect(Wizard, &TWizard::CancelClicked, this, Cancel);
}

TMethodPage TfmMain::makeMethodPage() {
    TMethodPage method;
    method.page = new QWidget(this);
    auto* layout = new QVBoxLayout(method.page);
    layout->addWidget(title("Löschmethode wählen", method.page));
    layout->addWidget(prose("Die ursprünglichen Daten werden nach einem bestimmten Verfahren "
                            "überschrieben. Wählen Sie aus, welches Löschverfahren genutzt "
                            "werden soll. Klicken Sie auf \"Weiter\", um mit dem Löschvorgang "
                            "zu beginnen.",
                            method.page));
    layout->addWidget(new QLabel("Löschmethode:", method.page));
    layout->addWidget(
        new QLabel("Wählen Sie den Grad der Sicherheit und Geschwindigkeit aus:", method.page));
    method.trackbar = new QSlider(Qt::Horizontal, method.page);
    // Five positions, 0 to 4; a page step of 1 moves one position per click in the groove or per
    // Page key.
    method.trackbar->setRange(0, 4);
    method.trackbar->setPageStep(1);
    method.trackbar->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(method.trackbar);
    auto* ends = new QHBoxLayout;
    ends->addWidget(new QLabel("Schnell / Niedrige Sicherheit", method.page));
    ends->addStretch(1);
    ends->addWidget(new QLabel("Langsam / Hohe Sicherheit", method.page));
    layout->addLayout(ends);
    method.information = prose("", method.page);
    method.information->setTextFormat(Qt::RichText);
    method.information->setTextInteractionFlags(kLinksByKeyboard);
    // Room for the longest description: what follows stays in its place.
    method.information->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    method.information->setMinimumHeight(4 * method.information->fontMetrics().lineSpacing());
    layout->addWidget(method.information);
    layout->addWidget(title("Eigenes Verfahren", method.page));
    layout->addWidget(prose("Sie können ein eigenes Verfahren definieren, um die Sicherheit an "
                            "Ihre persönlichen Bedürfnisse anzupassen.",
                            method.page));
    auto* own = new QHBoxLayout;
    method.ownMethod = new QCheckBox("Eigenes Verfahren verwenden:", method.page);
    method.ownMethodLabel = new TClickLabel("(kein Verfahren gewählt)", method.page);
    method.ownMethodLabel->setToolTip("Klicken Sie hier, um ein Verfahren auszuwählen");
    own->addWidget(method.ownMethod);
    own->addWidget(method.ownMethodLabel, 1);
    layout->addLayout(own);
    auto* verify = new QHBoxLayout;
    verify->addWidget(new QLabel("Prüfung nach dem Überschreiben:", method.page));
    method.verify = new QComboBox(method.page);
    // Each entry's data is the mode's name from VerifyModeName; the default mode is the first
    // entry, so it is selected initially.
    method.verify->addItem("Standard (Datenträger: letzter Durchgang, sonst keine)",
                           VerifyModeName(vm_default));
    method.verify->addItem("Keine", VerifyModeName(vm_off));
    method.verify->addItem("Letzter Durchgang", VerifyModeName(vm_last));
    method.verify->addItem("Jeder Durchgang", VerifyModeName(vm_all));
    verify->addWidget(method.verify, 1);
    layout->addLayout(verify);
    layout->addStretch(1);
    return method;
}

QWidget* TfmMain::makeStatusPage(const QString& Hint, TRunPage& Run) {
    auto* page = new QWidget(this);
    Run.page = page;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(title("Vorgang wird durchgeführt", page));
    layout->addWidget(prose(Hint, page));
    // Run is filled through the reference, giving the caller pointers to the list, labels and
    // progress bar of this page.
    Run.list = listWith({"Bezeichnung", "Status"}, page);
    Run.list->setRootIsDecorated(true);
    layout->addWidget(Run.list, 1);
    auto* details = new QGridLayout;
    details->addWidget(new QLabel("Status", page), 0, 0);
    Run.detail = prose("Wählen Sie einen Eintrag aus der Liste, um detaillierte Informationen "
                       "zum Vorgang zu erhalten.",
                       page);
    Run.detail->setTextFormat(Qt::RichText);
    // The report is root's: the program shows it itself.
    connect(Run.detail, &QLabel::linkActivated, this,
            [this](const QString& Link) { ShowReports({QUrl(Link).toLocalFile()}); });
    Run.detail->setTextInteractionFlags(kLinksByKeyboard);
    details->addWidget(Run.detail, 0, 1, 1, 3);
    Run.status = prose("Statusmeldung", page);
    details->addWidget(Run.status, 1, 1, 1, 3);
    Run.progress = new TSectionBar(page);
    Run.progress->setFixedHeight(18);
    LoadSectionBarShadows(*Run.progress, graphicsPath());
    Run.progress->SetDrawShadow(true);
    // The bar starts with a single item.
    Run.progress->Items().Add();
    details->addWidget(Run.progress, 2, 1, 1, 3);
    Run.round = new QLabel("", page);
    details->addWidget(Run.round, 3, 1);
    details->addWidget(new QLabel("Vergangene Zeit:", page), 4, 0);
    Run.elapsed = new QLabel("00:00:00", page);
    details->addWidget(Run.elapsed, 4, 1);
    details->addWidget(new QLabel("Geschätzte Restzeit:", page), 4, 2);
    Run.remaining = new QLabel("00:00:00", page);
    details->addWidget(Run.remaining, 4, 3);
    Run.pause = actionLabel("Auftrag pausieren", 12, page);
    Run.cancel = actionLabel("Auftrag abbrechen", 12, page);
    auto* actions = new QHBoxLayout;
    actions->addWidget(Run.pause);
    actions->addWidget(Run.cancel);
    actions->addStretch(1);
    details->addLayout(actions, 5, 1, 1, 3);
    details->setColumnStretch(1, 1);
    details->setColumnStretch(3, 1);
    layout->addLayout(details);
    return page;
}

void TfmMain::makeOverlay() {
    msgbox1 = new TTransparentMessageBox(this);
    msgbox1->setObjectName("msgbox1");
    innerbox = new TTransparentGlassPanel(msgbox1);
    innerbox->setObjectName("innerbox");
    innerbox->ShowGlass = true;
    innerbox->SetBackRounding(16);
    innerbox->resize(460, 230);
    auto* layout = new QVBoxLayout(innerbox);
    layout->addWidget(title("Warnung", innerbox));
    layout->addWidget(prose("Der Vorgang kann nicht rückgängig gemacht werden. Alle Daten werden "
                            "unwiderruflich überschrieben:",
                            innerbox));
    lbl_confirmTargets = prose("", innerbox);
    lbl_confirmTargets->setObjectName("lbl_confirmTargets");
    layout->addWidget(lbl_confirmTargets);
    layout->addWidget(
        prose("Bitte bestätigen Sie den Vorgang durch Eingabe von \"LÖSCHEN\":", innerbox));
    edt_confirm = new QLineEdit(innerbox);
    layout->addWidget(edt_confirm);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_confirmok = new QPushButton("OK", innerbox);
    btn_confirmcancel = new QPushButton("Abbrechen", innerbox);
    buttons->addWidget(btn_confirmok);
    buttons->addWidget(btn_confirmcancel);
    layout->addLayout(buttons);
    // The overlay is built once and stays hidden until a run needs confirming.
    msgbox1->hide();
    connect(btn_confirmok, &QPushButton::clicked, this, &TfmMain::btn_confirmokClick);
    connect(btn_confirmcancel, &QPushButton::clicked, this, &TfmMain::btn_confirmcancelClick);
    // Return in the text field acts like OK.
    connect(edt_confirm, &QLineEdit::returnPressed, this, &TfmMain::btn_confirmokClick);
}

void TfmMain::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // shown_ limits this setup to the first show; later shows, such as restoring from minimized,
    // skip it.
    if (shown_)
        return;
    shown_ = true;
    setUpMethodChoice();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    raisePanel(pn_start);
    ShowLastRun();
    if (!AlgorithmProblem.isEmpty())
        QTimer::singleShot(0, this, [this] {
            Messages().Show(this, QMessageBox::Warning, "Löschmethoden", AlgorithmProblem,
                            QMessageBox::Ok);
        });
    if (!ModulesProblem.isEmpty())
        QTimer::singleShot(0, this, [this] {
            Messages().Show(this, QMessageBox::Warning, "Menü", ModulesProblem, QMessageBox::Ok);
        });
}

void TfmMain::raisePanel(QWidget* Panel) {
    // The panel takes focus after it is raised.
    panels->setCurrentWidget(Panel);
    Panel->setFocus();
}

void TfmMain::ShowLastRun() {
    // The defaults are set first. They remain when no date is strictly the latest, for example
    // when all three are invalid or two tie.
    lbl_LastJob->setText("-");
    lbl_JobDone->setText("Bis jetzt wurden keine Operationen durchgeführt");
    const TGlobalConfig& c = config_;
    // A run that ended with errors or was cancelled says so: not all was destroyed.
    const auto pick = [](int result, const QString& done, const QString& errors,
                         const QString& cancelled) {
        // Any result other than errors or cancelled counts as done.
        return result == lr_errors ? errors : result == lr_cancelled ? cancelled : done;
    };
    if (strictlyGreatest(c.LastDeletionFileDate, c.LastPartitionDeleteDate,
                         c.LastFreeSpaceDeleteDate)) {
        lbl_LastJob->setText(dateText(c.LastDeletionFileDate));
        // Only a count of exactly 1 takes the singular text; 0 and 2 take the plural. %1 is the
        // count and %2 the formatted size.
        const bool one = c.LastDeletionFileCount == 1;
        lbl_JobDone->setText(
            (one ? pick(c.LastDeletionFileResult, "Es wurde %1 Datei oder Ordner gelöscht (%2)",
                        "Das Löschen von %1 Datei oder Ordner (%2) endete mit Fehlern: es wurde "
                        "nicht vollständig gelöscht. Einzelheiten stehen im Protokoll.",
                        "Das Löschen von %1 Datei oder Ordner (%2) wurde abgebrochen: es wurde "
                        "nicht vollständig gelöscht.")
                 : pick(c.LastDeletionFileResult, "Es wurden %1 Dateien und Ordner gelöscht (%2)",
                        "Das Löschen von %1 Dateien und Ordnern (%2) endete mit Fehlern: nicht "
                        "alle wurden gelöscht. Einzelheiten stehen im Protokoll.",
                        "Das Löschen von %1 Dateien und Ordnern (%2) wurde abgebrochen: nicht alle "
                        "wurden gelöscht."))
                .arg(c.LastDeletionFileCount)
                .arg(qs(FormatSize(c.LastDeletionFileSize))));
    } else if (strictlyGreatest(c.LastPartitionDeleteDate, c.LastDeletionFileDate,
                                c.LastFreeSpaceDeleteDate)) {
        lbl_LastJob->setText(dateText(c.LastPartitionDeleteDate));
        lbl_JobDone->setText(
            pick(c.LastPartitionResult, "Laufwerk %1 (%2) wurde gelöscht",
                 "Das Löschen von Laufwerk %1 (%2) endete mit Fehlern: es wurde nicht "
                 "vollständig gelöscht. Einzelheiten stehen im Protokoll.",
                 "Das Löschen von Laufwerk %1 (%2) wurde abgebrochen: es wurde nicht "
                 "vollständig gelöscht.")
                .arg(c.LastPartitionName, qs(FormatSize(c.LastPartitionSize))));
    } else if (strictlyGreatest(c.LastFreeSpaceDeleteDate, c.LastDeletionFileDate,
                                c.LastPartitionDeleteDate)) {
        lbl_LastJob->setText(dateText(c.LastFreeSpaceDeleteDate));
        lbl_JobDone->setText(
            pick(c.LastFreeSpaceResult,
                 "Der freie Speicherplatz auf Laufwerk %1 (%2) wurde überschrieben",
                 "Das Überschreiben des freien Speicherplatzes auf Laufwerk %1 (%2) endete mit "
                 "Fehlern: er wurde nicht vollständig überschrieben. Einzelheiten stehen im "
                 "Protokoll.",
                 "Das Überschreiben des freien Speicherplatzes auf Laufwerk %1 (%2) wurde "
                 "abgebrochen: er wurde nicht vollständig überschrieben.")
                .arg(c.LastFreeSpacePartitionName, qs(FormatSize(c.LastFreeSpaceSize))));
    }
}

void TfmMain::ShowUpdateResult(int Result) {
    // Without a server there was nothing to reach: no alarm at every start.
    if (config_.UpdateServer.trimmed().isEmpty()) {
        lbl_Update->setText("Für Updates ist kein Updateserver eingerichtet.");
        sb_Update->SetStatusHeader(sh_Grey);
        return;
    }
    QString text = "Es konnte keine Verbindung zum Updateserver hergestellt werden!";
    // 2 means updates are available, 1 means none; any other value shows the connection failure.
    // The header is green only for 1, so both available updates and a failure show red.
    if (Result == 2)
        text =
            "Es liegen <b>neue Updates</b> vor! Klicken Sie <a href=\"#installupdate\">hier</a>, "
            "um sie jetzt zu installieren.";
    else if (Result == 1)
        text = "Derzeit ist kein Update verfügbar!";
    lbl_Update->setText(text);
    sb_Update->SetStatusHeader(Result == 1 ? sh_Green : sh_Red);
}

bool TfmMain::HasActiveJobs() const {
    for (const TRunPage* run : {&diskRun, &fileRun, &freeSpaceRun})
        for (QTreeWidgetItemIterator it(run->list); *it; ++it) {
            const auto* job = static_cast<const TWipeJob*>((*it)->data(0, kJobRole).value<void*>());
            // Queued, running and paused jobs count as active; any other status does not.
            if (job && (job->Status() == js_queued || job->Status() == js_running ||
                        job->Status() == js_paused))
                return true;
        }
    return false;
}

void TfmMain::StartCommandLine(const QStringList& Arguments) {
    applyRequest(ParseOwnCommandLine(Arguments));
}

void TfmMain::HandOver(const QString& Text) {
    // A handed-over request is refused while any job is active, unlike StartCommandLine, which
    // applies its request at once.
    if (HasActiveJobs()) {
        Messages().Show(this, QMessageBox::Critical, windowTitle(),
                        "Derzeit sind noch Aufträge aktiv! \r\nBitte warten Sie, bis diese "
                        "abgeschlossen sind oder brechen Sie diese ab.",
                        QMessageBox::Ok);
        return;
    }
    applyRequest(ParseHandedOver(Text));
}

void TfmMain::applyRequest(const TStartRequest& Request) {
    // None returns before the window is raised. Every other kind opens its panel at wizard page 1,
    // the first numbered page, then picks the drive or adds the paths.
    switch (Request.kind) {
    case TStartRequest::None:
        return;
    case TStartRequest::FreeSpace:
        raisePanel(pn_freespace);
        wiz_FreeSpace->SetActivePage(1);
        checkFreeSpaceRow(Request.drive);
        break;
    case TStartRequest::Drive:
        raisePanel(pn_partitions);
        JvWizard1->SetActivePage(1);
        checkDiskEntry(Request.drive);
        break;
    case TStartRequest::File:
        raisePanel(pn_deletefiles);
        wiz_Files->SetActivePage(1);
        FileList->AddPaths(Request.paths);
        break;
    case TStartRequest::Recycler:
        raisePanel(pn_deletefiles);
        wiz_Files->SetActivePage(1);
        FileList->lbl_AddRecyclerClick();
        break;
    }
    // The window is brought to the front and activated whichever panel was opened.
    raise();
    activateWindow();
}

void TfmMain::ShutDown() {
    // Asked once: the timer below comes back here until the workers ended.
    if (!purgix::ShuttingDown && HasActiveJobs() &&
        Messages().Show(this, QMessageBox::Question, windowTitle(),
                        "Es laufen noch Aufträge. Sollen sie abgebrochen und das Programm "
                        "beendet werden?\r\n\r\nAbgebrochene Daten bleiben teilweise "
                        "überschrieben zurück.",
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    purgix::ShuttingDown = true;
    // Every job found is told to cancel, including those that have already ended.
    for (const TRunPage* run : {&diskRun, &fileRun, &freeSpaceRun})
        for (QTreeWidgetItemIterator it(run->list); *it; ++it)
            if (auto* job = static_cast<TWipeJob*>((*it)->data(0, kJobRole).value<void*>()))
                job->SetCancel();
    if (!HasActiveJobs()) {
        // close() leads to closeEvent, which now finds no active job and lets the window close.
        close();
        return;
    }
    // The workers hand their last notices to this thread: keep it turning until they end.
    QTimer::singleShot(110, this, &TfmMain::ShutDown);
}

void TfmMain::closeEvent(QCloseEvent* Event) {
    // Closed by the window manager: the same question and the same end as the close button.
    if (HasActiveJobs()) {
        Event->ignore();
        ShutDown();
        return;
    }
    QWidget::closeEvent(Event);
}

} // namespace purgix
