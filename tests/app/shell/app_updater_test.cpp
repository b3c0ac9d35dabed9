/*
 * Tests AppUpdater against FakeBackend, a fake that counts the calls it receives and can also emit
 * its two change signals by itself. Building an AppUpdater should set the fake's delegate, turn
 * off system-profile sending, connect to both signals and only then call start. The tests also
 * check three rules. The backend's automatic-check setting is read at construction but not
 * written. A user toggle writes once, and the echo signal that follows does not write again.
 * checkForUpdates reaches the backend only while the backend reports that it can check.
 */
#include "app/shell/app_updater.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// All fields are public, so a test can preset one before the updater reads it (for example
// automatic) and read the counters afterwards.
class FakeBackend : public UpdateBackend {
public:
    UpdaterDelegate* delegate = nullptr;
    bool sendsProfile = true;
    bool canCheck = false;
    bool automatic = true;
    int automaticWrites = 0;
    int starts = 0;
    int checks = 0;
    bool observedBeforeStart = false;

    void setDelegate(UpdaterDelegate* d) override { delegate = d; }
    void setSendsSystemProfile(bool sends) override { sendsProfile = sends; }
    bool sendsSystemProfile() const override { return sendsProfile; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        ++automaticWrites;
        // The write is echoed through change(). An updater that wrote the setting back on every
        // signal would push automaticWrites past one.
        change(on);
    }
    void start() override {
        ++starts;
        // receivers() counts the connections to a signal, so this records whether the updater had
        // connected to both signals before calling start. Without those connections, the canCheck
        // change below would go unseen.
        observedBeforeStart = receivers(SIGNAL(canCheckForUpdatesChanged(bool))) > 0 &&
                              receivers(SIGNAL(automaticallyChecksForUpdatesChanged(bool))) > 0;
        // Emits canCheckForUpdatesChanged(true) from inside start, which is why a freshly built
        // updater already reports that it can check.
        setCanCheck(true);
    }
    void checkForUpdates() override { ++checks; }

    // The framework's own changes.
    void setCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
    void change(bool on) {
        automatic = on;
        emit automaticallyChecksForUpdatesChanged(on);
    }
};

struct Fixture {
    // A raw pointer is kept for inspection while the unique_ptr given to AppUpdater owns the fake.
    // Because backend is declared first, it is initialized before updater uses it.
    FakeBackend* backend = new FakeBackend;
    AppUpdater updater{std::unique_ptr<UpdateBackend>(backend)};
};

TEST(AppUpdaterTest, StartsOnceObservedWithTheProfileOff) {
    Fixture f;
    EXPECT_EQ(f.backend->starts, 1);
    EXPECT_TRUE(f.backend->observedBeforeStart);
    // The fake starts with sendsProfile true, so false here means construction switched it off.
    EXPECT_FALSE(f.backend->sendsProfile);
    EXPECT_EQ(f.backend->delegate, &f.updater);
    EXPECT_TRUE(f.updater.canCheckForUpdates());
}

// The backend's stored setting is shown as it is, whichever it is, and never written back.
TEST(AppUpdaterTest, TheInitialSettingIsTheBackendsAndIsNotWrittenBack) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        auto* backend = new FakeBackend;
        backend->automatic = automatic;
        AppUpdater updater{std::unique_ptr<UpdateBackend>(backend)};
        EXPECT_EQ(updater.automaticallyChecksForUpdates(), automatic);
        EXPECT_EQ(backend->automatic, automatic);
        EXPECT_EQ(backend->automaticWrites, 0);
    }
}

TEST(AppUpdaterTest, TheToggleWritesOnceAndTheEchoIsNotWrittenBack) {
    Fixture f;
    int changes = 0;
    QObject::connect(&f.updater, &AppUpdater::automaticallyChecksForUpdatesChanged, [&] { ++changes; });
    f.updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(f.backend->automaticWrites, 1);
    EXPECT_FALSE(f.backend->automatic);
    EXPECT_FALSE(f.updater.automaticallyChecksForUpdates());
    EXPECT_EQ(changes, 1);
    // Setting the same value again must not reach the backend, so automaticWrites stays at 1.
    f.updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(f.backend->automaticWrites, 1);
}

TEST(AppUpdaterTest, ABackendChangeMovesTheValue) {
    Fixture f;
    f.backend->change(false);
    EXPECT_FALSE(f.updater.automaticallyChecksForUpdates());
    EXPECT_EQ(f.backend->automaticWrites, 0);
}

TEST(AppUpdaterTest, CheckingFollowsCanCheck) {
    Fixture f;
    int changes = 0;
    QObject::connect(&f.updater, &AppUpdater::canCheckForUpdatesChanged, [&] { ++changes; });
    f.backend->setCanCheck(false);
    EXPECT_FALSE(f.updater.canCheckForUpdates());
    f.updater.checkForUpdates();
    // A request made while canCheck is false is dropped, not queued. The later true does not
    // replay it, so checks only reaches 1.
    EXPECT_EQ(f.backend->checks, 0);
    f.backend->setCanCheck(true);
    f.updater.checkForUpdates();
    EXPECT_EQ(f.backend->checks, 1);
    // Both transitions count, false and then true, so changes ends at 2.
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace quorvane
