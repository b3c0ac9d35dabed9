#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <string>

// Declared only: the meta-object compiler cannot read the library's C++20 headers.
namespace tessellon {
struct App;
class ChangeSubject;
struct DeviceMetrics;
struct Snapshot;
struct WritePlan;
}  // namespace tessellon

namespace quorvane {

// What the review and report sheets use of the editing session: names, icons, the busy
// flag, and the session's plan and report, which the sheets hand back or clear.
class ReviewEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString deviceName() const = 0;
    // The name a change sentence gives a subject, and an app's display name.
    virtual std::string name(const tessellon::ChangeSubject& subject) const = 0;
    virtual QString displayName(const tessellon::App& app) const = 0;
    // The grid the editor draws pages and folders on, for places told by row and column.
    virtual tessellon::DeviceMetrics gridMetrics() const = 0;
    // The cached icon, or a null image after the store was asked to load it.
    virtual QImage icon(const std::string& displayIdentifier) = 0;
    virtual bool busy() const = 0;

    virtual bool hasPlan() const = 0;
    // Runs the verified write of the plan; does nothing while the session is busy.
    virtual void execute(const tessellon::WritePlan& plan) = 0;
    virtual void clearPlan() = 0;
    virtual bool hasReport() const = 0;
    virtual void clearReport() = 0;
    // Stages the snapshot as one undoable step and asks for its review, whose Apply writes it
    // back; does nothing while the session is busy.
    virtual void restoreSnapshot(const tessellon::Snapshot& snapshot) = 0;

signals:
    // Icons, names or the busy flag changed: the sheets draw again.
    void changed();
    void planChanged();
    void reportChanged();
};

}  // namespace quorvane
