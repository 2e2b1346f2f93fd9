/*
 * Stacks pages in a QStackedWidget above a row of help, back, next and cancel buttons, and turns
 * each button press into a signal that carries the active page index, or for help that page's help
 * context. Help contexts sit in a vector kept parallel to the stack by AddPage. showButtons runs
 * after every add and every page change, so back and next are hidden whenever the last page is
 * active. SetActivePage ignores an out-of-range index and emits PageEntered only after the buttons
 * match the new page.
 */
#include "Wizard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace purgix {

TWizard::TWizard(QWidget* Parent)
    : QWidget(Parent), pages_(new QStackedWidget(this)), back_(new QPushButton(this)),
      next_(new QPushButton(this)), cancel_(new QPushButton(this)), help_(new QPushButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help_);
    buttons->addStretch(1);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(back_, &QPushButton::clicked, this, [this] { emit BackClicked(ActivePageIndex()); });
    connect(next_, &QPushButton::clicked, this, [this] { emit NextClicked(ActivePageIndex()); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { emit CancelClicked(ActivePageIndex()); });
    connect(help_, &QPushButton::clicked, this, [this] { emit HelpClicked(ActiveHelpContext()); });
}

int TWizard::AddPage(QWidget* Page, int HelpContext) {
    // The context is pushed before the page is added, so vector slot n always belongs to stack
    // index n, which addWidget returns.
    helpContexts_.push_back(HelpContext);
    const int index = pages_->addWidget(Page);
    showButtons();
    return index;
}

QWidget* TWizard::Page(int Index) const {
    return pages_->widget(Index);
}

// With no pages the stack's current index is -1, and an index with no stored context also yields
// 0.
int TWizard::ActiveHelpContext() const {
    const int index = ActivePageIndex();
    return index >= 0 && index < static_cast<int>(helpContexts_.size())
               ? helpContexts_[static_cast<std::size_t>(index)]
               : 0;
}

void TWizard::SetActivePage(int Index) {
    // An index outside 0..count-1 changes nothing and emits no PageEntered.
    if (Index < 0 || Index >= pages_->count())
        return;
    pages_->setCurrentIndex(Index);
    showButtons();
    emit PageEntered(Index);
}

void TWizard::SetButtonCaptions(const QString& Next, const QString& Help, const QString& Cancel,
                                const QString& Back) {
    next_->setText(Next);
    help_->setText(Help);
    cancel_->setText(Cancel);
    back_->setText(Back);
}

// Pages before the last show back, next, cancel and help; the last (the run) cancel and help.
void TWizard::showButtons() {
    // With three pages, index 2 counts as last; with no pages, -1 equals 0 - 1, so that counts as
    // last too.
    const bool last = ActivePageIndex() == pages_->count() - 1;
    back_->setVisible(!last);
    next_->setVisible(!last);
}

// Only the label at Index turns bold; an Index outside the list leaves every label plain.
void BoldStep(const std::vector<QLabel*>& Steps, int Index) {
    for (std::size_t i = 0; i < Steps.size(); ++i) {
        QFont font = Steps[i]->font();
        font.setBold(static_cast<int>(i) == Index);
        Steps[i]->setFont(font);
    }
}

} // namespace purgix
