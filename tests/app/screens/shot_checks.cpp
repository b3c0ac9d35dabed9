/*
 * Implements the shot checks: await turns a settle timeout into a ShotFailure naming its length,
 * require fails on a false condition, and pictureFault rejects null or single-colour grabs.
 */
#include "shots.h"

namespace quorvane::screens {

void await(const std::string& what, const std::function<bool()>& state, double seconds) {
    if (!settle(state, seconds))
        throw ShotFailure(what + " did not arrive within " + QString::number(seconds).toStdString() + " s");
}

void require(const std::string& what, bool holds) {
    if (!holds) throw ShotFailure(what + " did not arrive");
}

std::optional<std::string> pictureFault(const QImage& picture) {
    if (picture.isNull()) return "no picture";
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != first) return std::nullopt;
    return "a picture of one colour";
}

}  // namespace quorvane::screens
