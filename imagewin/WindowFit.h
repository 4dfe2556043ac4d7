// Where windows open and how wide they must be, so that a person sees them
// whole: child windows inside the visible part of the window area, top-level
// windows inside the available part of their screen, every dialog wide
// enough for its title.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QApplication;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace rovane {

// `window` moved (and, when larger, shrunk) so that it lies inside `area`.
QRect FitInside(QRect window, const QRect& area);

// The visible part of the window area, in its child windows' coordinates.
QRect VisibleArea(const QMdiArea& area);

// Where the n-th new child window of `size` starts: a cascade of `step` from
// the top left of `visible`, starting again from the top left when the next
// step would leave it. The size is bounded by the visible part.
QRect CascadePlace(int n, QSize size, int step, const QRect& visible);

// Places a new child window before it is shown: inside the visible part of
// its area, one cascade step after the windows already open.
void PlaceNewChild(QMdiSubWindow* frame);

// Brings a child window that lies partly outside the visible part of its
// area back inside it.
void BringIntoView(QMdiSubWindow* frame);

// Room the title bar needs around a title: the window's icon and buttons.
int TitleBarWidth(const QWidget* window);

// The screen's available rectangle less the window manager's frame, where a
// top-level window's client area may lie.
QRect ClientRoomOnScreen(const QWidget* window);

// A top-level window sized and placed inside the available geometry of the
// screen that holds `near` (or its own): centred on `near` when given.
void PlaceOnScreen(QWidget* window, const QWidget* near, QSize wanted);

// Installed once on the application: every dialog and message box that
// opens is made wide enough for its title, and a dialog nobody placed opens
// centred on its window, inside the available part of the screen.
void InstallWindowFitter(QApplication* app);

}  // namespace rovane
