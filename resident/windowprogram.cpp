/*
 * Finds the window program from the running program's own directory, so the working directory
 * plays no part.
 */
#include "resident/windowprogram.h"

#include "buildconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pelkora {

QString WindowProgram()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("pelkora-windows.exe");
#else
    const QString name = QStringLiteral("pelkora-windows");
#endif
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + u'/' + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Returned without checking that the file exists; cleanPath resolves any ".." in the text
    // alone.
    return QDir::cleanPath(dir + u'/' + QLatin1String(build::WindowProgramDirFromBin) + u'/' + name);
}

} // namespace pelkora
