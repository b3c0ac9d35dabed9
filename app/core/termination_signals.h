#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvane {

// SIGTERM, SIGHUP and SIGINT as a Qt signal on the GUI thread: the handler only writes the
// signal's number to a pipe, which the event loop reads (nothing else is safe in a handler).
// One per process; the handlers stay installed while it lives and the defaults come back
// when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void received(int signal);

private:
    void drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvane
