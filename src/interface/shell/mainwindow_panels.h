/*
 * Lets the main window's files create and reach the layers panel and the layer-effects window
 * whether or not both panel headers are available: with them the helpers build, return, recolour
 * and detach the two panels; without them they do nothing and return null. createLayerPanels has
 * to run before the other helpers, which use its two members.
 */
#pragma once
// The layers panel and the layer-effects window as the main window's files see them.

#include "interface/shell/mainappwindow.h"
#include "tarrowind_std_core/data/twcolor.h"

#include <QTabWidget>

#if __has_include("interface/panels/layerspanel.h") && __has_include("interface/panels/layereffectswindow.h")
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerspanel.h"
#define TG_HAVE_LAYER_PANELS 1
#endif

inline void createLayerPanels(qtMainAppWindow* w)
{
#ifdef TG_HAVE_LAYER_PANELS
    w->layersWindow = new qtLayersWindow(w, w->documents);
    w->layerEffectsWindow = new qtLayerEffectsWindow(w->effectsTabs, w->documents);
    // The effects window is parented to effectsTabs and becomes its tab, so effectsTabs must exist
    // first.
    w->effectsTabs->addTab(w->layerEffectsWindow, QStringLiteral("Layer effects"));
#else
    (void)w;
#endif
}

inline QWidget* layersPanelWidget(const qtMainAppWindow* w)
{
#ifdef TG_HAVE_LAYER_PANELS
    return w->layersWindow;
#else
    (void)w;
    return nullptr;
#endif
}

inline QWidget* layerEffectsWidget(const qtMainAppWindow* w)
{
#ifdef TG_HAVE_LAYER_PANELS
    return w->layerEffectsWindow;
#else
    (void)w;
    return nullptr;
#endif
}

inline void setLayersPanelPaintColor(qtMainAppWindow* w, const TWRGBColor& c)
{
#ifdef TG_HAVE_LAYER_PANELS
    w->layersWindow->setPaintColor(c);
#else
    (void)w;
    (void)c;
#endif
}

inline void clearLayerPanelDocuments(qtMainAppWindow* w)
{
#ifdef TG_HAVE_LAYER_PANELS
    // Unlinks both panels from the document they showed.
    w->layersWindow->document = nullptr;
    w->layerEffectsWindow->document = nullptr;
#else
    (void)w;
#endif
}
