// The window table: one row a window of the terminal, each registered by the window's own
// module from a static object (the window folders are linked whole). The main window opens,
// gates, places, reactivates and toggles windows from these rows only; a window it has no row
// for is "not yet available".
//
//   tag         the window tag (registry, dispatch, window groups)
//   menu        the menu item that opens it and whose state gates it (Menu::None: none)
//   button      the function bar button that opens it too (Menu::None: none)
//   placement   MDI child, a strip docked at the top (or the bottom) of the frame, a top-level
//               window, or a
//               service without a window: opening it the first time runs start (the service
//               registers its receiver, usually in the session services); opening it while it
//               runs shows its optional view (factory), the maintenance view
//   instances   one (a second request brings the open one to the front) or many
//   escToggles  Esc shows and hides it (and opens it when there is none), while its button is
//               enabled
//   needsSession  its menu item does nothing while logged out
//   factory     creates the window; it gets the main window's services and the parent
#pragma once

#include "shell/mainwindow_menus.h"

#include <functional>
#include <vector>

class MainService;
class QWidget;

enum class Placement { MdiChild, DockedStrip, DockedBottomStrip, TopLevel, HiddenService };
enum class Instances { One, Many };

using WindowFactory = std::function<QWidget *(MainService &main, QWidget *parent)>;
using ServiceStarter = std::function<void(MainService &main)>;

struct WindowRow {
    int tag = 0;
    Menu menu = Menu::None;
    Menu button = Menu::None;
    Placement placement = Placement::MdiChild;
    Instances instances = Instances::One;
    bool escToggles = false;
    bool needsSession = true; // opens only while logged in
    WindowFactory factory;
    ServiceStarter start; // HiddenService only
};

// Adds a row (a row of the same tag is replaced); returns true so that a module can register
// from a static object: `static const bool registered = registerWindow({...});`
bool registerWindow(WindowRow row);
// Removes the row of a tag (the frame's own rows when it goes).
void unregisterWindow(int tag);
// The row of a tag, or of a menu item or button; nullptr when there is none.
const WindowRow *findWindow(int tag);
const WindowRow *findWindowOfMenu(Menu item);
// The row Esc works on; nullptr when there is none.
const WindowRow *escWindow();
// Every row, in tag order.
std::vector<const WindowRow *> allWindows();
