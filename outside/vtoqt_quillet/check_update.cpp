// Update check.
#include "outside/vtoqt_quillet/check_update.h"

CheckUpdate::CheckUpdate(const QString& feedUrl, QWidget* dialogParent, QObject* parent, int intervalSeconds,
                         bool flag)
    : QObject(parent),
      feedUrl_(feedUrl),
      dialogParent_(dialogParent),
      intervalSeconds_(intervalSeconds),
      flag_(flag) {}
