/*
 * Builds paths below a fixtures folder set at compile time and reads such a file whole, throwing
 * when it cannot be opened.
 */
#include "TestSupport.h"

#include <QFile>

namespace cvl::test {

QString fixturePath(const QString& relative)
{
    return QStringLiteral(CORVALUNE_TEST_DATA_DIR "/fixtures/") + relative;
}

QByteArray readFixture(const QString& relative)
{
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("missing fixture: " + relative.toStdString());
    }
    return file.readAll();
}

} // namespace cvl::test
