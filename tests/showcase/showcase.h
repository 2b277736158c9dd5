#pragma once
// Registry of the screenshot tool's views. Views are kept by subject in views_<subject>.cpp:
//
//   TG_SHOWCASE_VIEW(widgetKit, "widget-kit") { auto* w = new QWidget; ...; return w; }
//
// The function builds the top-level widget to show (tg_showcase gives it the window title
// "tg_showcase <view>", puts it at (0, 0) and shows it). Views run with the editor's look,
// images, effects and codecs in a private home folder; message boxes are real.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Document;

using ShowcaseBuilder = std::function<QWidget*()>;
bool registerShowcaseView(const char* name, ShowcaseBuilder build);

// The fixture document of every layer kind; lives until the program ends.
Document* showcaseRichDocument();

#define TG_SHOWCASE_VIEW(id, name)                                                                                     \
    static QWidget* tgShowcase_##id();                                                                                 \
    static const bool tgShowcaseRegistered_##id = registerShowcaseView(name, &tgShowcase_##id);                        \
    static QWidget* tgShowcase_##id()
