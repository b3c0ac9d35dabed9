#pragma once

class QStyle;

namespace quorvane::ui {

// `base` (taken over) with the overflow buttons' pictures of menu bars and tool bars loaded
// when first drawn instead of when the bar is made: Qt reads them through its image plugins,
// which a window whose bars never overflow does not need. Everything else is `base`'s own.
QStyle* deferredIconStyle(QStyle* base);
// Wraps the application's style in deferredIconStyle. Idempotent.
void installAppStyle();

}  // namespace quorvane::ui
