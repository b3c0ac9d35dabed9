// A text the app put together is shown with what it holds from outside inert, its own line
// breaks and the isolates around its names kept.
#include "app/core/bidi.h"
#include "app/core/shown_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

TEST(ShownText, TheAppsOwnMarksStayAndEverythingElseFromOutsideIsInert) {
    struct Case {
        const char* name;
        QString given;
        QString words;  // shownWords
        QString name_;  // shownName
    };
    const std::vector<Case> cases = {
        {"plain text", QStringLiteral("Kitchen iPad"), QStringLiteral("Kitchen iPad"), QStringLiteral("Kitchen iPad")},
        {"an isolate closed", QStringLiteral("to \u2068\u05E9\u05DC\u05D5\u05DD\u2069."),
         QStringLiteral("to \u2068\u05E9\u05DC\u05D5\u05DD\u2069."),
         QStringLiteral("to \u2068\u05E9\u05DC\u05D5\u05DD\u2069.")},
        {"isolates nested", QStringLiteral("\u2068a \u2068b\u2069 c\u2069"),
         QStringLiteral("\u2068a \u2068b\u2069 c\u2069"), QStringLiteral("\u2068a \u2068b\u2069 c\u2069")},
        {"an isolate left open", QStringLiteral("a\u2068b"), QStringLiteral("a\uFFFDb"), QStringLiteral("a\uFFFDb")},
        {"a pop with nothing to close", QStringLiteral("a\u2069b\u2068c\u2069"),
         QStringLiteral("a\uFFFDb\u2068c\u2069"), QStringLiteral("a\uFFFDb\u2068c\u2069")},
        {"left-to-right and right-to-left isolates", QStringLiteral("\u2066a\u2069\u2067b\u2069"),
         QStringLiteral("\uFFFDa\uFFFD\uFFFDb\uFFFD"), QStringLiteral("\uFFFDa\uFFFD\uFFFDb\uFFFD")},
        {"overrides and embeddings", QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee"),
         QStringLiteral("\uFFFDa\uFFFDb\uFFFDc\uFFFDd\uFFFDe"), QStringLiteral("\uFFFDa\uFFFDb\uFFFDc\uFFFDd\uFFFDe")},
        {"separators", QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a\uFFFDb\uFFFDc"),
         QStringLiteral("a\uFFFDb\uFFFDc")},
        {"a line break", QStringLiteral("a\nb"), QStringLiteral("a\nb"), QStringLiteral("a\uFFFDb")},
        // Each alone among printable ASCII.
        {"a tab", QStringLiteral("a\tb"), QStringLiteral("a\uFFFDb"), QStringLiteral("a\uFFFDb")},
        {"a delete", QStringLiteral("a\x7F"), QStringLiteral("a\uFFFD"), QStringLiteral("a\uFFFD")},
        {"an escape", QStringLiteral("\x1B[2J"), QStringLiteral("\uFFFD[2J"), QStringLiteral("\uFFFD[2J")},
        {"other controls", QStringLiteral("a\rb\tc\x1B[31m\u0085\u009F\u007F"),
         QStringLiteral("a\uFFFDb\uFFFDc\uFFFD[31m\uFFFD\uFFFD\uFFFD"),
         QStringLiteral("a\uFFFDb\uFFFDc\uFFFD[31m\uFFFD\uFFFD\uFFFD")},
        {"inside an isolate", QStringLiteral("\u2068a\u202Eb\nc\u2069"), QStringLiteral("\u2068a\uFFFDb\nc\u2069"),
         QStringLiteral("\u2068a\uFFFDb\uFFFDc\u2069")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownWords(c.given).toStdString(), c.words.toStdString());
        EXPECT_EQ(shownName(c.given).toStdString(), c.name_.toStdString());
    }
}

// The app cleans a name, then sets it off: what the name holds can neither end the isolate
// early nor leave it open, nor break the sentence's line.
TEST(ShownText, AnIsolatedNameIsShownInertInsideItsMarks) {
    const QString name = QStringLiteral("Evil\u2069\u202Egnp.exe\u2028SPOOFED\nLINE\x1B[31m\u2068");
    const QString shown = QStringLiteral("\u2068Evil\uFFFD\uFFFDgnp.exe\uFFFDSPOOFED\uFFFDLINE\uFFFD[31m\uFFFD\u2069");
    EXPECT_EQ(isolated(name).toStdString(), shown.toStdString());
    EXPECT_EQ(isolated(name.toStdString()), shown.toStdString());
    // A name that is itself a sentence with a name in it keeps that name's isolate.
    EXPECT_EQ(isolated(QStringLiteral("a ") + isolated(QStringLiteral("b"))).toStdString(),
              QStringLiteral("\u2068a \u2068b\u2069\u2069").toStdString());
}

}  // namespace
}  // namespace quorvane
