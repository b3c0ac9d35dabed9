#pragma once

class QPalette;
class QStyle;

namespace quorvane::ui {

// `base` (taken over) with the overflow buttons' pictures of menu bars and tool bars loaded
// when first drawn instead of when the bar is made: Qt reads them through its image plugins,
// which a window whose bars never overflow does not need. Its palettes get readablePlaceholders;
// everything else is `base`'s own.
QStyle* deferredIconStyle(QStyle* base);
// Placeholders of fields as strong as the secondary text style, so they read at 4.5:1 on a
// field's fill; the application's style applies it to every palette it polishes.
void readablePlaceholders(QPalette& palette);
// Wraps the application's style in deferredIconStyle. Idempotent.
void installAppStyle();

}  // namespace quorvane::ui
