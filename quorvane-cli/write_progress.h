#pragma once

#include "tessellon/model/timing.h"
#include "tessellon/transport/springboard_client.h"

#include "shown_stream.h"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

namespace quorvane::cli {

// The library's names, read as this program's own.
using namespace tessellon;

// Names the steps of a verified write on a terminal as they happen: snapshot, write,
// the settle as a countdown, read back, compare. Silent until armed, so the reads that
// plan a write are not taken for its steps.
class WriteProgress {
public:
    // `out` null: nothing is shown, the settle still sleeps through `sleeper`. `begun` runs
    // when the armed write's check for changes has read the device: its snapshot comes next.
    WriteProgress(ShownStream* out, Sleeper sleeper, std::function<void()> begun = {});

    // From now on the session's requests are the write's own.
    void arm();
    // The session a writer works through, reporting to this object.
    std::shared_ptr<SpringBoardSession> wrap(std::shared_ptr<SpringBoardSession> inner);
    // The writer's sleeper: the settle of an armed write counts down second by second.
    void sleep(double seconds);

    enum class Step { idle, staleCheck, snapshot, writing, settling, readBack, compare };
    Step step() const;

private:
    class Session;
    void enter(Step step, const char* text);
    void begin();

    ShownStream* out_;
    Sleeper sleeper_;
    std::function<void()> begun_;
    mutable std::mutex lock_;
    Step step_ = Step::idle;
    bool armed_ = false;
};

} // namespace quorvane::cli
