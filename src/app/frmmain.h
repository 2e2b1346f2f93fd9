// The program's only main window: a header strip, the start panel with the three tasks, and
// one panel per task with its three-page wizard.
#pragma once

#include "FileList.h"
#include "GlobalSettings.h"
#include "QtDispatcher.h"
#include "StartUp.h"
#include "Wizard.h"
#include "controls/BaseTransControl.h"
#include "controls/LxInfoBox.h"
#include "controls/OlanLabelGDIP.h"
#include "controls/OverlayRibbon.h"
#include "controls/drivelistview.h"
#include "controls/lxsectionbar.h"
#include "controls/lxshadowpanel.h"
#include "jobs/JobBuilding.h"
#include "methods/WipeAlgorithms.h"
#include "services/ModuleList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace purgix {

class TDeviceInfo;

// A label that reports a click, for the header's buttons and the own-method link; it takes the
// keyboard focus (a dotted frame), and Enter or Space click it.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(const QString& Text, QWidget* Parent = nullptr);
signals:
    void clicked();
    void entered();

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
};

// The controls of a wizard's third page, which shows its run.
struct TRunPage {
    QWidget* page = nullptr;
    QTreeWidget* list = nullptr;      // groups: worker threads; rows: jobs
    QLabel* detail = nullptr;         // details of the selected job (HTML)
    QLabel* status = nullptr;         // what the selected job does now
    TSectionBar* progress = nullptr;  // its percentage
    QLabel* elapsed = nullptr;        // time since the run started
    QLabel* remaining = nullptr;      // estimate
    QLabel* round = nullptr;          // pass of the selected job
    TOlanLabelGDIP* cancel = nullptr; // "Auftrag abbrechen"
    TOlanLabelGDIP* pause = nullptr;  // "Auftrag pausieren" / "Auftrag fortsetzen"
};

// The controls one method page holds.
struct TMethodPage {
    QWidget* page = nullptr;
    QSlider* trackbar = nullptr;
    QCheckBox* ownMethod = nullptr;
    TClickLabel* ownMethodLabel = nullptr;
    QLabel* information = nullptr;
    QComboBox* verify = nullptr; // which passes are read back
};

class TfmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfmMain(TGlobalConfig& Config, QWidget* Parent = nullptr);
    ~TfmMain() override;

    // Part of the start that needs the visible window: the own command line.
    void StartCommandLine(const QStringList& Arguments);
    // A second start's command line; refused while jobs are active.
    void HandOver(const QString& Text);
    // The close button: cancels every job and closes once all workers ended.
    void ShutDown();
    // Fills the last-run box from the configuration.
    void ShowLastRun();
    // The disks of the system with their partitions and unpartitioned areas.
    void FillDiskList();
    // The layout of a disk group in the bar below the list; its caption bold.
    void ShowDiskLayout(QTreeWidgetItem* Group);
    // The result of the silent update check in the start panel's update box.
    void ShowUpdateResult(int Result);
    // Opens the folder of the reports, or names it where no desktop can open it.
    // The reports in the program's own viewer.
    void ShowReports(const QStringList& Files);
    // Whether a job of any status list is queued, running or paused.
    bool HasActiveJobs() const;

    // The suite menu's entries, read from DATA/modules.xml; what went wrong reading them.
    TCategoryList Categories;
    TModuleList Modules;
    QString ModulesProblem;
    // The header's menu button (its tag is the category it shows) and the menu.
    TClickLabel* img_Menu_HelpCenter = nullptr;
    TOverlayRibbon* OverlayRibbon_MainMenu = nullptr;
    // Fills the menu with the modules of the button's category and drops it down.
    void img_Menu_HelpCenterMouseEnter();
    // What an entry of the menu does, by the file-name part of its program ("go_info", …).
    void RunModuleAction(const QString& ExeFile);
    // The help context of the page in front.
    int CurrentHelpContext() const;

    // Building and starting the runs of the three wizards.
    void StartDiskJobs();
    void StartFreeSpaceJobs();
    void StartFileJobs();

    TWipeAlgorithms Algorithms;
    // The own method chosen since the start (or found at start); empty until then.
    QString OwnMethodGUID;
    // What went wrong reading the method store; empty when it was read.
    QString AlgorithmProblem;

    // Panels and their wizards.
    QStackedWidget* panels = nullptr;
    TShadowPanel* pn_start = nullptr;
    TShadowPanel* pn_partitions = nullptr;
    TShadowPanel* pn_deletefiles = nullptr;
    TShadowPanel* pn_freespace = nullptr;
    TWizard* JvWizard1 = nullptr;
    TWizard* wiz_Files = nullptr;
    TWizard* wiz_FreeSpace = nullptr;

    // Start panel.
    TLxStatusBox* LxStatusBox1 = nullptr;
    TOlanLabelGDIP* lbl_DeletePartition = nullptr;
    TOlanLabelGDIP* lbl_DeleteFile = nullptr;
    TOlanLabelGDIP* lbl_DeleteFreeSpace = nullptr;
    TLxInfoBox* LxInfoBox1 = nullptr;
    QLabel* lbl_LastJob = nullptr;
    QLabel* lbl_JobDone = nullptr;
    TLxStatusBox* sb_Update = nullptr;
    QLabel* lbl_Update = nullptr;

    // Disk wizard.
    std::vector<QLabel*> diskSteps;
    QTreeWidget* lst_drives = nullptr;
    QLabel* lbl_model = nullptr;
    TSectionBar* drivesections = nullptr;
    QCheckBox* chk_ReinitDrive = nullptr;
    // On the disk wizard's method page, while every chosen entry is a whole disk whose drive can
    // erase itself.
    QCheckBox* chk_Sanitize = nullptr;
    // On the same page, while a chosen disk can discard: on by default where one is flash.
    QCheckBox* chk_Discard = nullptr;
    // The settings of disk jobs as the wizard's pages have them.
    TJobSettings diskJobSettings() const;
    TMethodPage diskMethod;
    TRunPage diskRun;
    TTransparentMessageBox* msgbox1 = nullptr;
    TTransparentGlassPanel* innerbox = nullptr;
    QLineEdit* edt_confirm = nullptr;
    QLabel* lbl_confirmTargets = nullptr; // what the typed word destroys
    QPushButton* btn_confirmok = nullptr;
    QPushButton* btn_confirmcancel = nullptr;

    // File wizard.
    std::vector<QLabel*> fileSteps;
    QTreeWidget* lv_DeleteFiles = nullptr;
    TOlanLabelGDIP* lbl_AddFile = nullptr;
    TOlanLabelGDIP* lbl_AddDirectory = nullptr;
    TOlanLabelGDIP* lbl_AddRecycler = nullptr;
    TOlanLabelGDIP* lbl_RemoveSelected = nullptr;
    TLxInfoBox* LxInfoBox2 = nullptr;
    QLabel* lbl_TotalFileCount = nullptr;
    QLabel* lbl_TotalFileSize = nullptr;
    TSectionBar* SectionBar1 = nullptr;
    TFileList* FileList = nullptr;
    TMethodPage fileMethod;
    TRunPage fileRun;

    // Free-space wizard.
    std::vector<QLabel*> freeSpaceSteps;
    TLxDriveListView* lv_FreeSpace_Partitions = nullptr;
    QLabel* lbl_FreeSpace_DiskName = nullptr;
    TSectionBar* sb_FreeSpace_Size = nullptr;
    QCheckBox* chk_DoClusterTips = nullptr;
    QCheckBox* chk_Freespace_DeleteFilenames = nullptr;
    TMethodPage freeSpaceMethod;
    TRunPage freeSpaceRun;

signals:
    // A help button asks for the topic of its page.
    void HelpRequested(int HelpContext);

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    QWidget* makeHeader();
    TShadowPanel* makeStartPanel();
    TShadowPanel* makeDiskPanel();
    TShadowPanel* makeFilePanel();
    TShadowPanel* makeFreeSpacePanel();
    QWidget* makeStatusPage(const QString& Hint, TRunPage& Run);
    TMethodPage makeMethodPage();
    void makeOverlay();
    TWizard* makeWizard(QWidget* Panel, const QStringList& Steps, std::vector<QLabel*>& Labels);
    // The method page and the run page of a wizard, and its handlers.
    void finishWizard(TWizard* Wizard, TMethodPage& Method, const QString& RunHint, TRunPage& Run,
                      int HelpContext, void (TfmMain::*Next)(int), void (TfmMain::*Back)(int),
                      void (TfmMain::*Cancel)(int));

    void raisePanel(QWidget* Panel);
    void applyRequest(const TStartRequest& Request);
    void fillFreeSpaceList();
    void checkFreeSpaceRow(QChar Letter);
    void checkDiskEntry(QChar Letter);

    // Handlers of the start panel and the wizards.
    void lbl_DeletePartitionClick();
    void lbl_DeleteFileClick();
    void lbl_DeleteFreeSpaceClick();
    void diskNext(int Page);
    // Shows the sanitize choice while it can be had, and takes it back where it cannot; shows the
    // discard choice where it has an effect, set as the chosen disks' media suggest.
    void offerDriveChoices();
    void diskBack(int Page);
    void diskCancel(int Page);
    void btn_confirmokClick();
    void btn_confirmcancelClick();
    void fileNext(int Page);
    void fileBack(int Page);
    void fileCancel(int Page);
    void freeSpaceNext(int Page);
    void freeSpaceBack(int Page);
    void freeSpaceCancel(int Page);
    void lv_FreeSpace_PartitionsSelectItem();

    void loadSuiteMenu(); // SuiteMenu.cpp

    // Runs (RunControl.cpp).
    enum TRunKind { rkDisk, rkFiles, rkFreeSpace };
    TRunPage& runPage(TRunKind Kind);
    // The reports of the jobs on a run page.
    QStringList runReports(TRunKind Kind);
    TJobSettings jobSettings() const;
    using TJobCaption = std::function<QString(const TWipeJob&)>;
    using TGroupCaption = std::function<QString(const TWipeRun::Group&)>;
    // Builds a run (a report that cannot be created stops it with its message), shows its
    // threads and jobs in the run page and starts it.
    void startRun(TRunKind Kind, const std::function<TWipeRun()>& Build, const TJobCaption& Caption,
                  const TGroupCaption& GroupCaption);
    void retireRun(TRunKind Kind);
    void jobChanged(TRunKind Kind, TWipeJob& Job);
    void showDetails(TRunKind Kind, TWipeJob& Job);
    void threadDone(TRunKind Kind);
    void updateRemaining(TRunKind Kind);
    void pauseSelected(TRunKind Kind);
    void cancelSelected(TRunKind Kind);
    void cancelAll(TRunKind Kind);
    void wireRunPages();
    QString groupCaption(TRunKind Kind, const TWipeRun::Group& Group) const;

    TQtDispatcher ui_;
    std::unique_ptr<TWipeRun> runs_[3];
    std::vector<std::unique_ptr<TWipeThread>> retired_; // threads of emptied lists still running
    QTimer progressTimer_; // the workers only store their progress; the pages read it
    // A run's working time, which stands still while none of its threads works (all paused or
    // done), and the estimate taken from it.
    struct TRunTiming {
        qint64 workedMs = 0;       // until the clock last stopped
        QElapsedTimer since;       // valid while the run works
        qint64 estimatedAtMs = -1; // working time of the last estimate; -1: none yet
        qint64 estimateMs = 0;     // what remained then
        qint64 Ms() const { return workedMs + (since.isValid() ? since.elapsed() : 0); }
    };
    TRunTiming timing_[3];
    // Starts or stops a run's clock as its threads work or not, and shows the time worked.
    void updateClock(TRunKind Kind);

    // The method choice (MethodChoice.cpp).
    void connectMethodPage(TWizard* Wizard, TMethodPage& Method, int PageIndex);
    void setUpMethodChoice();
    // The page's verification choice shows the stored one (an unknown one becomes the default).
    void showVerifyMode(TMethodPage& Method);
    void moveToStoredMethod(TMethodPage& Method);
    void tb_methodChange(TMethodPage& Method);
    void chk_ownmethodClick(TMethodPage& Method);
    void lbl_methodClick(TMethodPage& Method);
    void ChooseOwnMethod(TMethodPage& Method);
    void showOwnMethod(const QString& Name, bool Link);
    // The own method is chosen on every page or on none; without it each page shows its
    // trackbar's method.
    void showOwnChoice(bool Own);
    QString builtinInformation(int Position) const;

    TGlobalConfig& config_;
    std::vector<std::unique_ptr<TDeviceInfo>> disks_;
    bool shown_ = false;
};

} // namespace purgix
