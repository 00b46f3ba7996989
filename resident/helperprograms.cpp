/*
 * Builds the full paths of the helper programs from the directory this program runs from, looking
 * at the disk anew on each call.
 */
#include "resident/helperprograms.h"

#include "buildconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pelkora {

namespace {

QString Helper(QString name)
{
#ifdef Q_OS_WIN
    name += QLatin1String(".exe");
#endif
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + u'/' + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Returned without a look at the disk, so a missing program shows only when it is started.
    return QDir::cleanPath(dir + u'/' + QLatin1String(build::WindowProgramDirFromBin) + u'/' + name);
}

} // namespace

QString WindowProgram()
{
    return Helper(QStringLiteral("pelkora-windows"));
}

QString FetchProgram()
{
    return Helper(QStringLiteral("pelkora-fetch"));
}

} // namespace pelkora
