#pragma once

#include <QString>

#include <string>

namespace quorvane {

// `name` set off from the sentence around it (first-strong isolate … pop directional isolate),
// so a right-to-left name keeps its quotes and the punctuation after it where they belong.
inline QString isolated(const QString& name) { return QChar(0x2068) + name + QChar(0x2069); }
inline std::string isolated(const std::string& name) { return "\u2068" + name + "\u2069"; }

}  // namespace quorvane
