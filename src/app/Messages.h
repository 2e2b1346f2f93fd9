// Every message box and question of the window goes through one service, so that tests can
// answer them.
#pragma once

#include <QMessageBox>
#include <QString>

namespace purgix {

class TMessageService {
public:
    virtual ~TMessageService() = default;
    // Shows the box (owner may be null: no owner window) and returns the button pressed.
    virtual QMessageBox::StandardButton Show(QWidget* Owner, QMessageBox::Icon Icon,
                                             const QString& Caption, const QString& Text,
                                             QMessageBox::StandardButtons Buttons);
};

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
