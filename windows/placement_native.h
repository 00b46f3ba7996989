#pragma once
// What placement asks of each platform, one file each (placement_x11.cpp,
// placement_win.cpp); placement.cpp holds what is the same everywhere.
#include "windows/placement.h"

#include <QMargins>
#include <QPoint>
#include <QWindow>

#include <functional>
#include <optional>

class QWidget;

namespace pelkora::native {

// The frame the window manager will give a window not shown yet, asked of
// it; nullopt where the platform has no such question (the window's own
// frame margins count then). Where the manager tells the frame only once
// the window is mapped, *known is set false and learned (the frame of an
// earlier titled window) is given.
std::optional<QMargins> AskFrame(QWidget *window, WId id, bool *known, const std::optional<QMargins> &learned);

// The frame the window manager has put around a mapped window, as it says
// on the window (logical pixels); nullopt where it says none, or the
// platform has no such word (the window's own frame margins count then).
std::optional<QMargins> ToldFrame(QWidget *window);

// Marks a native window as MarkNativeWindows says.
void MarkWindow(QWidget *window, WindowKind kind);

// As PlaceVisibleFrameOnceShown says; nothing where the frame is known before.
void PlaceVisibleFrame(QWidget *window, std::function<QPoint(const QMargins &)> where);

} // namespace pelkora::native
