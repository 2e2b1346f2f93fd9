#include "Messages.h"

namespace purgix {

namespace {

TMessageService standard;
TMessageService* current = &standard;

} // namespace

QMessageBox::StandardButton TMessageService::Show(QWidget* Owner, QMessageBox::Icon Icon,
                                                  const QString& Caption, const QString& Text,
                                                  QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, Caption, Text, Buttons, Owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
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
