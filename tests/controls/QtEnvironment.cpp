// The widgets need one application object for the whole test run.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform has no window opacity; the fades still run and are measured.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("does not support setting window opacity")))
        previousHandler(type, context, message);
}

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        previousHandler = qInstallMessageHandler(quietHandler);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        qInstallMessageHandler(previousHandler);
    }

private:
    int argc_ = 1;
    char name_[14] = "controls_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
