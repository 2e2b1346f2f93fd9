// A wizard of a hidden start page and numbered pages with back, next, cancel and help buttons;
// the window decides in its handlers whether a page may be left.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>
#include <vector>

namespace purgix {

class TWizard : public QWidget {
    Q_OBJECT
public:
    explicit TWizard(QWidget* Parent = nullptr);

    // Adds a page; the first one added is the hidden start page (index 0).
    int AddPage(QWidget* Page, int HelpContext);
    QWidget* Page(int Index) const;
    int ActivePageIndex() const { return pages_->currentIndex(); }
    int ActiveHelpContext() const;
    // Shows the page and reports it as entered.
    void SetActivePage(int Index);
    // The run page has no finish button: the run ends the wizard.
    void SetButtonCaptions(const QString& Next, const QString& Help, const QString& Cancel,
                           const QString& Back);

    QPushButton* BackButton() const { return back_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* HelpButton() const { return help_; }

signals:
    void PageEntered(int Index);
    void NextClicked(int Index);
    void BackClicked(int Index);
    void CancelClicked(int Index);
    void HelpClicked(int HelpContext);

private:
    void showButtons();

    QStackedWidget* pages_;
    std::vector<int> helpContexts_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* cancel_;
    QPushButton* help_;
};

// Makes one of a wizard's step labels bold and the others plain.
void BoldStep(const std::vector<QLabel*>& Steps, int Index);

} // namespace purgix
