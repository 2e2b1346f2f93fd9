// The program's only main window: a header strip, the start panel with the three tasks, and
// one panel per task with its three-page wizard.
#pragma once

#include "FileList.h"
#include "GlobalSettings.h"
#include "StartUp.h"
#include "Wizard.h"
#include "controls/BaseTransControl.h"
#include "controls/LxInfoBox.h"
#include "controls/OlanLabelGDIP.h"
#include "controls/drivelistview.h"
#include "controls/lxsectionbar.h"
#include "controls/lxshadowpanel.h"
#include "methods/WipeAlgorithms.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <vector>

namespace purgix {

class TDeviceInfo;

// A label that reports a click, for the task and action labels.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* Event) override;
};

// The controls one method page holds (the method choice itself comes with the jobs).
struct TMethodPage {
    QWidget* page = nullptr;
    QSlider* trackbar = nullptr;
    QCheckBox* ownMethod = nullptr;
    QLabel* ownMethodLabel = nullptr;
    QLabel* information = nullptr;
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
    // The result of the silent update check in the start panel's update box.
    void ShowUpdateResult(int Result);
    // Whether a job of any status list is queued, running or paused.
    bool HasActiveJobs() const;

    TWipeAlgorithms Algorithms;
    // What went wrong reading the method store; empty when it was read.
    QString AlgorithmProblem;
    bool ShuttingDown = false;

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
    QCheckBox* chk_ReinitDrive = nullptr;
    TMethodPage diskMethod;
    QTreeWidget* status_list = nullptr;
    TTransparentMessageBox* msgbox1 = nullptr;
    TTransparentGlassPanel* innerbox = nullptr;
    QLineEdit* edt_confirm = nullptr;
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
    QTreeWidget* lst_Status_Files = nullptr;

    // Free-space wizard.
    std::vector<QLabel*> freeSpaceSteps;
    TLxDriveListView* lv_FreeSpace_Partitions = nullptr;
    QLabel* lbl_FreeSpace_DiskName = nullptr;
    TSectionBar* sb_FreeSpace_Size = nullptr;
    QCheckBox* chk_DoClusterTips = nullptr;
    QCheckBox* chk_Freespace_DeleteFilenames = nullptr;
    TMethodPage freeSpaceMethod;
    QTreeWidget* lst_Status_FreeSpace = nullptr;

signals:
    // A help button asks for the topic of its page.
    void HelpRequested(int HelpContext);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* makeHeader();
    TShadowPanel* makeStartPanel();
    TShadowPanel* makeDiskPanel();
    TShadowPanel* makeFilePanel();
    TShadowPanel* makeFreeSpacePanel();
    QWidget* makeStatusPage(const QString& Hint, QTreeWidget*& List);
    TMethodPage makeMethodPage();
    void makeOverlay();
    TWizard* makeWizard(QWidget* Panel, const QStringList& Steps, std::vector<QLabel*>& Labels);
    // The method page and the run page of a wizard, and its handlers.
    void finishWizard(TWizard* Wizard, TMethodPage& Method, const QString& RunHint,
                      QTreeWidget*& StatusList, int HelpContext, void (TfmMain::*Next)(int),
                      void (TfmMain::*Back)(int), void (TfmMain::*Cancel)(int));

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

    TGlobalConfig& config_;
    std::vector<std::unique_ptr<TDeviceInfo>> disks_;
    bool shown_ = false;
};

} // namespace purgix
