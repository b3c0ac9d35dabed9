#pragma once

#include <QString>

namespace quorvane {

// The quit guard's answer.
class TerminationAnswer {
public:
    static TerminationAnswer allow() { return TerminationAnswer({}); }
    static TerminationAnswer refuse(QString reason) { return TerminationAnswer(std::move(reason)); }

    bool allowed() const { return reason_.isNull(); }
    // The refusal text; null when allowed.
    const QString& reason() const { return reason_; }

private:
    explicit TerminationAnswer(QString reason) : reason_(std::move(reason)) {}
    QString reason_;
};

}  // namespace quorvane
