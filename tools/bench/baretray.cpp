// The floor the resident program's memory is measured against: a bare Qt
// tray icon with a menu of four actions, nothing else.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::blue);
    QSystemTrayIcon tray { QIcon(picture) };
    QMenu menu;
    for (const char *text : { "Aç", "TAMRIK", "Hakkında", "Kapat" })
        menu.addAction(QString::fromUtf8(text));
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
