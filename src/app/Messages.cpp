#include "Messages.h"

#include "ReportViewer.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace purgix {

namespace {

TMessageService standard;
TMessageService* current = &standard;
// Boxes open now, innermost last.
std::vector<QPointer<QMessageBox>> open;

// A dialog settles its size only once it is shown, after it was placed: then it is centred
// over its owner's window (or the screen) for real. Lives as long as the dialog.
class Centring : public QObject {
public:
    Centring(QWidget& dialog, QWidget* owner) : QObject(&dialog), dialog_(dialog), owner_(owner) {
        dialog.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] { CentreBox(dialog_, owner_); });
        return false;
    }

private:
    QWidget& dialog_;
    QPointer<QWidget> owner_;
};

QMessageBox::StandardButton refusal(QMessageBox::StandardButtons buttons) {
    for (QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Cancel})
        if (buttons & button)
            return button;
    return QMessageBox::Ok;
}

} // namespace

QMessageBox::StandardButton TMessageService::Show(QWidget* Owner, QMessageBox::Icon Icon,
                                                  const QString& Caption, const QString& Text,
                                                  QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, Caption, Text, Buttons, Owner);
    // Return must never start what cannot be undone: the refusal is the default.
    if (Buttons & (QMessageBox::No | QMessageBox::Cancel))
        box.setDefaultButton(refusal(Buttons));
    CentreWhenShown(box, Owner);
    open.emplace_back(&box);
    const int answer = box.exec();
    open.erase(std::remove(open.begin(), open.end(), &box), open.end());
    return static_cast<QMessageBox::StandardButton>(answer);
}

void TMessageService::ShowReports(QWidget* Owner, const QStringList& Files) {
    TReportViewer viewer(Files, Owner);
    viewer.exec();
}

void TMessageService::CloseOpenBoxes() {
    for (const QPointer<QMessageBox>& box : open)
        if (box)
            box->done(refusal(box->standardButtons()));
}

void CentreBox(QWidget& Box, const QWidget* Owner) {
    const QRect area = Owner          ? Owner->window()->frameGeometry()
                       : Box.screen() ? Box.screen()->availableGeometry()
                                      : QRect();
    if (area.isEmpty())
        return;
    const QRect frame = Box.frameGeometry();
    Box.move(Box.pos() + area.center() - frame.center());
}

void CentreWhenShown(QWidget& Dialog, QWidget* Owner) {
    new Centring(Dialog, Owner);
}

TMessageService& Messages() {
    return *current;
}

ScopedMessageService::ScopedMessageService(TMessageService& Service) : previous_(current) {
    current = &Service;
}

ScopedMessageService::~ScopedMessageService() {
    current = previous_;
}

} // namespace purgix
