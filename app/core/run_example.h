#pragma once

// The way a model runs blocking work, as `Executors::run` describes it; the tests compile and
// run it, so it stays true.

#include "app/core/executors.h"
#include "app/core/job.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <utility>

namespace quorvane::example {

// Stands in for a device connection: its calls block, and it is shared by pointer.
struct NameSource {
    std::string name;
    std::string read() const { return name; }
};

class DeviceNameModel : public QObject {
public:
    DeviceNameModel(Executors& executors, std::shared_ptr<const NameSource> source)
        : executors_(executors), source_(std::move(source)) {}

    const QString& name() const { return name_; }

    Job refresh() {
        // A copy of the shared pointer, not `this`: the model may be gone while the call runs.
        auto readName = [source = source_] { return source->read(); };
        auto read = co_await executors_.run(RunOn::deviceQueue, this, readName);
        // Here the model still exists: had it gone, the job would have been unwound instead.
        if (read) name_ = QString::fromStdString(read.value());
    }

private:
    Executors& executors_;
    std::shared_ptr<const NameSource> source_;
    QString name_;
};

}  // namespace quorvane::example
