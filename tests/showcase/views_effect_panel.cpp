// Views of the effect panel: hand-built panels in a scroll area, as the layer-effects window
// stacks them.
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "core/effectregistry.h"
#include "core/imageeffectparticles.h"
#include "core/imageeffecttext.h"
#include "document/document.h"
#include "interface/panels/effectpanel.h"
#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"

namespace {

// A side window with a title strip and a scroll area holding the given panels top-down.
QWidget* effectsWindow(const char* title, const std::vector<ImageEffect*>& effects, int width, int height)
{
    auto* window = new QWidget;
    window->setObjectName("window");
    // The object-name selector keeps the background on this widget instead of cascading it to the
    // children.
    window->setStyleSheet(QStringLiteral("QWidget#window{") + STYLE_PANEL_BACKGROUND + "}");
    window->resize(width, height);

    auto* heading = new QLabel(QString::fromUtf8(title), window);
    heading->setStyleSheet("background:transparent;font-weight:bold;color:#e8e8e8;");
    heading->move(14, 10);
    heading->adjustSize();

    auto* scroll = new qtCustomScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area starts 10 pixels under the heading with 6-pixel side margins; subtracting heading
    // height plus 26 leaves 6 pixels at the bottom.
    scroll->setGeometry(6, heading->y() + heading->height() + 10, width - 12, height - heading->height() - 26);
    auto* content = new QWidget;
    content->setObjectName("content");
    content->setStyleSheet(QStringLiteral("QWidget#content{") + STYLE_PANEL_BACKGROUND + "}");

    std::vector<qtLayerEffect*> panels;
    for (ImageEffect* e : effects) {
        auto* card = new QWidget(content);
        card->setObjectName("card");
        card->setStyleSheet(QStringLiteral("QWidget#card{") + STYLE_WINDOW_BACKGROUND + "border-radius:6px;}");
        // The palette callback reads the rich fixture document, which lives until the program
        // ends.
        auto* panel = new qtLayerEffect(card, e, [] { return showcaseRichDocument()->palette; });
        panel->setStyleSheet("background:transparent;");
        panels.push_back(panel);
    }
    // For a viewport w wide each card is w - 8 wide at x 4 and its panel w - 28 wide at x 10,
    // leaving 10 pixels each side and 8 above and below; with w = 368 cards are 360 and panels
    // 340.
    auto relayout = [content, panels, scroll]() {
        const int w = scroll->viewport()->width();
        int y = 4;
        for (qtLayerEffect* panel : panels) {
            QWidget* card = panel->parentWidget();
            panel->layoutWidgets(w - 8 - 20);
            panel->move(10, 8);
            card->setGeometry(4, y, w - 8, panel->height() + 16);
            y += card->height() + 8;
        }
        // At least as high as the viewport: below the last panel the panel colour goes on.
        content->resize(w, std::max(y, scroll->viewport()->height()));
    };
    // Laid out once to size the content, and again once it sits in the area, so widths come from
    // the viewport as it then is.
    relayout();
    scroll->setWidget(content);
    for (qtLayerEffect* panel : panels)
        QObject::connect(panel, &qtLayerEffect::mayNeedResize, scroll, relayout);
    QObject::connect(scroll, &qtCustomScrollArea::resizedViewport, scroll, relayout);
    relayout();
    return window;
}

}  // namespace

TG_SHOWCASE_VIEW(effectPanelParticles, "effect-panel-particles")
{
    buildEffectPrototypes();
    // Lives as long as the view, as the layer's effect would.
    static ImageEffectParticles particles(true);
    particles.pParticleType = 1;
    particles.pNumParticles = 12;
    particles.pLifetime = 2.5f;
    particles.pSpeed = 24.0f;
    particles.pSpeedRange = 6.0f;
    particles.pDirectionRange = 15.0f;
    particles.pDirection = Point2f{0.6f, 0.8f};
    particles.pRotationSpeed = 90.0f;
    particles.pScaleSpeed = -0.2f;
    particles.pWobbleWidth = 3.0f;
    particles.pWobbleSpeed = 1.5f;
    particles.pWobbleRandomness = 0.4f;
    particles.pEmitterRandomness = 0.3f;
    particles.pOpacitySpeed = -0.35f;
    particles.pOpacityStartAmtRange = 0.5f;
    return effectsWindow("Layer Effects", {&particles}, 380, 900);
}

TG_SHOWCASE_VIEW(effectPanelText, "effect-panel-text")
{
    buildEffectPrototypes();
    static ImageEffectText text(true);
    text.textColor = ColorRGBAd{1.0, 0.84, 0.4, 1.0};
    // The newline gives two lines of text.
    text.displayText = "Level 3\nThe Glass Caverns";
    text.alignment = TEXT_ALIGN_TOP_CENTER;
    text.fontSize = 72.0f;
    text.lineHeight = 1.2f;
    text.opacity = 0.85f;
    text.antiAliasing = true;
    // Index 1 is chosen only when more than one font is listed; otherwise the effect's own index
    // stays.
    if (text.fontNames.count() > 1)
        text.fontIndex = 1;
    return effectsWindow("Layer Effects", {&text}, 380, 440);
}
