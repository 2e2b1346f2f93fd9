#include "frmmain.h"

#include "Messages.h"
#include "UpdateCheck.h"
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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace purgix {

namespace {

constexpr int kWidth = 980;
constexpr int kHeight = 690;
// Rows of the status lists carry their job here.
constexpr int kJobRole = Qt::UserRole + 1;
// Rows of the disk and drive lists carry the drive letter (or 0) here.
constexpr int kLetterRole = Qt::UserRole + 2;

// The links of a text are reached by Tab and followed by Enter, as by the mouse.
constexpr Qt::TextInteractionFlags kLinksByKeyboard =
    Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

const QString kTitleStyle =
    "font-family: Tahoma; font-size: 14pt; color: #58585a; font-weight: bold;";

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel("<span style=\"" + kTitleStyle + "\">" + text + "</span>", parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

// Running text in the window's font, whatever the box around it draws its caption in.
QLabel* prose(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font("Tahoma");
    font.setPixelSize(12);
    font.setBold(false);
    label->setFont(font);
    label->setStyleSheet("color: #404040;");
    return label;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// "date time" in the program's formats, as the reports write them; no time at midnight.
QString dateText(const QDateTime& when) {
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

bool strictlyGreatest(const QDateTime& date, const QDateTime& a, const QDateTime& b) {
    auto later = [](const QDateTime& x, const QDateTime& y) {
        return x.isValid() && (!y.isValid() || x > y);
    };
    return later(date, a) && later(date, b);
}

QString graphicsPath() {
    return QString::fromStdString(ProgramFolder()) + "Graphics/";
}

// The 32 x 32 emblem at the corner of a status box: a glossy disc with a white mark.
QImage statusIcon(const QString& mark) {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(QPointF(12, 10), 22);
    disc.setColorAt(0, QColor("#7d93c4"));
    disc.setColorAt(1, QColor("#334268"));
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    QFont font("Tahoma");
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, mark);
    return icon.convertToFormat(QImage::Format_ARGB32);
}

// A status box with its pictures; its content goes below the header band.
TLxStatusBox* statusBox(const QString& caption, TLxStatusHeader header, const QString& mark,
                        QWidget* parent) {
    auto* box = new TLxStatusBox(parent);
    LoadStatusPictures(*box, graphicsPath());
    box->SetIcon(statusIcon(mark));
    QFont font("Tahoma");
    font.setPixelSize(13);
    font.setBold(true);
    box->setFont(font);
    box->SetFontColor(Qt::white);
    box->SetCaption(caption);
    box->SetStatusHeader(header);
    return box;
}

TOlanLabelGDIP* actionLabel(const QString& caption, int pixels, QWidget* parent) {
    auto* label = new TOlanLabelGDIP(parent);
    QFont font("Tahoma");
    font.setPixelSize(pixels);
    font.setBold(true);
    QFont hover = font;
    hover.setUnderline(true);
    label->SetFont(font);
    label->SetHoverFont(hover);
    label->SetFontColor(QColor("#334268"));
    label->SetHoverFontColor(QColor("#5b6f9a"));
    label->SetAutoWidth(true);
    label->SetCaption(caption);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QTreeWidget* listWith(const QStringList& headers, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->header()->setStretchLastSection(true);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return list;
}

} // namespace

// The window has no frame: a left press on the header moves it.
class THeaderStrip : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void mousePressEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
};

// A click does not leave the focus frame behind: only the keyboard brings it.
TClickLabel::TClickLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
    setFocusPolicy(Qt::TabFocus);
}

void TClickLabel::keyPressEvent(QKeyEvent* Event) {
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
    QPainter painter(this);
    painter.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TClickLabel::enterEvent(QEnterEvent* Event) {
    emit entered();
    QLabel::enterEvent(Event);
}

void TClickLabel::mousePressEvent(QMouseEvent* Event) {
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
    for (QWidget* panel : {pn_start, pn_partitions, pn_deletefiles, pn_freespace})
        panels->addWidget(panel);
    makeOverlay();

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
        const bool byKeyboard = img_Menu_HelpCenter->hasFocus();
        img_Menu_HelpCenterMouseEnter();
        if (byKeyboard)
            OverlayRibbon_MainMenu->setFocus();
    });
    connect(minimize, &TClickLabel::clicked, this, [this] { showMinimized(); });
    connect(close, &TClickLabel::clicked, this, &TfmMain::ShutDown);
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
    connect(wizard, &TWizard::PageEntered, this, [&Labels](int page) {
        if (page >= 1)
            BoldStep(Labels, page - 1);
    });
    return wizard;
}

void TfmMain::finishWizard(TWizard* Wizard, TMethodPage& Method, const QString& RunHint,
                           TRunPage& Run, bool WithRound, int HelpContext,
                           void (TfmMain::*Next)(int), void (TfmMain::*Back)(int),
                           void (TfmMain::*Cancel)(int)) {
    Method = makeMethodPage();
    connectMethodPage(Wizard, Method, Wizard->AddPage(Method.page, HelpContext));
    Wizard->AddPage(makeStatusPage(RunHint, Run, WithRound), HelpContext + 1);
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

QWidget* TfmMain::makeStatusPage(const QString& Hint, TRunPage& Run, bool WithRound) {
    auto* page = new QWidget(this);
    Run.page = page;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(title("Vorgang wird durchgeführt", page));
    layout->addWidget(prose(Hint, page));
    Run.list = listWith({"Bezeichnung", "Status"}, page);
    Run.list->setRootIsDecorated(true);
    layout->addWidget(Run.list, 1);
    auto* details = new QGridLayout;
    details->addWidget(new QLabel("Status", page), 0, 0);
    Run.detail = prose("Wählen Sie einen Eintrag aus der Liste, um detaillierte Informationen "
                       "zum Vorgang zu erhalten.",
                       page);
    Run.detail->setTextFormat(Qt::RichText);
    Run.detail->setOpenExternalLinks(true);
    Run.detail->setTextInteractionFlags(kLinksByKeyboard);
    details->addWidget(Run.detail, 0, 1, 1, 3);
    Run.status = prose("Statusmeldung", page);
    details->addWidget(Run.status, 1, 1, 1, 3);
    Run.progress = new TSectionBar(page);
    Run.progress->setFixedHeight(18);
    LoadSectionBarShadows(*Run.progress, graphicsPath());
    Run.progress->SetDrawShadow(true);
    Run.progress->Items().Add();
    details->addWidget(Run.progress, 2, 1, 1, 3);
    if (WithRound) {
        Run.round = new QLabel("", page);
        details->addWidget(Run.round, 3, 1);
    }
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

TShadowPanel* TfmMain::makeDiskPanel() {
    auto* panel = new TShadowPanel(this);
    JvWizard1 = makeWizard(
        panel, {"1. Datenträger wählen", "2. Löschmethode wählen", "3. Operation durchführen"},
        diskSteps);
    auto* drives = new QWidget(JvWizard1);
    auto* layout = new QVBoxLayout(drives);
    layout->addWidget(title("Kompletten Datenträger löschen", drives));
    layout->addWidget(prose("Wählen Sie die Datenträger oder Partitionen aus, deren Daten "
                            "unwiderruflich gelöscht werden sollen. Stellen Sie sicher, dass "
                            "alle Anwendungen, die Zugriff auf den Datenträger ausüben, "
                            "geschlossen sind.",
                            drives));
    lst_drives = listWith({"Bezeichnung", "Größe"}, drives);
    lst_drives->setRootIsDecorated(true);
    layout->addWidget(lst_drives, 1);
    lbl_model = new QLabel(drives);
    layout->addWidget(lbl_model);
    drivesections = new TSectionBar(drives);
    drivesections->setFixedHeight(22);
    LoadSectionBarShadows(*drivesections, graphicsPath());
    drivesections->SetDrawShadow(true);
    layout->addWidget(drivesections);
    auto groupOf = [](QTreeWidgetItem* item) {
        return item && item->parent() ? item->parent() : item;
    };
    connect(lst_drives, &QTreeWidget::currentItemChanged, this,
            [this, groupOf](QTreeWidgetItem* item) { ShowDiskLayout(groupOf(item)); });
    connect(lst_drives, &QTreeWidget::itemChanged, this,
            [this, groupOf](QTreeWidgetItem* item) { ShowDiskLayout(groupOf(item)); });
    // Each entry of the legend beside a piece of the bar drawn as the bar draws it.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    struct Entry {
        const char* caption;
        bool section, selected;
    };
    for (const Entry& entry :
         {Entry{"Partition", true, false}, Entry{"nicht partitioniert", false, false},
          Entry{"ausgewählt", true, true}}) {
        auto* swatch = new TSectionBar(drives);
        swatch->setFixedSize(28, 14);
        if (entry.section) {
            TSectionItem* section = swatch->Items().Add();
            section->CurrentStyler()->SetStyle(sbs_green);
            section->SetSelected(entry.selected);
            section->SetPosition(0);
            section->SetSize(100);
        }
        legend->addWidget(swatch);
        legend->addWidget(new QLabel(entry.caption, drives));
        legend->addSpacing(14);
    }
    legend->addStretch(1);
    layout->addLayout(legend);
    chk_ReinitDrive =
        new QCheckBox("Vollständig gelöschte Datenträger für Wiederverwendung vorbereiten", drives);
    chk_ReinitDrive->setChecked(true);
    chk_ReinitDrive->setToolTip("Falls Sie einen kompletten Datenträger löschen, \n"
                                "werden ebenfalls alle Partitionsinformationen gelöscht. \n"
                                "Sie können auf Wunsch eine neue Standardpartition erstellen,\n"
                                "um den Datenträger anschließend weiterverwenden zu können.");
    layout->addWidget(chk_ReinitDrive);
    JvWizard1->AddPage(drives, 2);
    finishWizard(JvWizard1, diskMethod, "Die gewählten Datenträger werden überschrieben.", diskRun,
                 false, 3, &TfmMain::diskNext, &TfmMain::diskBack, &TfmMain::diskCancel);
    return panel;
}

TShadowPanel* TfmMain::makeFilePanel() {
    auto* panel = new TShadowPanel(this);
    wiz_Files = makeWizard(
        panel, {"1. Dateien wählen", "2. Löschmethode wählen", "3. Operation durchführen"},
        fileSteps);
    auto* files = new QWidget(wiz_Files);
    auto* layout = new QVBoxLayout(files);
    layout->addWidget(title("Dateien und Verzeichnisse wählen", files));
    layout->addWidget(prose("Wählen Sie, welche Dateien und Verzeichnisse Sie vernichten "
                            "möchten. Nutzen Sie dazu auch \"Drag `n Drop\".",
                            files));
    lv_DeleteFiles = listWith({"Name", "Ursprungsordner", "Pfad"}, files);
    // Paths are shown whole: the list scrolls sideways rather than cut them.
    lv_DeleteFiles->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lv_DeleteFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv_DeleteFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* body = new QHBoxLayout;
    body->addWidget(lv_DeleteFiles, 1);
    auto* side = new QVBoxLayout;
    lbl_AddFile = actionLabel("Datei hinzufügen", 13, files);
    lbl_AddDirectory = actionLabel("Ordner hinzufügen", 13, files);
    lbl_AddRecycler = actionLabel("Papierkorb hinzufügen", 13, files);
    lbl_RemoveSelected = actionLabel("Selektierte Einträge entfernen", 13, files);
    for (TOlanLabelGDIP* action :
         {lbl_AddFile, lbl_AddDirectory, lbl_AddRecycler, lbl_RemoveSelected})
        side->addWidget(action);
    LxInfoBox2 = new TLxInfoBox(files);
    auto* totals = new QGridLayout(LxInfoBox2);
    totals->setContentsMargins(16, 12, 16, 12);
    totals->addWidget(title("Statistiken", LxInfoBox2), 0, 0, 1, 2);
    totals->addWidget(new QLabel("Anzahl:", LxInfoBox2), 1, 0);
    lbl_TotalFileCount = new QLabel("0", LxInfoBox2);
    totals->addWidget(lbl_TotalFileCount, 1, 1);
    totals->addWidget(new QLabel("Gesamtgröße:", LxInfoBox2), 2, 0);
    lbl_TotalFileSize = new QLabel("0,0 MB", LxInfoBox2);
    totals->addWidget(lbl_TotalFileSize, 2, 1);
    side->addWidget(LxInfoBox2);
    side->addStretch(1);
    body->addLayout(side);
    layout->addLayout(body, 1);
    SectionBar1 = new TSectionBar(files);
    SectionBar1->setFixedHeight(22);
    LoadSectionBarShadows(*SectionBar1, graphicsPath());
    SectionBar1->SetDrawShadow(true);
    layout->addWidget(SectionBar1);
    FileList =
        new TFileList(lv_DeleteFiles, lbl_TotalFileCount, lbl_TotalFileSize, SectionBar1, this);
    connect(lbl_AddFile, &TOlanLabelGDIP::OnClick, FileList, &TFileList::lbl_AddFileClick);
    connect(lbl_AddDirectory, &TOlanLabelGDIP::OnClick, FileList,
            &TFileList::lbl_AddDirectoryClick);
    connect(lbl_AddRecycler, &TOlanLabelGDIP::OnClick, FileList, &TFileList::lbl_AddRecyclerClick);
    connect(lbl_RemoveSelected, &TOlanLabelGDIP::OnClick, FileList,
            &TFileList::lbl_RemoveSelectedClick);
    wiz_Files->AddPage(files, 5);
    finishWizard(wiz_Files, fileMethod,
                 "Die gewählten Dateien und Verzeichnisse werden überschrieben.", fileRun, true, 6,
                 &TfmMain::fileNext, &TfmMain::fileBack, &TfmMain::fileCancel);
    return panel;
}

TShadowPanel* TfmMain::makeFreeSpacePanel() {
    auto* panel = new TShadowPanel(this);
    wiz_FreeSpace = makeWizard(
        panel, {"1. Laufwerk wählen", "2. Löschmethode wählen", "3. Operation durchführen"},
        freeSpaceSteps);
    auto* drives = new QWidget(wiz_FreeSpace);
    auto* layout = new QVBoxLayout(drives);
    layout->addWidget(title("Freien Speicherplatz überschreiben", drives));
    layout->addWidget(prose("Wählen Sie die Datenträger aus, deren freier Speicherplatz "
                            "überschrieben werden soll. Stellen Sie sicher, dass alle "
                            "Anwendungen, die Zugriff auf den Datenträger ausüben, geschlossen "
                            "sind.",
                            drives));
    lv_FreeSpace_Partitions = new TLxDriveListView(drives);
    lv_FreeSpace_Partitions->SetCheckBoxes(true);
    lv_FreeSpace_Partitions->SetRowSelect(true);
    lv_FreeSpace_Partitions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lv_FreeSpace_Partitions->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(lv_FreeSpace_Partitions, 1);
    lbl_FreeSpace_DiskName = new QLabel("Wählen Sie einen Datenträger", drives);
    layout->addWidget(lbl_FreeSpace_DiskName);
    auto* usage = new QHBoxLayout;
    sb_FreeSpace_Size = new TSectionBar(drives);
    sb_FreeSpace_Size->setFixedHeight(22);
    LoadSectionBarShadows(*sb_FreeSpace_Size, graphicsPath());
    sb_FreeSpace_Size->SetDrawShadow(true);
    sb_FreeSpace_Size->Items().Add();
    usage->addWidget(sb_FreeSpace_Size, 1);
    usage->addWidget(new QLabel("belegt", drives));
    layout->addLayout(usage);
    chk_DoClusterTips = new QCheckBox("Datei-Überhangsbereiche überschreiben", drives);
    chk_DoClusterTips->setChecked(true);
    chk_DoClusterTips->setToolTip("Überschreibt den von einer Datei \n"
                                  "nicht belegten Speicherplatz des letzten Clusters.");
    chk_Freespace_DeleteFilenames =
        new QCheckBox("Gelöschte Dateinamen überschreiben (nur FAT)", drives);
    chk_Freespace_DeleteFilenames->setChecked(true);
    chk_Freespace_DeleteFilenames->setToolTip(
        "Dateinamen von gelöschten Dateien werden überschrieben.\n"
        "Diese Aktion ist nur für FAT-Datenträger abwählbar und wird\n"
        "auf NTFS Datenträgern immer durchgeführt.");
    layout->addWidget(chk_DoClusterTips);
    layout->addWidget(chk_Freespace_DeleteFilenames);
    wiz_FreeSpace->AddPage(drives, 8);
    finishWizard(wiz_FreeSpace, freeSpaceMethod,
                 "Der freie Speicherplatz der gewählten Laufwerke wird überschrieben.",
                 freeSpaceRun, false, 9, &TfmMain::freeSpaceNext, &TfmMain::freeSpaceBack,
                 &TfmMain::freeSpaceCancel);
    // The drive list fills itself once, when its page is first shown.
    connect(wiz_FreeSpace, &TWizard::PageEntered, this, [this](int page) {
        if (page == 1)
            fillFreeSpaceList();
    });
    connect(lv_FreeSpace_Partitions, &QTreeWidget::currentItemChanged, this,
            &TfmMain::lv_FreeSpace_PartitionsSelectItem);
    return panel;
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
                            "unwiderruflich überschrieben.",
                            innerbox));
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
    msgbox1->hide();
    connect(btn_confirmok, &QPushButton::clicked, this, &TfmMain::btn_confirmokClick);
    connect(btn_confirmcancel, &QPushButton::clicked, this, &TfmMain::btn_confirmcancelClick);
    connect(edt_confirm, &QLineEdit::returnPressed, this, &TfmMain::btn_confirmokClick);
}

void TfmMain::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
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
    panels->setCurrentWidget(Panel);
    Panel->setFocus();
}

void TfmMain::ShowLastRun() {
    lbl_LastJob->setText("-");
    lbl_JobDone->setText("Bis jetzt wurden keine Operationen durchgeführt");
    const TGlobalConfig& c = config_;
    // A run that ended with errors or was cancelled says so: not all was destroyed.
    const auto pick = [](int result, const QString& done, const QString& errors,
                         const QString& cancelled) {
        return result == lr_errors ? errors : result == lr_cancelled ? cancelled : done;
    };
    if (strictlyGreatest(c.LastDeletionFileDate, c.LastPartitionDeleteDate,
                         c.LastFreeSpaceDeleteDate)) {
        lbl_LastJob->setText(dateText(c.LastDeletionFileDate));
        lbl_JobDone->setText(
            pick(c.LastDeletionFileResult, "Es wurden %1 Dateien und Ordner gelöscht (%2)",
                 "Das Löschen von %1 Dateien und Ordnern (%2) endete mit Fehlern: nicht alle "
                 "wurden gelöscht. Einzelheiten stehen im Protokoll.",
                 "Das Löschen von %1 Dateien und Ordnern (%2) wurde abgebrochen: nicht alle "
                 "wurden gelöscht.")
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

void TfmMain::FillDiskList() {
    lst_drives->clear();
    disks_.clear();
    ReloadDriveMap(); // disks come and go without a change of the mount table
    const auto map = CurrentDriveMap();
    for (const auto& [number, path] : map->disks) {
        auto disk = std::make_unique<TDeviceInfo>(number);
        if (!disk->Valid)
            continue;
        // The disk the running system needs is shown, greyed, with the reason: two clicks
        // must not destroy the system.
        const QString reason = qs(platform().SystemUseOfDisk(number));
        auto* group = new QTreeWidgetItem(
            lst_drives,
            {qs(DiskCaption(*disk)) + (reason.isEmpty() ? QString() : " – " + reason), ""});
        group->setFlags(group->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        group->setCheckState(0, Qt::Unchecked);
        for (std::int32_t i = 0; i < disk->PartitionCount(); ++i) {
            const TDevicePartitionInformation& area = disk->Partition(i);
            auto* entry = new QTreeWidgetItem(
                group, {qs(DiskItemCaption(area)), qs(FormatSize(area.PartitionLength))});
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(0, Qt::Unchecked);
            entry->setData(0, kLetterRole, QChar(area.DriveLetter ? area.DriveLetter : ' '));
        }
        if (!reason.isEmpty()) {
            group->setFlags(group->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
            group->setToolTip(0, "Dieser Datenträger " + reason +
                                     " und kann hier nicht gelöscht werden.");
            for (int i = 0; i < group->childCount(); ++i)
                group->child(i)->setFlags(group->child(i)->flags() &
                                          ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        }
        group->setExpanded(true);
        disks_.push_back(std::move(disk));
    }
    if (lst_drives->topLevelItemCount() > 0)
        ShowDiskLayout(lst_drives->topLevelItem(0));
}

void TfmMain::ShowDiskLayout(QTreeWidgetItem* Group) {
    const int index = lst_drives->indexOfTopLevelItem(Group);
    if (index < 0 || index >= int(disks_.size()))
        return;
    const QSignalBlocker quiet(lst_drives); // the fonts below are changes of the list too
    for (int g = 0; g < lst_drives->topLevelItemCount(); ++g) {
        QFont font = lst_drives->topLevelItem(g)->font(0);
        font.setBold(g == index);
        lst_drives->topLevelItem(g)->setFont(0, font);
    }
    const TDeviceInfo& disk = *disks_[static_cast<std::size_t>(index)];
    lbl_model->setText(qs(disk.Caption));
    drivesections->Items().Clear();
    const double size = disk.DiskSize > 0 ? double(disk.DiskSize) : 1;
    for (int i = 0; i < Group->childCount() && i < disk.PartitionCount(); ++i) {
        const TDevicePartitionInformation& area = disk.Partition(i);
        if (!area.IsPartition)
            continue;
        TSectionItem* section = drivesections->Items().Add();
        section->CurrentStyler()->SetStyle(sbs_green);
        section->SetSelected(Group->child(i)->checkState(0) == Qt::Checked);
        section->SetPosition(int(std::lround(double(area.StartingOffset) / size * 100)));
        section->SetSize(int(std::lround(double(area.PartitionLength) / size * 100)));
    }
}

void TfmMain::fillFreeSpaceList() {
    lv_FreeSpace_Partitions->SetActive(true); // fills itself once
    // Rows without a drive or without a size are of no use here.
    for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount();) {
        QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
        const TDriveInfo* drive = TLxDriveListView::Drive(row);
        if (!drive || drive->TotalSize == 0) {
            delete row;
            i = 0;
        } else {
            ++i;
        }
    }
    if (lv_FreeSpace_Partitions->topLevelItemCount() > 0)
        lv_FreeSpace_Partitions->setCurrentItem(lv_FreeSpace_Partitions->topLevelItem(0));
}

void TfmMain::lv_FreeSpace_PartitionsSelectItem() {
    const TDriveInfo* drive = TLxDriveListView::Drive(lv_FreeSpace_Partitions->currentItem());
    if (!drive)
        return;
    lbl_FreeSpace_DiskName->setText(qs(drive->DisplayName));
    const double total = double(drive->TotalSize);
    sb_FreeSpace_Size->Items().Items(0)->SetSize(
        total > 0 ? int(std::lround((total - double(drive->FreeSize)) / total * 100)) : 0);
}

void TfmMain::ShowUpdateResult(int Result) {
    QString text = "Es konnte keine Verbindung zum Updateserver hergestellt werden!";
    if (Result == 2)
        text = "Es liegen <b>neue Updates</b> vor! Klicken Sie <a href=\"#installupdate\">HIER</b> "
               "um dieses jetzt zu installieren.";
    else if (Result == 1)
        text = "Derzeit ist kein Update verfügbar!";
    lbl_Update->setText(text);
    sb_Update->SetStatusHeader(Result == 1 ? sh_Green : sh_Red);
}

bool TfmMain::HasActiveJobs() const {
    for (const TRunPage* run : {&diskRun, &fileRun, &freeSpaceRun})
        for (QTreeWidgetItemIterator it(run->list); *it; ++it) {
            const auto* job = static_cast<const TWipeJob*>((*it)->data(0, kJobRole).value<void*>());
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
    if (HasActiveJobs()) {
        Messages().Show(this, QMessageBox::Critical, windowTitle(),
                        "Derzeit sind noch Aufträge aktiv! \r\nBitte waten Sie, bis diese "
                        "abgeschlossen sind oder brechen Sie diese ab.",
                        QMessageBox::Ok);
        return;
    }
    applyRequest(ParseHandedOver(Text));
}

void TfmMain::applyRequest(const TStartRequest& Request) {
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
    raise();
    activateWindow();
}

void TfmMain::checkFreeSpaceRow(QChar Letter) {
    for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
        const TDriveInfo* drive = TLxDriveListView::Drive(row);
        if (drive && QChar(drive->DriveLetter).toUpper() == Letter)
            row->setCheckState(0, Qt::Checked);
    }
}

void TfmMain::checkDiskEntry(QChar Letter) {
    for (QTreeWidgetItemIterator it(lst_drives); *it; ++it)
        if ((*it)->parent() && ((*it)->flags() & Qt::ItemIsEnabled) &&
            (*it)->data(0, kLetterRole).toChar() == Letter)
            (*it)->setCheckState(0, Qt::Checked);
}

void TfmMain::ShutDown() {
    purgix::ShuttingDown = true;
    for (const TRunPage* run : {&diskRun, &fileRun, &freeSpaceRun})
        for (QTreeWidgetItemIterator it(run->list); *it; ++it)
            if (auto* job = static_cast<TWipeJob*>((*it)->data(0, kJobRole).value<void*>()))
                job->SetCancel();
    if (!HasActiveJobs()) {
        close();
        return;
    }
    // The workers hand their last notices to this thread: keep it turning until they end.
    QTimer::singleShot(110, this, &TfmMain::ShutDown);
}

void TfmMain::lbl_DeletePartitionClick() {
    FillDiskList();
    raisePanel(pn_partitions);
    JvWizard1->SetActivePage(1);
    lst_drives->setFocus();
}

void TfmMain::lbl_DeleteFileClick() {
    wiz_Files->SetActivePage(1);
    FileList->Clear();
    raisePanel(pn_deletefiles);
    lv_DeleteFiles->setFocus();
}

void TfmMain::lbl_DeleteFreeSpaceClick() {
    raisePanel(pn_freespace);
    wiz_FreeSpace->SetActivePage(1);
    lv_FreeSpace_Partitions->setFocus();
}

void TfmMain::diskNext(int Page) {
    if (Page == 1) {
        bool any = false;
        for (QTreeWidgetItemIterator it(lst_drives); *it && !any; ++it)
            any = (*it)->parent() && (*it)->checkState(0) == Qt::Checked;
        if (!any) {
            Messages().Show(nullptr, QMessageBox::Warning, "Fehlende Auswahl",
                            "Bitte wählen Sie mindestens einen Datenträger oder Partition aus!",
                            QMessageBox::Ok);
            return;
        }
        JvWizard1->SetActivePage(2);
    } else if (Page == 2) {
        // Never on by itself: the typed word decides.
        msgbox1->ShowMessageBox();
        msgbox1->raise();
        innerbox->move(msgbox1->width() / 2 - innerbox->width() / 2,
                       msgbox1->height() / 2 - innerbox->height() / 2);
        innerbox->ShowPanel();
        edt_confirm->clear();
        edt_confirm->setFocus();
    }
}

void TfmMain::diskBack(int Page) {
    if (Page == 2)
        JvWizard1->SetActivePage(1);
    else
        raisePanel(pn_start);
}

void TfmMain::diskCancel(int Page) {
    if (Page <= 2)
        raisePanel(pn_start);
    else
        cancelAll(rkDisk);
}

void TfmMain::btn_confirmokClick() {
    if (edt_confirm->text() != QString("LÖSCHEN")) {
        Messages().Show(innerbox, QMessageBox::Warning, "",
                        "Bitte geben Sie \"LÖSCHEN\" in das Eingabefeld ein. Um den Vorgang "
                        "abzubrechen, klicken Sie auf \"Abbrechen\". Die Daten werden dann "
                        "nicht gelöscht.",
                        QMessageBox::Ok);
        return;
    }
    msgbox1->HideMessageBox();
    JvWizard1->SetActivePage(3);
    StartDiskJobs();
}

void TfmMain::btn_confirmcancelClick() {
    msgbox1->HideMessageBox();
}

void TfmMain::fileNext(int Page) {
    if (Page == 1) {
        if (lv_DeleteFiles->topLevelItemCount() == 0) {
            Messages().Show(this, QMessageBox::Critical, windowTitle(),
                            "Bitte fügen Sie mindestens eine Datei hinzu, damit der Vorgang "
                            "fortgesetzt werden kann.",
                            QMessageBox::Ok);
            return;
        }
        wiz_Files->SetActivePage(2);
    } else if (Page == 2) {
        const int count = lv_DeleteFiles->topLevelItemCount();
        const auto answer = Messages().Show(
            this, QMessageBox::Question, windowTitle(),
            QString("Sind Sie sicher, dass Sie die gewählten %1 Dateien und Verzeichnisse "
                    "löschen möchten? \r\n\r\nDie Wiederherstellung der Daten ist selbst mit "
                    "Spezialprogrammen nicht mehr möglich.")
                .arg(count),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        config_.LastDeletionFileDate = QDateTime::currentDateTime();
        config_.LastDeletionFileCount = count;
        config_.LastDeletionFileSize = FileList->TotalSize();
        config_.LastDeletionFileResult = lr_cancelled; // until the run has ended
        wiz_Files->SetActivePage(3);
    }
}

void TfmMain::fileBack(int Page) {
    if (Page == 2) {
        wiz_Files->SetActivePage(1);
        return;
    }
    raisePanel(pn_start);
    wiz_Files->SetActivePage(0);
}

void TfmMain::fileCancel(int Page) {
    if (Page > 2) {
        cancelAll(rkFiles);
        return;
    }
    raisePanel(pn_start);
    wiz_Files->SetActivePage(0);
}

void TfmMain::freeSpaceNext(int Page) {
    if (Page == 1) {
        bool any = false;
        for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount() && !any; ++i)
            any = lv_FreeSpace_Partitions->topLevelItem(i)->checkState(0) == Qt::Checked;
        if (!any) {
            Messages().Show(
                nullptr, QMessageBox::Warning, "Fehlende Auswahl",
                "Bitte wählen Sie mindestens einen Datenträger oder eine Partition aus!",
                QMessageBox::Ok);
            return;
        }
        wiz_FreeSpace->SetActivePage(2);
    } else if (Page == 2) {
        QString names;
        qint64 free = 0;
        for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const TDriveInfo* drive = TLxDriveListView::Drive(row);
            if (!drive)
                continue;
            if (!names.isEmpty())
                names += ",";
            names = (names + " " + QChar(drive->DriveLetter) + ":\\").trimmed();
            free += drive->FreeSize;
        }
        config_.LastFreeSpaceDeleteDate = QDateTime::currentDateTime();
        config_.LastFreeSpacePartitionName = names;
        config_.LastFreeSpaceSize = free;
        config_.LastFreeSpaceResult = lr_cancelled; // until the run has ended
        StartFreeSpaceJobs();
        wiz_FreeSpace->SetActivePage(3);
    }
}

void TfmMain::freeSpaceBack(int Page) {
    if (Page == 2)
        wiz_FreeSpace->SetActivePage(1);
    else
        raisePanel(pn_start);
}

void TfmMain::freeSpaceCancel(int Page) {
    if (Page <= 2)
        raisePanel(pn_start);
    else
        cancelAll(rkFreeSpace);
}

} // namespace purgix
