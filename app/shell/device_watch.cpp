#include "app/shell/device_watch.h"

#include "app/core/job.h"

#include <QPointer>

#include <mutex>
#include <utility>

namespace quorvane {

struct DeviceWatch::State {
    std::mutex mutex;
    // Held here while the thread reads it, so a stop can reach the descriptor.
    std::shared_ptr<tessellon::RawSocket> socket;
    bool stopped = false;
};

namespace {

void follow(const std::string& socketPath, const std::shared_ptr<DeviceWatch::State>& state,
            const QPointer<QObject>& context, const DeviceWatch::Handlers& handlers) {
    // To the application, and on to the model only if it is still there by then.
    auto post = [&context](std::function<void()> fn) {
        postToGui(nullptr, [context, fn = std::move(fn)] {
            if (context) fn();
        });
    };
    try {
        tessellon::USBMuxClient client(socketPath);
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped) return;
            state->socket = client.socket();
        }
        client.listen();
        post(handlers.listening);
        for (;;) {
            tessellon::USBMuxEvent event = client.nextEvent();
            post([on = handlers.event, event = std::move(event)] { on(event); });
        }
    } catch (...) {
        // Every way this ends (the daemon went, refused or was never there) goes to the model.
        std::exception_ptr error = std::current_exception();
        std::lock_guard lock(state->mutex);
        state->socket.reset();
        if (!state->stopped) post([on = handlers.ended, error] { on(error); });
    }
}

}  // namespace

DeviceWatch::DeviceWatch(std::string socketPath, QObject* context, Handlers handlers)
    : state_(std::make_shared<State>()) {
    // A thread of its own: it sits in a read for as long as the daemon stays up, which would hold
    // one of the store pool's threads for the whole session.
    thread_ = std::thread([path = std::move(socketPath), state = state_, context = QPointer<QObject>(context),
                           handlers = std::move(handlers)] { follow(path, state, context, handlers); });
}

DeviceWatch::~DeviceWatch() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        if (state_->socket) state_->socket->shutdownBoth();
    }
    thread_.join();
}

}  // namespace quorvane
