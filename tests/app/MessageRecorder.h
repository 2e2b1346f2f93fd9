// A message service that answers every box as told and keeps what it was shown.
#pragma once

#include "app/Messages.h"

#include <vector>

namespace purgix::test {

struct RecordedBox {
    QMessageBox::Icon icon;
    QString caption, text;
    bool owned;
};

class MessageRecorder : public TMessageService {
public:
    std::vector<RecordedBox> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QMessageBox::StandardButton Show(QWidget* Owner, QMessageBox::Icon Icon, const QString& Caption,
                                     const QString& Text, QMessageBox::StandardButtons) override {
        shown.push_back({Icon, Caption, Text, Owner != nullptr});
        return answer;
    }
    std::vector<QStringList> reports; // the files of every viewer opened, not shown
    void ShowReports(QWidget*, const QStringList& Files) override { reports.push_back(Files); }
    QString last() const { return shown.empty() ? QString() : shown.back().text; }
    bool saw(const QString& text) const {
        for (const RecordedBox& box : shown)
            if (box.text == text)
                return true;
        return false;
    }
};

} // namespace purgix::test
