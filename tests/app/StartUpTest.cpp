/*
 * Tests how start-up requests are read and how a second start reaches the first.
 * ParseOwnCommandLine turns program arguments into a TStartRequest. HandOverText writes arguments
 * as CRLF-terminated text, and ParseHandedOver reads that text back into a request. Two
 * TAppInstance objects registered under one name show that the later one fails to register and
 * delivers its arguments to the first through the HandedOver signal. describe flattens a request
 * into one string, so each case needs only one comparison.
 */
#include "app/StartUp.h"

#include "platform/ForwardingPlatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace purgix {
namespace {

// The table lists the five kinds in the order r.kind counts them. The drive letter is appended
// only when set, and each path is bracketed so that spaces inside it stay visible, e.g. "file
// [/tmp/b c]".
std::string describe(const TStartRequest& r) {
    static const char* kinds[] = {"none", "freespace", "drive", "file", "recycler"};
    std::string text = kinds[r.kind];
    if (!r.drive.isNull())
        text += std::string(" ") + r.drive.toLatin1();
    for (const QString& path : r.paths)
        text += " [" + path.toStdString() + "]";
    return text;
}

// One window per person, also through sudo, where everyone runs as root.
TEST(StartUp, InstanceNameFollowsThePersonWhoStartedIt) {
    struct Person : ForwardingPlatform {
        bool GetUserIdentity(std::uint32_t& userId, std::string& userName,
                             std::string& homeFolder) override {
            userId = 1234;
            userName = "anna";
            homeFolder = "/home/anna/";
            return true;
        }
    } anna;
    ScopedPlatform guard(anna);
    // The name ends in the user id 1234, not the user name.
    EXPECT_EQ(TAppInstance::DefaultName(), "Veltrano2009Purgix-1234");
}

TEST(StartUp, OwnCommandLine) {
    struct Case {
        QStringList arguments;
        std::string request;
    };
    // Switches may start with "/" or "--" and ignore case. A drive argument is trimmed and reduced
    // to its upper-case letter, so "d:\\" gives D. A missing or blank argument gives none. Paths
    // are trimmed but keep inner spaces. Extra words after /recycler are dropped, and an unknown
    // switch gives none.
    const Case cases[] = {
        {{}, "none"},
        {{"/freespace", " c "}, "freespace C"},
        {{"/FREESPACE", "d:\\"}, "freespace D"},
        {{"--drive", "t"}, "drive T"},
        {{"/drive"}, "none"},
        {{"/drive", "  "}, "none"},
        {{"/file", " /tmp/a ", "/tmp/b c"}, "file [/tmp/a] [/tmp/b c]"},
        {{"--file"}, "none"},
        {{"/recycler"}, "recycler"},
        {{"/Recycler", "ignored"}, "recycler"},
        {{"/other", "x"}, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(ParseOwnCommandLine(c.arguments)), c.request)
            << c.arguments.join(' ').toStdString();
}

TEST(StartUp, HandedOverText) {
    struct Case {
        QString text;
        std::string request;
    };
    // The last case uses a path exactly kMaxHandOverChars long. The expected path keeps
    // kMaxHandOverChars - 7 characters, because "/file\r\n" takes 7 (5 + 2) and the whole text is
    // cut at the limit.
    const QString longPath = QString(kMaxHandOverChars, 'x');
    const Case cases[] = {
        {"/file\r\n/tmp/a\r\n/tmp/b\r\n", "file [/tmp/a] [/tmp/b]"},
        {"  /freespace\r\nc\r\n", "freespace C"},
        {"/drive\r\n", "none"},
        {"/recycler\r\n", "recycler"},
        {"", "none"},
        {"/file\r\n" + longPath + "\r\n",
         "file [" + longPath.left(kMaxHandOverChars - 7).toStdString() + "]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(ParseHandedOver(c.text)), c.request) << c.text.left(40).toStdString();
    EXPECT_EQ(HandOverText({"/file", "/tmp/a"}), "/file\r\n/tmp/a\r\n");
}

TEST(StartUp, SecondStartHandsItsArgumentsToTheFirst) {
    // The process id keeps the instance name apart from other test runs on the same machine.
    const QString name = QString("purgix-test-%1").arg(QCoreApplication::applicationPid());
    TAppInstance first(name);
    ASSERT_TRUE(first.Register({}));
    QString received;
    QObject::connect(&first, &TAppInstance::HandedOver,
                     [&](const QString& text) { received = text; });
    // The second start must not wait for the first's event loop to answer: it runs in its
    // own thread of control here, as it would in its own process.
    bool secondRegistered = true;
    std::thread second([&] {
        TAppInstance other(name);
        secondRegistered = other.Register({"/file", "/tmp/a b"});
    });
    // HandedOver arrives only through this thread's event loop, so events are pumped for up to
    // five seconds or until text comes.
    QDeadlineTimer deadline(5000);
    while (received.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    second.join();
    EXPECT_FALSE(secondRegistered);
    EXPECT_EQ(received, "/file\r\n/tmp/a b\r\n");
}

} // namespace
} // namespace purgix
