// The program's file dialogs: Qt's own, which speaks the program's language (a desktop's may
// not), opened where the person who started the program keeps their files.
#pragma once

#include <QFileDialog>
#include <QString>

namespace purgix {

// That person's home: the program may run as root through pkexec or sudo, where HOME is root's.
QString StartersHome();

class TGermanFileDialog : public QFileDialog {
public:
    // Wide enough for its caption and its columns.
    TGermanFileDialog(QWidget* parent, const QString& caption);
};

} // namespace purgix
