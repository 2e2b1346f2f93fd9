// The splash window of the start: it shows for at least two seconds, with an indicator while
// the update check runs.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

namespace purgix {

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(const QString& Picture, QWidget* Parent = nullptr);

    // Shows or hides "Updates werden gesucht" with its running indicator.
    void ShowSearching(bool Searching);
    // Closes now, or at about 2.1 s after it was shown if that is still to come.
    void CloseWhenAllowed();
    qint64 ShownFor() const { return shown_.isValid() ? shown_.elapsed() : 0; }

protected:
    void showEvent(QShowEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    QPixmap picture_;
    QLabel* searching_;
    QProgressBar* indicator_;
    QElapsedTimer shown_;
};

inline constexpr int kSplashMinimumMs = 2000;

} // namespace purgix
