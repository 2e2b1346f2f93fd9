// Every message box, question and report viewer of the window goes through one service, so that
// tests can answer them.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace purgix {

class TMessageService {
public:
    virtual ~TMessageService() = default;
    // Shows the box (owner may be null: no owner window) and returns the button pressed. A box
    // with "no" (or cancel) has it as its default.
    virtual QMessageBox::StandardButton Show(QWidget* Owner, QMessageBox::Icon Icon,
                                             const QString& Caption, const QString& Text,
                                             QMessageBox::StandardButtons Buttons);
    // Closes every box this service still shows, as if its "no" (or cancel, or OK) were
    // pressed: a question about something that has ended must not stay.
    virtual void CloseOpenBoxes();
    // Shows reports in the program's own viewer until it is closed.
    virtual void ShowReports(QWidget* Owner, const QStringList& Files);
};

// Centres a shown box over its owner's window, or over the screen without owner; or does so
// whenever the dialog is shown.
void CentreBox(QWidget& Box, const QWidget* Owner);
void CentreWhenShown(QWidget& Dialog, QWidget* Owner);

// The service in force; tests install their own for a scope.
TMessageService& Messages();
class ScopedMessageService {
public:
    explicit ScopedMessageService(TMessageService& Service);
    ~ScopedMessageService();
    ScopedMessageService(const ScopedMessageService&) = delete;
    ScopedMessageService& operator=(const ScopedMessageService&) = delete;

private:
    TMessageService* previous_;
};

} // namespace purgix
