#include "windows/accessibility.h"

#include "feed/itempage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextDocumentFragment>
#include <QWidget>

namespace pelkora {
namespace {

QAccessibleInterface *WindowRoles(const QString &className, QObject *object)
{
    // Asked for every class of every object, some still being made or
    // unmade: nothing of the object is touched unless it is one of these.
    QAccessible::Role role;
    if (className == QLatin1String("pelkora::Form1"))
        role = QAccessible::Window;
    else if (className == QLatin1String("pelkora::Form2"))
        role = QAccessible::Notification;
    else if (className == QLatin1String("pelkora::FrmAbout"))
        role = QAccessible::Dialog;
    else
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), role);
}

// A detail is read this far for the announcement: enough for any sentence
// or two, and never a whole long detail's parse.
constexpr qsizetype ReadHtml = 8192;
constexpr qsizetype SaidChars = 300;

} // namespace

void InstallWindowRoles()
{
    static bool installed = false;
    if (!std::exchange(installed, true))
        QAccessible::installFactory(WindowRoles);
}

QString AlertText(const QString &page)
{
    // Qt's HTML reader turns markup into text; it loads nothing while the
    // text is only read, not laid out.
    QString text = QTextDocumentFragment::fromHtml(PageDetail(page).left(ReadHtml)).toPlainText().simplified();
    if (text.size() > SaidChars)
        text = text.left(SaidChars) + QChar(0x2026);
    return text;
}

void AnnounceAlert(QWidget *popup)
{
    QAccessibleEvent alert(popup, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace pelkora
