// The desktop program's hand-over of worker blocks to the user interface thread: Qt's queued
// invocation, waited for by the worker.
#pragma once

#include "jobs/UiDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace purgix {

class TQtDispatcher : public UiDispatcher {
public:
    void RunOnUiThread(const std::function<void()>& block) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            block();
            return;
        }
        std::exception_ptr error;
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    block();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace purgix
