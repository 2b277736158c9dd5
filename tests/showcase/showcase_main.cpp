// tg_showcase VIEW: shows one registered view in a window titled "tg_showcase VIEW", with the
// editor's set-up, for screenshots (scripts/screenshot). --list prints the view names.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "document/document.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/widgetmap.h"
#include "showcase/showcase.h"
#include "support/private_home.h"
#include "support/ui_harness.h"

namespace {
std::map<std::string, ShowcaseBuilder>& views()
{
    static std::map<std::string, ShowcaseBuilder> map;
    return map;
}
}  // namespace

bool registerShowcaseView(const char* name, ShowcaseBuilder build)
{
    views()[name] = std::move(build);
    return true;
}

Document* showcaseRichDocument()
{
    static std::unique_ptr<Document> doc = uitest::richDocument();
    return doc.get();
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tg_showcase VIEW | --list\n");
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--list") {
        for (const auto& v : views())
            std::printf("%s\n", v.first.c_str());
        return 0;
    }
    auto it = views().find(name);
    if (it == views().end()) {
        std::fprintf(stderr, "tg_showcase: no view named %s (--list shows them)\n", name.c_str());
        return 2;
    }
    const testhome::PrivateHome home("tg-showcase");
    if (!home.made())
        return 1;

    int result = 0;
    {
        QApplication app(argc, argv);
        prepareApplication();
        installWidgetMapHook();  // scripts/screenshot asks for a map to know the view is ready
        QWidget* window = it->second();
        window->setWindowTitle(QStringLiteral("tg_showcase ") + QString::fromStdString(name));
        window->move(0, 0);
        window->show();
        result = app.exec();
        delete window;
    }
    return result;
}
