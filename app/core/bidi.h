#pragma once

#include "app/core/shown_text.h"

#include <QString>

#include <string>

namespace quorvane {

// `name` set off from the sentence around it (first-strong isolate … pop directional isolate),
// so a right-to-left name keeps its quotes and the punctuation after it where they belong. The
// name is shown inert first (shownName): a control, a separator or a mark of its own would
// break out of the isolate or end it early.
inline QString isolated(const QString& name) { return QChar(0x2068) + shownName(name) + QChar(0x2069); }
inline std::string isolated(const std::string& name) { return isolated(QString::fromStdString(name)).toStdString(); }

// `text` without the isolation marks, for what is spoken: a screen reader reads them out or
// stumbles on them, and speech has no direction to keep.
inline QString withoutIsolation(QString text) {
    text.remove(QChar(0x2066)).remove(QChar(0x2067)).remove(QChar(0x2068)).remove(QChar(0x2069));
    return text;
}

}  // namespace quorvane
