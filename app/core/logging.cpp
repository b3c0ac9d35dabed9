#include "app/core/logging.h"

namespace quorvane {

Q_LOGGING_CATEGORY(lcConnection, "com.fennimoor.quorvane.connection")
Q_LOGGING_CATEGORY(lcApp, "com.fennimoor.quorvane.app")
Q_LOGGING_CATEGORY(lcMigration, "com.fennimoor.quorvane.migration")
Q_LOGGING_CATEGORY(lcIcons, "com.fennimoor.quorvane.icons")
Q_LOGGING_CATEGORY(lcLayouts, "com.fennimoor.quorvane.layouts")
Q_LOGGING_CATEGORY(lcHistory, "com.fennimoor.quorvane.history")

}  // namespace quorvane
