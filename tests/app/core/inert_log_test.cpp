// The app's log reaches stderr inert, whatever a line quotes.
#include "app/core/logging.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(InertLog, ALineQuotingAFileOrADeviceIsOneInertLine) {
    testing::LogCapture capture;
    const QtMessageHandler before = installInertLog();
    qCInfo(lcHistory, "snapshot %s could not be decoded", "\u202Egnp.exe\u2028SPOOFED LINE\x1B[31mRED\n\x1B]0;pwned\a");
    // Installed again, it does not hand a line to itself.
    installInertLog();
    qCWarning(lcConnection, "%s", "Evil\u009B2J\u2066name");
    qInstallMessageHandler(before);
    EXPECT_EQ(
        capture.texts(QStringLiteral("com.fennimoor.quorvane.history")),
        QStringList{QStringLiteral(
            "snapshot \uFFFDgnp.exe\uFFFDSPOOFED LINE\uFFFD[31mRED\uFFFD\uFFFD]0;pwned\uFFFD could not be decoded")});
    EXPECT_EQ(capture.texts(QStringLiteral("com.fennimoor.quorvane.connection")),
              QStringList{QStringLiteral("Evil\uFFFD2J\uFFFDname")});
}

}  // namespace
}  // namespace quorvane
