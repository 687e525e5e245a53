#include "helper/generation/SpaceErrors.h"

#include "protocol/EngineFailureCodes.h"

#include <QDir>
#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

EngineFailure diskFullFailure(
    const QString& outputFolder, const QString& what, std::optional<qint64> bytesNeeded, QJsonObject details)
{
    details.insert(u"output_path"_s, outputFolder);
    QString needed;
    if (bytesNeeded && *bytesNeeded > 0) {
        details.insert(u"bytes_needed"_s, *bytesNeeded);
        needed = u" (%1 needed)"_s.arg(QLocale::c().formattedDataSize(*bytesNeeded, 1, QLocale::DataSizeSIFormat));
    }
    return jobFailure(QString::fromUtf16(engineFailureCode::insufficientDiskSpace),
        u"The disk holding the output folder %1 is full: %2%3. Nothing was kept."_s.arg(
            QDir::toNativeSeparators(outputFolder), what, needed),
        std::move(details));
}

} // namespace cvl::helper
