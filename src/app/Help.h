// The program's help: German HTML pages beside the program, shown at the topic of the page the
// person is on, and the information about the program.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace purgix {

// The page of a help context (1 the start page, 2 to 10 the wizard pages); the contents page
// for any other.
QString HelpTopic(int HelpContext);
// Opens the help viewer (one for the program) at the topic of HelpContext; the viewer.
QWidget* ShowHelp(int HelpContext, QWidget* Parent = nullptr);
// The dialog with name, version, build and licence of the program, and showing it modally.
QDialog* MakeInformationDialog(QWidget* Parent);
void ShowInformation(QWidget* Parent);

} // namespace purgix
