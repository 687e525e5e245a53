#pragma once

// `L10n` in QML: the shared localisation object. It lives in Corvalune.Common so that every screen
// module below the app has it (`import Corvalune.Common`). Bindings pass `L10n.revision` along with
// the key so that they follow language changes.

#include "services/LocalizationManager.h"

#include <QJSEngine>
#include <QtQml/qqml.h>
#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;

struct LocalizationSingleton {
    Q_GADGET
    QML_FOREIGN(LocalizationManager)
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON

public:
    static LocalizationManager* create(QQmlEngine*, QJSEngine*)
    {
        LocalizationManager* manager = &LocalizationManager::shared();
        // The engine must never delete the process-wide object.
        QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
        return manager;
    }
};
