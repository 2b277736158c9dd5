#pragma once
// A map of the editor's shown widgets, for tests that drive the real program from outside as a
// person would (X input only) and need to know where things are. Not a user feature: it is off
// unless TG_WIDGET_MAP names a file, and then SIGUSR1 asks the editor to write the map there
// (whole, replacing the file at once).
//
// One line per item, fields separated by tabs:
//   WINDOW KIND NAME X Y WIDTH HEIGHT TEXT
// WINDOW the X window id (decimal) of the top-level window the item is in; KIND one of
//   window  a shown top-level window (NAME its object name, TEXT its title; for a menu, the
//           identifier of its highlighted entry)
//   widget  a shown widget with an object name (TEXT: a field's or a list box's current text, a
//           button's caption)
//   entry   each entry of such a list box, NAME the box's name and the entry's index
//           ("exportFormat.6"), TEXT the entry, the rectangle the box's
//   action  an entry of a shown menu or menu bar with an identifier (TEXT its caption)
//   area    a named part a widget paints itself: the timeline's layer toggles "imageKey.R" and
//           "tween.R", name cells "layerName.R" (R the row from the top, 0 first) and frame
//           headers "frame.F" (F from 0), the canvas's "document" (the document's rectangle as
//           shown), the preview window's "previewPicture" (TEXT the frame it shows)
//   focus   the widget with the keyboard focus (NAME empty when it has none), last
// and the rectangle on the screen in X pixels. Tabs and line breaks in NAME and TEXT become spaces.

#include <QString>

// The map of every shown top-level window, as written on request.
QString widgetMapText();

// With TG_WIDGET_MAP set, writes the map to that file whenever the process gets SIGUSR1. Call
// once, after the application object exists; does nothing without the variable.
void installWidgetMapHook();
