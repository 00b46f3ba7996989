#pragma once
// What a screen reader is told of the windows: what each window is, and
// the popup's text when it appears.
#include <QString>

class QWidget;

namespace pelkora {

// The news window as a window, the popup as a notification (which screen
// readers announce as it shows), the about box as a dialog. Once per process.
void InstallWindowRoles();

// The alert's text as a screen reader announces it: the detail's text,
// one line, at most a few hundred characters.
QString AlertText(const QString &page);

// Tells assistive technologies that the popup has just come up with news.
void AnnounceAlert(QWidget *popup);

} // namespace pelkora
