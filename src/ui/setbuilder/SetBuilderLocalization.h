#pragma once

// `L10n` for the workspace's QML: the shared localisation object, as the app's root module offers
// it (this module sits below the app and cannot import it). Both name the same foreign type, so a
// document may import this module next to the app's without a qualifier.

#include "services/LocalizationManager.h"

#include <QJSEngine>
#include <QtQml/qqml.h>
#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;

struct SetBuilderLocalization {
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
