/*
 * A hand-drawn colour chooser: a preview circle, a dropper button, entry fields in one of three
 * modes, a saturation/value area, a hue bar and a palette of swatches. Hue, saturation and value
 * are kept as 0..1 members beside the stored colour. Picks and wheel steps change those members
 * and applyHsv rebuilds the colour from them, while setColor and the typed fields work the other
 * way round. Edits are grouped: announceEdit emits editingStarted once per press, typed change or
 * wheel burst. With an EditorState set, the chooser follows its paint colour and palette and
 * writes its own changes back, and followingState_ keeps the two from echoing each other.
 */
#include "interface/widgets/colorchooser.h"

#include "core/effectcolor.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/clock.h"
#include "interface/widgets/qtimagebutton.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Layout widths in pixels: one field, the step from one field's left edge to the next (the field
// plus a gap of 4), and the mode button.
const int kFieldWidth = 40;
const int kFieldStep = 44;
const int kModeButtonWidth = 60;

float clamp01(float x)
{
    // Written as !(x > 0) so that NaN also maps to 0.
    if (!(x > 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

float fieldNumber(const QLineEdit* field)
{
    bool ok = false;
    const float v = field->text().trimmed().toFloat(&ok);
    // Text that does not parse, or parses to an infinity or NaN, reads as 0.
    return ok && std::isfinite(v) ? v : 0.0f;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character counts as the digit 0.
    return 0;
}

// "#rrggbb" read pair by pair from the left; two characters are a grey; missing pairs stay 0.
TWRGBColor parseHexColor(const QString& text)
{
    QByteArray t = text.toUtf8();
    if (t.startsWith('#'))
        t.remove(0, 1);
    // Two digits repeat into three pairs, so "80" becomes "808080", the grey (128, 128, 128).
    if (t.size() == 2)
        t = t + t + t;
    float channels[3] = {0.0f, 0.0f, 0.0f};
    int pos = 0;
    // Reads at most three whole pairs and ignores a trailing odd character; "#1234" gives (18, 52,
    // 0).
    for (int i = 0; i < 3 && t.size() - pos >= 2; ++i, pos += 2)
        channels[i] = float(hexDigit(t[pos]) * 16 + hexDigit(t[pos + 1]));
    // The result is always opaque, whatever was typed.
    return TWRGBColor(channels[0], channels[1], channels[2], 255.0f);
}

}  // namespace

qtColorChooser::qtColorChooser(QWidget* parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    colorManager.setWorkingProfile(COLOR_PROFILE_NONE);

    scrollTimer = new ClockTimer(this);
    scrollFinishTimer = new ClockTimer(this);
    blinkTimer = new ClockTimer(this);
    // All three timers fire once per start. The wheel timer is started again by the next wheel
    // event, and the finish timer by the next wheel step.
    for (ClockTimer* t : {scrollTimer, scrollFinishTimer, blinkTimer})
        t->setSingleShot(true);
    connect(scrollTimer, &ClockTimer::timeout, this, &qtColorChooser::scrollTimerFired);
    connect(scrollFinishTimer, &ClockTimer::timeout, this, &qtColorChooser::scrollFinishTimerFired);
    connect(blinkTimer, &ClockTimer::timeout, this, &qtColorChooser::paletteBlinkTimerFired);

    markerPen = QPen(Qt::white, 1);

    // Seven fields, in this order: red, green, blue, hex, hue, saturation, value. Only the three
    // RGB fields start visible, matching entry mode 0.
    for (int i = 0; i < 7; ++i) {
        auto* field = new QLineEdit(this);
        field->setAlignment(Qt::AlignCenter);
        field->setTextMargins(-2, -2, -2, -2);
        field->setFixedSize(kFieldWidth, fieldHeight);
        // Every field reports to textEdited when its editing finishes, and textEdited reads
        // whichever fields the current mode uses.
        connect(field, &QLineEdit::editingFinished, this, &qtColorChooser::textEdited);
        entryFields.append(field);
        if (i >= 3)
            field->hide();
    }
    // The dereference is needed because at() gives a pointer to the stored element, and each
    // element is itself a field pointer.
    redField = *entryFields.at(0);
    greenField = *entryFields.at(1);
    blueField = *entryFields.at(2);
    hexField = *entryFields.at(3);
    hueField = *entryFields.at(4);
    saturationField = *entryFields.at(5);
    valueField = *entryFields.at(6);
    redField->setObjectName(QStringLiteral("redField"));
    greenField->setObjectName(QStringLiteral("greenField"));
    blueField->setObjectName(QStringLiteral("blueField"));
    hexField->setObjectName(QStringLiteral("hexField"));
    hueField->setObjectName(QStringLiteral("hueField"));
    saturationField->setObjectName(QStringLiteral("saturationField"));
    valueField->setObjectName(QStringLiteral("valueField"));

    modeButton = new QPushButton(QStringLiteral("RGB"), this);
    modeButton->setFixedHeight(fieldHeight);
    modeButton->setFixedWidth(kModeButtonWidth);
    modeButton->setStyleSheet(
        QStringLiteral("QPushButton{padding-left:0px; padding-right:0px;background-color: rgb(81, 81, "
                       "81);border-image:none; border-radius:3px;}"
                       "QPushButton:pressed {background-color: rgb(60, 60, 60);border-radius:3px;}"));
    modeButton->setFocusPolicy(Qt::NoFocus);
    // Connected to pressed rather than clicked, so the mode changes on the press itself.
    connect(modeButton, &QPushButton::pressed, this, &qtColorChooser::advanceEntryMode);

    dropperButton = new qtImageButton(this, QStringLiteral(":/img/color_dropper_up.png"),
                                      QStringLiteral(":/img/color_dropper_down.png"), nullptr, 0);
    dropperButton->setToolTip(tr("Pick a colour anywhere in the window"));
    connect(dropperButton, &qtImageButton::buttonClicked, this, &qtColorChooser::requestDropperInput);

    addButtonImage = QImage(QStringLiteral(":/img/button_palette_add_up.png"));
    setUpPaletteMenu();

    // Fills the fields from the default colour before any setColor call.
    refreshEntryFields();
}

qtColorChooser::~qtColorChooser()
{
    // A focused field finishes its edit when the children go; by then this object is no longer
    // a chooser, so the fields must not reach it.
    for (int i = 0; i < entryFields.count(); ++i)
        disconnect(*entryFields.at(i), nullptr, this, nullptr);
}

void qtColorChooser::announceEdit()
{
    // Emits editingStarted at most once until a caller clears editAnnounced. Callers clear it
    // where a new edit begins: a press, a typed change or a wheel burst.
    if (editAnnounced)
        return;
    editAnnounced = true;
    emit editingStarted();
}

void qtColorChooser::setColor(const TWRGBColor& rgba, bool notify)
{
    // Any selection of swatches is dropped whenever a colour is set.
    selection.itemCount = 0;
    if (notify) {
        // Called from a press (a swatch click), it belongs to that press's edit.
        if (!insidePress)
            editAnnounced = false;
        announceEdit();
    }
    color = rgba;
    float h = 0.0f, s = 0.0f, v = 0.0f;
    color.toHsv(h, s, v);
    // The members stay in 0..1 even for colours stored outside 0..255 (or NaN).
    hue = clamp01(h / 360.0f);
    saturation = clamp01(s);
    value = clamp01(v);
    // Alpha is divided by 255 without clamping, unlike the three members above.
    alpha = color.a / 255.0f;
    refreshEntryFields();
    // A notifying change reaches the state through colorChanged, as chosen.
    if (state_ && !followingState_ && !notify)
        state_->setPaintColor(TWRGBColor(color.r, color.g, color.b, 255.0f), EditorState::ColorOrigin::Taken);
    if (notify)
        emit colorChanged();
    update();
}

void qtColorChooser::setEditorState(EditorState* state)
{
    // Drops all five links to the previous state first, so switching states never leaves two
    // states connected.
    for (QMetaObject::Connection& link : stateLinks_)
        disconnect(link);
    state_ = state;
    if (!state)
        return;
    stateLinks_[0] = connect(state, &EditorState::paintColorChanged, this, &qtColorChooser::followPaintColor);
    stateLinks_[1] = connect(state, &EditorState::paletteChanged, this, &qtColorChooser::followPalette);
    // The lambda uses state_ directly; it runs only while the link exists, and every link is
    // dropped before state_ is cleared.
    stateLinks_[2] = connect(this, &qtColorChooser::colorChanged, this, [this] {
        // The paint colour is opaque, and the chooser shows it so.
        state_->setPaintColor(TWRGBColor(color.r, color.g, color.b, 255.0f), EditorState::ColorOrigin::Chosen);
    });
    // Skipped while following the state, so a palette taken from the state is not echoed back;
    // followPalette writes back once itself.
    stateLinks_[3] = connect(this, &qtColorChooser::paletteChanged, this, [this] {
        if (!followingState_)
            state_->setPalette(palette);
    });
    // When the state is destroyed, the links are dropped and state_ is cleared, so the lambdas
    // above never reach a dead object.
    stateLinks_[4] = connect(state, &QObject::destroyed, this, [this] { setEditorState(nullptr); });
    // The chooser takes over the state's current colour and palette at once.
    followPaintColor(state->paintColor());
    followPalette();
}

void qtColorChooser::followPaintColor(const TWRGBColor& c)
{
    if (c == color)
        return;
    if (c.r == color.r && c.g == color.g && c.b == color.b) {
        // Only the alpha differs: the hue a pick in the colour area chose stays, also for greys.
        color.a = c.a;
        alpha = c.a / 255.0f;
        update();
        return;
    }
    // The flag makes setColor skip writing the colour back to the state, which would otherwise set
    // it as taken again.
    followingState_ = true;
    setColor(c, false);
    followingState_ = false;
}

void qtColorChooser::followPalette()
{
    const TWArray<TWRGBColor>& colours = state_->palette();
    // The same colour-by-colour comparison that EditorState::setPalette uses, returning early on
    // an equal palette.
    bool same = colours.count() == palette.count();
    for (int i = 0; same && i < colours.count(); ++i)
        same = *colours.at(i) == *palette.at(i);
    if (same)
        return;
    followingState_ = true;
    setPalette(colours);
    followingState_ = false;
    // The palette may have been cut to the chooser's length.
    state_->setPalette(palette);
}

void qtColorChooser::applyHsv()
{
    // setHsv replaces the whole colour, so alpha is saved before it and restored after. Hue is
    // turned from 0..1 into degrees. No signal is emitted here; callers emit colorChanged
    // themselves.
    const float a = color.a;
    color.setHsv(hue * 360.0f, saturation, value);
    color.a = a;
    refreshEntryFields();
}

void qtColorChooser::setEntryMode(int mode)
{
    entryMode = mode;
    // Hides all seven fields, then showEntryFields shows the chosen mode's fields if there is
    // room. Mode 0 is RGB, 1 is Hex and 2 is HSV.
    for (int i = 0; i < entryFields.count(); ++i)
        (*entryFields.at(i))->hide();
    modeButton->setText(mode == 1 ? QStringLiteral("Hex") : mode == 2 ? QStringLiteral("HSV") : QStringLiteral("RGB"));
    showEntryFields();
}

void qtColorChooser::showEntryFields()
{
    // A chooser too narrow for the fields shows only the preview and the dropper.
    const int e = dropperButton->x() + dropperButton->width() + 8;
    // The mode button shows only while its left edge lies to the right of the dropper's right edge
    // plus 8.
    modeButton->setVisible(e < modeButton->x());
    const bool room = e < redField->x();
    redField->setVisible(room && entryMode == 0);
    greenField->setVisible(room && entryMode == 0);
    blueField->setVisible(room && entryMode == 0);
    hexField->setVisible(room && entryMode == 1);
    hueField->setVisible(room && entryMode == 2);
    saturationField->setVisible(room && entryMode == 2);
    valueField->setVisible(room && entryMode == 2);
}

void qtColorChooser::advanceEntryMode()
{
    // RGB, then HSV, then Hex.
    setEntryMode(entryMode == 0 ? 2 : entryMode == 2 ? 1 : 0);
}

void qtColorChooser::refreshEntryFields()
{
    // The RGB fields are rewritten only in RGB mode, while the HSV and hex fields are rewritten
    // every time.
    if (entryMode == 0) {
        const float rgb[3] = {color.r, color.g, color.b};
        for (int i = 0; i < 3; ++i) {
            // Clamped to ±1e9 before the int cast so the cast stays in range, and NaN and
            // infinities show as 0. The cast truncates, so 12.9 shows as 12.
            const float c = std::isfinite(rgb[i]) ? std::max(-1e9f, std::min(rgb[i], 1e9f)) : 0.0f;
            (*entryFields.at(i))->setText(QString::number(int(c), 10));
        }
    }
    float h = 0.0f, s = 0.0f, v = 0.0f;
    color.toHsv(h, s, v);
    hueField->setText(QString::number(double(h), 'f', 1));
    saturationField->setText(QString::number(double(s), 'f', 2));
    valueField->setText(QString::number(double(v), 'f', 2));
    // Packs the three bytes from truncToByte into 24 bits. Channels 255, 128 and 0 give 0xff8000,
    // written as "#ff8000" in lower-case digits padded to six.
    const unsigned rgb24 = unsigned(truncToByte(color.r)) * 65536u + unsigned(truncToByte(color.g)) * 256u +
                           unsigned(truncToByte(color.b));
    hexField->setText(QStringLiteral("#%1").arg(rgb24, 6, 16, QLatin1Char('0')));
}

void qtColorChooser::textEdited()
{
    TWRGBColor typed(0.0f, 0.0f, 0.0f, 255.0f);
    if (entryMode == 0) {
        // Clamped to 0..255 but not rounded, so 12.5 stays 12.5.
        typed.r = std::min(std::max(fieldNumber(redField), 0.0f), 255.0f);
        typed.g = std::min(std::max(fieldNumber(greenField), 0.0f), 255.0f);
        typed.b = std::min(std::max(fieldNumber(blueField), 0.0f), 255.0f);
    } else if (entryMode == 2) {
        // Saturation and value are typed on the fields' own scale, 0..1.
        const float h = std::min(std::max(fieldNumber(hueField), 0.0f), 360.0f);
        typed.setHsv(h, clamp01(fieldNumber(saturationField)), clamp01(fieldNumber(valueField)));
        typed.a = 255.0f;
    } else {
        // Hex text is parsed whole; see parseHexColor for short or odd input.
        typed = parseHexColor(hexField->text());
    }
    // Leaving a field without changing the colour (focus moving on) is no edit.
    if (typed == color) {
        refreshEntryFields();
        return;
    }
    // A real change is a new edit of its own, even in the middle of another.
    editAnnounced = false;
    announceEdit();
    // With notify false, setColor hands the colour to the state as taken. The colorChanged below
    // then sets it as chosen again, which emits paintColorChosen without a second change signal.
    setColor(typed, false);
    update();
    emit colorChanged();
}

int qtColorChooser::paletteRowCount() const
{
    // At least one column, also when the chooser is narrower than one swatch.
    const int columns = std::max(1, (width() - 2 * margin + gap) / (swatchSize + gap));
    // One extra cell for the add button.
    const int cells = palette.count() + 1;
    // Rounded up: with 5 columns and 9 colours, the 10 cells take (10 + 4) / 5 = 2 rows.
    return (cells + columns - 1) / columns;
}

QColor qtColorChooser::displayColor(const TWRGBColor& c) const
{
    // Passes the one pixel through the same display transform the swatches and the area use.
    uint8_t px[3] = {truncToByte(c.r), truncToByte(c.g), truncToByte(c.b)};
    applyColorTransformToBuffer(colorManager, true, px, 1, 1, 3, 0);
    return QColor(px[0], px[1], px[2]);
}

bool qtColorChooser::DisplayState::converts(const ColorManager& cm)
{
    return cm.valid && cm.converts() && cm.forward8;
}

// The 8-bit transform is built from the two profiles alone, so they stand for it.
bool qtColorChooser::DisplayState::matches(const ColorManager& cm) const
{
    if (converting != converts(cm))
        return false;
    // When neither state converts, any two states match, so the profile contents are compared only
    // while a transform is in use.
    return !converting || (workingProfile == cm.workingProfile && displayProfile == cm.displayProfile);
}

void qtColorChooser::DisplayState::take(const ColorManager& cm)
{
    converting = converts(cm);
    // Profiles are kept only while converting, which is all that matches needs.
    workingProfile = converting ? cm.workingProfile : std::vector<uint8_t>();
    displayProfile = converting ? cm.displayProfile : std::vector<uint8_t>();
}

const QImage& qtColorChooser::colorAreaImage()
{
    const int w = colorAreaRect.width();
    const int h = colorAreaRect.height();
    // Rebuilt only when the size, the hue or the display transform differs from the cached one.
    if (!areaCache.isNull() && areaCache.width() == w && areaCache.height() == h && areaCacheHue == hue &&
        areaCacheDisplay.matches(colorManager))
        return areaCache;
    // Built whole, then passed through the display transform in one call.
    QImage area(w, h, QImage::Format_RGBA8888);
    TWRGBColor c;
    for (int k = 0; k < h; ++k) {
        uchar* row = area.scanLine(k);
        for (int j = 0; j < w; ++j) {
            // Rows run from saturation 0 at the top towards 1 at the bottom. Columns run from
            // value 1 at the left towards 0 at the right.
            c.setHsv(hue * 360.0f, float(k) / float(h), 1.0f - float(j) / float(w));
            row[4 * j] = truncToByte(c.r);
            row[4 * j + 1] = truncToByte(c.g);
            row[4 * j + 2] = truncToByte(c.b);
            row[4 * j + 3] = 255;
        }
    }
    applyColorTransformToBuffer(colorManager, true, area.bits(), w, h, 4, 0);
    // The two top corners are set after the transform, so they stay transparent.
    area.setPixelColor(0, 0, Qt::transparent);
    area.setPixelColor(w - 1, 0, Qt::transparent);
    areaCache = area;
    areaCacheHue = hue;
    areaCacheDisplay.take(colorManager);
    return areaCache;
}

const QImage& qtColorChooser::hueBarImage()
{
    const qreal dpr = devicePixelRatioF();
    // Built in device pixels, so a bar 200 wide at ratio 2 has 400 columns, each its own hue step.
    const int n = std::max(1, int(hueRect.width() * dpr));
    const int barHeight = std::max(1, int(hueBarHeight * dpr));
    if (!hueBarCache.isNull() && hueBarCache.width() == n && hueBarCache.height() == barHeight &&
        hueBarCache.devicePixelRatioF() == dpr && hueBarCacheDisplay.matches(colorManager))
        return hueBarCache;
    QImage bar(n, barHeight, QImage::Format_RGBA8888);
    TWRGBColor c;
    for (int j = 0; j < n; ++j) {
        // Hue runs from 0 at the left to just under 360 at the right, at full saturation and
        // value.
        c.setHsv(float(j) / float(n) * 360.0f, 1.0f, 1.0f);
        const uchar px[4] = {truncToByte(c.r), truncToByte(c.g), truncToByte(c.b), 255};
        for (int k = 0; k < barHeight; ++k)
            std::copy(px, px + 4, bar.scanLine(k) + 4 * j);
    }
    applyColorTransformToBuffer(colorManager, true, bar.bits(), n, barHeight, 4, 0);
    // The two bottom corners are set after the transform, so they stay transparent.
    bar.setPixelColor(0, barHeight - 1, Qt::transparent);
    bar.setPixelColor(n - 1, barHeight - 1, Qt::transparent);
    // Tagging the image with the ratio makes drawImage paint it at the bar's logical size.
    bar.setDevicePixelRatio(dpr);
    hueBarCache = bar;
    hueBarCacheDisplay.take(colorManager);
    return hueBarCache;
}

void qtColorChooser::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // An unchanged size keeps the current layout.
    if (event->oldSize() == event->size())
        return;
    const int W = width();
    previewRect = QRect(margin, margin, fieldHeight, fieldHeight);

    // The fields are right-aligned, 4 pixels in from the right margin, and each field to the left
    // is one step of 44 further left. For W - margin = 296, blue starts at 252, green at 208 and
    // red at 164, and the hex field spans 128. The HSV fields share the RGB positions.
    const int blueX = W - margin - kFieldWidth - 4;
    const int greenX = blueX - kFieldStep;
    const int redX = greenX - kFieldStep;
    blueField->move(blueX, margin);
    valueField->move(blueX, margin);
    greenField->move(greenX, margin);
    saturationField->move(greenX, margin);
    redField->move(redX, margin);
    hueField->move(redX, margin);
    hexField->move(redX, margin);
    hexField->setFixedWidth(blueX + kFieldWidth - redX);

    // The mode button sits 8 pixels left of the red field, and the dropper sits 9 pixels right of
    // the preview, centred on it vertically.
    modeButton->move(redX - kModeButtonWidth - 8, margin);
    dropperButton->move(previewRect.right() + 9,
                        previewRect.top() + (previewRect.height() - dropperButton->height()) / 2);
    showEntryFields();
}

void qtColorChooser::layoutAreas(int rows)
{
    const int W = width();
    const int y0 = fieldHeight + margin + gap;
    // B is the height left for the colour area after the header, the palette rows, the hue bar,
    // the gaps and the bottom margin.
    const int B = height() - rows * (gap + swatchSize) - hueBarHeight - gap - margin - y0;
    const int areaWidth = W - 2 * margin;
    // An area or bar without size is empty, so nothing is painted or picked in it.
    colorAreaRect = (B > 0 && areaWidth > 0) ? QRect(margin, y0, areaWidth, B) : QRect();
    // The hue bar sits one gap below the area, or one gap below the header when the area has no
    // height.
    hueRect = areaWidth > 0 ? QRect(margin, y0 + std::max(B, 0) + gap, areaWidth, hueBarHeight) : QRect();
}

void qtColorChooser::paintPalette(QPainter& painter, int rowsTop)
{
    const int W = width();
    syncPaletteSelection();
    // The add button takes the first cell, so swatch 0 starts one cell to its right.
    addButtonRect = QRect(margin, rowsTop, swatchSize, swatchSize);
    if (!addButtonImage.isNull())
        painter.drawImage(addButtonRect, addButtonImage);

    // The swatch colours go through the display transform together, in one call per paint.
    std::vector<uint8_t> shown(size_t(palette.count()) * 3);
    for (int i = 0; i < palette.count(); ++i) {
        const TWRGBColor& c = *palette.at(i);
        shown[size_t(i) * 3] = truncToByte(c.r);
        shown[size_t(i) * 3 + 1] = truncToByte(c.g);
        shown[size_t(i) * 3 + 2] = truncToByte(c.b);
    }
    applyColorTransformToBuffer(colorManager, true, shown.data(), palette.count(), 1, 3, 0);

    // swatchRects is rebuilt on every paint, so it always holds the layout last painted.
    swatchRects.itemCount = 0;
    int x = margin + swatchSize + gap;
    int y = rowsTop;
    for (int i = 0; i < palette.count(); ++i) {
        // Wraps to a new row at the left margin when a swatch would cross the right margin; later
        // rows start under the add button.
        if (x + swatchSize > W - margin) {
            x = margin;
            y += swatchSize + gap;
        }
        const QRect r(x, y, swatchSize, swatchSize);
        swatchRects.append(r);
        x += swatchSize + gap;
        // A blinking swatch keeps its rectangle but is not painted until paletteBlinkTimerFired
        // clears blinkIndex.
        if (i == blinkIndex)
            continue;
        painter.setPen(Qt::NoPen);
        const QColor c(shown[size_t(i) * 3], shown[size_t(i) * 3 + 1], shown[size_t(i) * 3 + 2]);
        // A selected swatch is drawn as a white ring, then a grey ring, with its colour inset by
        // 2.
        if (selection.indexOf(i) >= 0) {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(r, 1, 1);
            painter.setBrush(QColor(200, 200, 200));
            painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 1, 1);
            painter.setBrush(c);
            painter.drawRoundedRect(r.adjusted(2, 2, -2, -2), 1, 1);
        } else {
            painter.setBrush(c);
            painter.drawRoundedRect(r, 1, 1);
        }
    }
}

void qtColorChooser::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // The layout is recomputed on every paint, because the palette's rows take height away from
    // the area.
    const int rows = paletteRowCount();
    layoutAreas(rows);
    // Without a hue bar the palette rows start at the bottom edge, below anything shown.
    const int rowsTop = hueRect.isNull() ? height() : hueRect.bottom() + 1 + gap;
    paintPalette(painter, rowsTop);

    const QColor current = displayColor(color);
    painter.setPen(Qt::NoPen);
    // The brush holds the current colour as shown and is used again for the area's marker below.
    markerBrush = QBrush(current);
    painter.setBrush(markerBrush);
    painter.drawEllipse(previewRect);

    if (!colorAreaRect.isEmpty())
        painter.drawImage(colorAreaRect.topLeft(), colorAreaImage());

    if (!hueRect.isEmpty()) {
        painter.drawImage(hueRect.topLeft(), hueBarImage());

        painter.setPen(markerPen);
        painter.setBrush(Qt::white);
        // The hue marker moves between markerInset from each end, with hue 0 at the left and 1 at
        // the right, over the same span pick uses.
        const float hx =
            float(hueRect.left() + markerInset) + hue * float(hueRect.right() - hueRect.left() - 2 * markerInset);
        painter.drawEllipse(QPointF(hx, hueRect.top() + hueRect.height() * 0.5), markerRadius, markerRadius);
    }

    if (!colorAreaRect.isEmpty()) {
        painter.setPen(markerPen);
        painter.setBrush(markerBrush);
        const QRect& a = colorAreaRect;
        // Value 1 puts the marker at the left and saturation 0 at the top, as in the image. The +1
        // makes the span the inset rectangle's full width and height, exactly as pick measures it.
        const float mx =
            float(a.left() + markerInset) + (1.0f - value) * float(a.right() - a.left() - 2 * markerInset + 1);
        const float my = float(a.top() + markerInset) + saturation * float(a.bottom() - a.top() - 2 * markerInset + 1);
        painter.drawEllipse(QPointF(mx, my), markerRadius, markerRadius);
    }
}

bool qtColorChooser::pick(const QPointF& position)
{
    const float x = float(position.x());
    const float y = float(position.y());
    // dragTarget 0 is the hue bar and 1 the colour area; any other value picks nothing and returns
    // false.
    if (dragTarget == 0) {
        const QRect r = hueRect.adjusted(markerInset, 0, -markerInset, 0);
        const float span = float(r.right() - r.left());
        if (hueRect.isEmpty() || !(span > 0.0f))
            return false;
        announceEdit();
        // Clamped to the inset bar: with r.left() at 10 and r.right() at 110, x = 60 gives hue
        // 0.5, and points outside the bar give 0 or 1.
        hue = (std::min(std::max(x, float(r.left())), float(r.right())) - float(r.left())) / span;
    } else if (dragTarget == 1) {
        const QRect r = colorAreaRect.adjusted(markerInset, markerInset, -markerInset, -markerInset);
        const float w = float(r.right() - r.left() + 1);
        const float h = float(r.bottom() - r.top() + 1);
        if (colorAreaRect.isEmpty() || !(w > 0.0f) || !(h > 0.0f))
            return false;
        announceEdit();
        // Saturation grows downwards and value falls rightwards, so a point half way across an
        // inset area 100 wide gives value 0.5.
        saturation = (std::min(std::max(y, float(r.top())), float(r.bottom() + 1)) - float(r.top())) / h;
        value = 1.0f - (std::min(std::max(x, float(r.left())), float(r.right() + 1)) - float(r.left())) / w;
    } else {
        return false;
    }
    // Each successful pick emits colorChanged and repaints at once rather than scheduling an
    // update.
    applyHsv();
    emit colorChanged();
    repaint();
    return true;
}

void qtColorChooser::mousePressEvent(QMouseEvent* event)
{
    // One press is one edit: it announces itself on its first change, also when that change is
    // a notifying setColor made while handling the press.
    insidePress = true;
    editAnnounced = false;
    handlePress(event);
    insidePress = false;
    event->accept();
}

void qtColorChooser::handlePress(QMouseEvent* event)
{
    // Cleared before palettePress; mouseMoveEvent drags a swatch only while this is 0 or more.
    pressedSwatch = -1;
    pressPosition = event->localPos();
    // The add button and a left click on a swatch end the press here (colorchooserpalette.cpp).
    if (palettePress(event)) {
        insidePress = false;
        event->accept();
        return;
    }

    // The area is tested last, so where the two rectangles overlap the area wins.
    dragTarget = 2;
    if (hueRect.contains(event->pos()))
        dragTarget = 0;
    if (colorAreaRect.contains(event->pos()))
        dragTarget = 1;
    // False when the press missed both rectangles or the hit one has no size.
    const bool picked = pick(event->localPos());
    if (picked) {
        // A wheel turn after this press is another edit.
        firstScrollStep = true;
        scrollFinishTimer->stop();
    }
    // A floating chooser is dragged by its header strip when the press picked nothing.
    if (!picked && floating && event->pos().y() < fieldHeight + 2 * margin)
        draggingWindow = true;
}

void qtColorChooser::mouseMoveEvent(QMouseEvent* event)
{
    if (draggingWindow) {
        // The grabbed point stays under the pointer: after the move it is at pressPosition again.
        const QPointF delta = event->localPos() - pressPosition;
        move(pos() + delta.toPoint());
        return;
    }
    if (pressedSwatch >= 0) {
        paletteDragMove(event->pos());
        return;
    }
    // Otherwise a move keeps picking on the target chosen at the press. The point is clamped into
    // that target, so the drag may leave the rectangle.
    pick(event->localPos());
}

void qtColorChooser::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    draggingWindow = false;
}

void qtColorChooser::wheelEvent(QWheelEvent* event)
{
    const QPoint d = event->angleDelta();
    // Each event adds its larger axis to one accumulator, and the timer applies the sum once, so a
    // burst of small events makes a single step.
    if (std::abs(d.x()) > std::abs(d.y()))
        wheelAccumulatorX += float(d.x());
    else
        wheelAccumulatorY += float(d.y());
    // Not restarted while running, so the step comes 30 ms after the first event of the burst.
    if (!scrollTimer->isActive())
        scrollTimer->start(30);
    event->accept();
}

void qtColorChooser::scrollTimerFired()
{
    // The pointer's position now, not at the first wheel event, decides the target.
    const QPoint p = mapFromGlobal(QCursor::pos());
    const bool overArea = colorAreaRect.contains(p);
    // The area takes precedence where both rectangles contain the point.
    const bool overHue = !overArea && hueRect.contains(p);
    if (overArea || overHue) {
        if (firstScrollStep) {
            // A wheel burst is its own edit, also when it comes during a drag.
            editAnnounced = false;
            announceEdit();
        }
        if (overArea) {
            const float w = float(colorAreaRect.width());
            const float h = float(colorAreaRect.height());
            // One notch (120) over an area 100 high lowers saturation by 0.3 / 1000 * 120 = 0.036.
            // A positive vertical turn lowers saturation, and a positive horizontal turn raises
            // value.
            saturation = clamp01(saturation - 0.3f / (10.0f * h) * wheelAccumulatorY);
            value = clamp01(value + 0.3f / (10.0f * w) * wheelAccumulatorX);
        } else {
            const float k = 0.3f / (10.0f * float(hueRect.width()));
            // Vertical turns raise the hue and horizontal turns lower it, with a clamp after each
            // part.
            hue = clamp01(clamp01(hue + k * wheelAccumulatorY) - k * wheelAccumulatorX);
        }
        applyHsv();
        firstScrollStep = false;
        scrollFinishTimer->stop();
        // A second without a wheel step ends the burst, and the next step then announces a new
        // edit.
        scrollFinishTimer->start(1000);
    }
    // Cleared in every case, so turns away from the controls are dropped rather than kept for
    // later.
    wheelAccumulatorX = wheelAccumulatorY = 0.0f;
    // A wheel away from the area and the bar changes nothing and reports nothing.
    if (overArea || overHue) {
        emit colorChanged();
        repaint();
    }
}

void qtColorChooser::scrollFinishTimerFired()
{
    firstScrollStep = true;
}

void qtColorChooser::paletteBlinkTimerFired()
{
    // Ends a swatch blink, so the swatch is painted again on the next paint.
    blinkIndex = -1;
    update();
}

void qtColorChooser::keyPressEvent(QKeyEvent* event)
{
    // Keys stop at the chooser so that typing never reaches the window's shortcuts behind it.
    event->accept();
}
