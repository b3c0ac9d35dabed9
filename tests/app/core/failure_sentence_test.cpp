// The app's sentence for each kind of failure: the words the agent server and the CLI give.
#include "app/core/failure_sentence.h"
#include "support/failure_verdicts.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(FailureSentence, EachKindOfFailureSaysTheServersMessageAsASentence) {
    for (const auto& verdict : testing::failureVerdicts()) {
        SCOPED_TRACE(verdict.name);
        std::string sentence = verdict.message;
        // A fault of the program keeps its own text; every other message becomes a sentence.
        if (std::string(verdict.code) != "internal_error") {
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
            if (std::string(".?!").find(sentence.back()) == std::string::npos) sentence += '.';
        }
        EXPECT_EQ(failureSentence(verdict.error, {}).toStdString(), sentence);
    }
}

TEST(FailureSentence, AFirstRunFailureNamesTheDevice) {
    const auto untrusted = std::make_exception_ptr(tessellon::TransportError::muxError("ReadPairRecord", 2));
    EXPECT_EQ(failureSentence(untrusted, "Kitchen iPad").toStdString(),
              "Kitchen iPad has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again.");
}

}  // namespace
}  // namespace quorvane
