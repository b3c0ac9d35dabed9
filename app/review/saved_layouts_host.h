#pragma once

#include "app/core/job.h"
#include "tessellon/saved_layouts/saved_layout.h"

#include <QObject>
#include <QString>

#include <string>

namespace quorvane {

// What the saved layouts window uses of the application: whether an editing session is
// open, that session's device and state, the three operations that go through it, and the
// flag that shows the window.
class SavedLayoutsHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool hasEditor() const = 0;
    // The following four describe the editing session; only meaningful with one.
    virtual std::string udid() const = 0;
    virtual QString deviceName() const = 0;
    virtual bool busy() const = 0;
    virtual bool hasUnappliedEdits() const = 0;

    // Reads the device and saves its layout under the name; throws what fails.
    virtual Task<tessellon::SavedLayout> saveCurrentLayout(QString name) = 0;
    // Puts the record in place of the edited layout, undoably.
    virtual void stageSavedLayout(const tessellon::SavedLayout& layout) = 0;
    // Plans the record against the device and brings up the review.
    virtual void planSavedLayout(const tessellon::SavedLayout& layout) = 0;
    // Clears the flag that shows the window.
    virtual void closeSavedLayouts() = 0;

signals:
    // The session came or went, or its busy flag or edits changed.
    void changed();
};

}  // namespace quorvane
