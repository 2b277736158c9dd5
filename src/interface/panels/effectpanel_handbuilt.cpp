// The rows and slots of the effects that keep plain fields instead of parameters: palette
// restriction, auto gradation, auto colour, dither, noise, particles, text and animated transform.

#include "interface/panels/effectpanel.h"

#include "core/effecttype.h"
#include "core/imageeffectanimatetransform.h"
#include "core/imageeffectauto.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectpalette.h"
#include "core/imageeffectparticles.h"
#include "core/imageeffecttext.h"
#include "interface/widgets/chosenpicture.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/effectwidgetcolorlist.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/slider.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Six significant digits in Qt's shortest form, so 0.5f shows as "0.5" and 1234567.0f as
// "1.23457e+06", without trailing zeros.
QString floatText(float v)
{
    return QString::number(double(v), 'g', 6);
}

// A keystroke's text as a field value. Text that is no number reads as 0 (the fields have no
// validator); text whose number cannot be held by a float ("inf", "nan", "1e39") is refused.
struct FieldValue {
    // Set only for a field left with no text at all; callers choose whether that means 0 or "write
    // nothing".
    bool empty = false;
    // Set when the parsed number is infinite, NaN or beyond the float range; the field's value
    // then stays as the effect has it.
    bool refused = false;
    // Meaningful only when neither flag is set; kept as a double so that the float range test
    // below can see values a float would turn into infinity.
    double value = 0.0;
};

// Worked cases: "" gives empty; "abc" parses nothing and gives 0; "1e39" parses as a finite double
// above FLT_MAX and is refused; " 2.5 " gives 2.5 after trimming.
FieldValue readFieldText(const QString& text)
{
    FieldValue out;
    if (text.isEmpty()) {
        out.empty = true;
        return out;
    }
    // Trimmed so that surrounding spaces do not stop the parse. The empty test above looks at the
    // raw text, so a field holding only spaces is not empty and reads as 0.
    const QByteArray bytes = text.trimmed().toUtf8();
    char* end = nullptr;
    double v = tw::parseNumber(bytes.constData(), &end);
    // The parser leaves end at the start when it consumes nothing, which is how text that is no
    // number becomes 0.
    if (end == bytes.constData())
        v = 0.0;
    // 1e39 is finite as a double but would become infinity when stored into a float field, so the
    // float limit is tested here, on the double.
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) {
        out.refused = true;
        return out;
    }
    out.value = v;
    return out;
}

// Truncated toward zero and held inside the int32 range (the effects bound counts themselves).
int32_t truncatedInt(double v)
{
    // Truncating first and comparing in double keeps the int conversion in range: 3.9 gives 3,
    // -3.9 gives -3, 3e9 gives INT32_MAX.
    v = std::trunc(v);
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    if (v <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(v);
}

// A slider's value as an int level inside lo..hi.
int32_t sliderLevels(float value, int lo, int hi)
{
    // A NaN or infinite slider value falls back to the lowest level.
    if (!std::isfinite(value))
        return lo;
    // Truncated, then clamped: 7.8 over 2..16 gives 7, 20 gives 16, 0.5 gives 2.
    const double t = std::trunc(double(value));
    return int32_t(std::min(std::max(t, double(lo)), double(hi)));
}

float* particleFloatField(ImageEffectParticles* e, int id)
{
    // Maps a field id to the particle member it edits. Ids of other kinds (per second, seed, type,
    // direction) return null, so callers can tell float fields from the rest.
    switch (id) {
    case EFFECT_ID_PARTICLES_DIRECTION_RANGE: return &e->pDirectionRange;
    case EFFECT_ID_PARTICLES_SPEED: return &e->pSpeed;
    case EFFECT_ID_PARTICLES_SPEED_RANGE: return &e->pSpeedRange;
    case EFFECT_ID_PARTICLES_ROTATION_START_RANGE: return &e->pRotationStartRange;
    case EFFECT_ID_PARTICLES_ROTATION_SPEED: return &e->pRotationSpeed;
    case EFFECT_ID_PARTICLES_ROTATION_SPEED_RANGE: return &e->pRotationSpeedRange;
    case EFFECT_ID_PARTICLES_SCALE_START_RANGE: return &e->pScaleStartRange;
    case EFFECT_ID_PARTICLES_SCALE_SPEED: return &e->pScaleSpeed;
    case EFFECT_ID_PARTICLES_SCALE_SPEED_RANGE: return &e->pScaleSpeedRange;
    case EFFECT_ID_PARTICLES_WOBBLE_WIDTH: return &e->pWobbleWidth;
    case EFFECT_ID_PARTICLES_WOBBLE_SPEED: return &e->pWobbleSpeed;
    case EFFECT_ID_PARTICLES_WOBBLE_RANDOMNESS: return &e->pWobbleRandomness;
    case EFFECT_ID_PARTICLES_EMITTER_RANDOMNESS: return &e->pEmitterRandomness;
    case EFFECT_ID_PARTICLES_LIFETIME: return &e->pLifetime;
    case EFFECT_ID_PARTICLES_START_TIME: return &e->pStartTime;
    case EFFECT_ID_PARTICLES_FLICKER_ON_TIME: return &e->pFlickerOnTime;
    case EFFECT_ID_PARTICLES_FLICKER_OFF_TIME: return &e->pFlickerOffTime;
    case EFFECT_ID_PARTICLES_FLICKER_RANDOMNESS: return &e->pFlickerRandomness;
    case EFFECT_ID_PARTICLES_OPACITY_SPEED: return &e->pOpacitySpeed;
    case EFFECT_ID_PARTICLES_OPACITY_START: return &e->pOpacityStartAmt;
    case EFFECT_ID_PARTICLES_OPACITY_START_RANGE: return &e->pOpacityStartAmtRange;
    case EFFECT_ID_PARTICLES_OPACITY_DELAY: return &e->pOpacityDelayTime;
    case EFFECT_ID_PARTICLES_OPACITY_DELAY_RANGE: return &e->pOpacityDelayRange;
    default: return nullptr;
    }
}

// The two integer fields; every other id returns null. Its ids and particleFloatField's ids do not
// overlap, so at most one of the two lookups finds a member.
int32_t* particleIntField(ImageEffectParticles* e, int id)
{
    if (id == EFFECT_ID_PARTICLES_PER_SECOND)
        return &e->pNumParticles;
    if (id == EFFECT_ID_PARTICLES_RANDOM_SEED)
        return &e->pRandomSeed;
    return nullptr;
}

// Duration and the three speeds only; direction and repeat type are written by the angle and
// choice slots, so they return null here.
float* animateFloatField(ImageEffectAnimateTransform* e, int id)
{
    switch (id) {
    case EFFECT_ID_ANIMATE_DURATION: return &e->duration;
    case EFFECT_ID_ANIMATE_SPEED: return &e->speed;
    case EFFECT_ID_ANIMATE_ROTATION_SPEED: return &e->rotationSpeed;
    case EFFECT_ID_ANIMATE_SCALE_SPEED: return &e->scaleSpeed;
    default: return nullptr;
    }
}

// Used as utf8(tr(...)).constData(): the QByteArray temporary lives until the end of the full
// expression, so the pointer stays valid for the call it is passed to.
QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

}  // namespace

// ---- Rows ----

void qtLayerEffect::buildHandBuiltRows()
{
    // Rows are appended in the order below, and several slots find rows by index (0, 1, 2) instead
    // of by id, so reordering a case changes which row those slots read. A type not listed, or an
    // effect whose cast fails, gets no hand-built rows.
    switch (effect->typeId()) {
    case EFFECT_TYPE_RESTRICT_PALETTE: {
        auto* e = dynamic_cast<ImageEffectRestrictPalette*>(effect);
        if (!e)
            return;
        // Row 0 is the main list, row 1 the remap checkmark, row 2 the remap list: the indices
        // widgetCheckToggled, widgetColorsChanged and pairedColorList rely on. Neither list can be
        // emptied below one colour.
        addColorListField(&e->mainColors, true)->minimumCount = 1;
        addLabelledCheckmark(utf8(tr("Remap Colors")).constData(), e->doRemap != 0);
        qtEffectWidgetColorList* remap = addColorListField(&e->remapColors, true);
        remap->minimumCount = 1;
        // The remap list is hidden while remapping is off; widgetCheckToggled shows it again and
        // asks for a new layout.
        remap->setVisible(e->doRemap != 0);
        break;
    }
    case EFFECT_TYPE_NOISE: {
        auto* e = dynamic_cast<ImageEffectNoise*>(effect);
        if (!e)
            return;
        const TWArray<TWRGBColor> colours = e->colors;
        // Row 0 is the colour list, which may be emptied. Rows 1 and 2 are the density and mix
        // sliders that widgetSliderChanged reads by index, so they carry id 0.
        addColorListField(&colours, true)->minimumCount = 0;
        addLabelledSlider(utf8(tr("Density")).constData(), 0.0f, 1.0f, e->density, 0);
        addLabelledSlider(utf8(tr("Mix")).constData(), 0.0f, 1.0f, e->mix, 0);
        break;
    }
    case EFFECT_TYPE_DITHER: {
        auto* e = dynamic_cast<ImageEffectDither*>(effect);
        if (!e)
            return;
        const TWArray<TWRGBColor> colours = e->colors;
        qtEffectWidgetColorList* list = addColorListField(&colours, true);
        list->minimumCount = 0;
        // Rows: 0 the colour list (zero to two colours), 1 the style dropdown, 2 the relative
        // checkmark that widgetCheckToggled matches by index 2.
        list->maximumCount = 2;
        addLabelledDropdown(utf8(tr("Dither Style")).constData(), ditherStyleNames(), e->style, EFFECT_ID_DITHER_STYLE);
        addLabelledCheckmark(utf8(tr("Position Relative to Layer")).constData(), e->isRelative);
        break;
    }
    case EFFECT_TYPE_AUTO_GRADATION: {
        auto* e = dynamic_cast<ImageEffectAutoGradation*>(effect);
        if (!e)
            return;
        // The two end colours are shown as one fixed two-entry list (no add or delete buttons);
        // widgetColorsChanged reads them back from row 0 in this order.
        TWArray<TWRGBColor> colours;
        colours.append(e->firstColor);
        colours.append(e->secondColor);
        addColorListField(&colours, false);
        // The range 2..16 matches the clamp sliderLevels applies when this row (index 1) moves.
        addLabelledSlider(utf8(tr("Levels")).constData(), 2.0f, 16.0f, float(e->levels), 0);
        break;
    }
    case EFFECT_TYPE_AUTO_COLOR: {
        auto* e = dynamic_cast<ImageEffectAutoColor*>(effect);
        if (!e)
            return;
        // The only row of this effect, so index 0 is the levels slider, clamped to 1..32 when
        // read.
        addLabelledSlider(utf8(tr("Colors")).constData(), 1.0f, 32.0f, float(e->levels), 0);
        break;
    }
    case EFFECT_TYPE_TEXT: {
        auto* e = dynamic_cast<ImageEffectText*>(effect);
        if (!e)
            return;
        // Every text row is registered or created with an id, so the text slots find them by id
        // rather than by row index.
        const std::array<float, 4> c = e->color();
        TWArray<TWRGBColor> colours;
        colours.append(TWRGBColor(c[0], c[1], c[2], c[3]));
        // For a colour list the registered control is the row itself, which is the sender
        // widgetColorsChanged sees.
        registerControl(addColorListField(&colours, false), EFFECT_ID_TEXT_COLOR);
        addTextEditWidget(e->displayText.c_str(), EFFECT_ID_TEXT_DISPLAY_TEXT);
        addLabelledDropdown("Alignment", e->alignmentNames, e->alignment, EFFECT_ID_TEXT_ALIGNMENT);
        addLabelledDropdown(utf8(tr("Font")).constData(), e->fontNames, e->fontIndex, EFFECT_ID_TEXT_FONT);
        addLabelledInput(utf8(tr("Font Size")).constData(), EFFECT_ID_TEXT_FONT_SIZE, floatText(e->fontSize));
        addLabelledInput(utf8(tr("Line Height")).constData(), EFFECT_ID_TEXT_LINE_HEIGHT, floatText(e->lineHeight));
        // addRangeSlider registers no id itself; the id added here is what widgetSliderChanged
        // tests before writing the opacity.
        registerControl(addRangeSlider(e->opacity), EFFECT_ID_TEXT_OPACITY);
        registerControl(addLabelledCheckmark(utf8(tr("Enable Antialiasing")).constData(), e->antiAliasing),
                        EFFECT_ID_TEXT_ANTIALIASING);
        break;
    }
    case EFFECT_TYPE_ANIMATE_TRANSFORM: {
        auto* e = dynamic_cast<ImageEffectAnimateTransform*>(effect);
        if (!e)
            return;
        // Each row gets its own id, so the order here only decides how the rows are displayed.
        addLabelledInput("Duration (0 = Infinite)", EFFECT_ID_ANIMATE_DURATION, floatText(e->duration));
        addLabelledDropdown(utf8(tr("Repeat Type")).constData(), animateRepeatTypeNames(), e->repeatType,
                            EFFECT_ID_ANIMATE_REPEAT);
        addLabelledAngle(utf8(tr("Movement Direction")).constData(), e->direction, EFFECT_ID_ANIMATE_DIRECTION);
        addLabelledInput(utf8(tr("Movement Speed")).constData(), EFFECT_ID_ANIMATE_SPEED, floatText(e->speed));
        addLabelledInput(utf8(tr("Rotation Speed")).constData(), EFFECT_ID_ANIMATE_ROTATION_SPEED,
                         floatText(e->rotationSpeed));
        addLabelledInput(utf8(tr("Scale Speed")).constData(), EFFECT_ID_ANIMATE_SCALE_SPEED, floatText(e->scaleSpeed));
        break;
    }
    case EFFECT_TYPE_PARTICLES: {
        auto* e = dynamic_cast<ImageEffectParticles*>(effect);
        if (!e)
            return;
        // A heading of a single space serves as a blank spacer row; the leading spaces in the
        // labels below indent them under their heading.
        addHeading(" ");
        addHeading("Particle Emitter");
        addLabelledDropdown("     Type", particleTypeNames(), e->pParticleType, EFFECT_ID_PARTICLES_TYPE);
        // The two integer fields show QString::number; the float fields show floatText.
        addLabelledInput("     Particles Per Second", EFFECT_ID_PARTICLES_PER_SECOND,
                         QString::number(e->pNumParticles));
        addLabelledSlider("     Emission Randomness", 0.0f, 1.0f, e->pEmitterRandomness,
                          EFFECT_ID_PARTICLES_EMITTER_RANDOMNESS);
        addLabelledInput("     Start Time", EFFECT_ID_PARTICLES_START_TIME, floatText(e->pStartTime));
        addLabelledInput("     Lifetime (0 = Infinite)", EFFECT_ID_PARTICLES_LIFETIME, floatText(e->pLifetime));
        addLabelledInput("     Random Seed", EFFECT_ID_PARTICLES_RANDOM_SEED, QString::number(e->pRandomSeed));
        addHeading(" ");
        addHeading("Motion (Pixels per second)");
        addLabelledInput("     Speed", EFFECT_ID_PARTICLES_SPEED, floatText(e->pSpeed));
        addLabelledInput("     Speed Range (+-)", EFFECT_ID_PARTICLES_SPEED_RANGE, floatText(e->pSpeedRange));
        addLabelledInput("     Direction Range (+-)", EFFECT_ID_PARTICLES_DIRECTION_RANGE,
                         floatText(e->pDirectionRange));
        addLabelledAngle("     Direction", e->pDirection, EFFECT_ID_PARTICLES_DIRECTION);
        addHeading(" ");
        addHeading("Rotation (Degrees per second)");
        addLabelledInput("     Speed", EFFECT_ID_PARTICLES_ROTATION_SPEED, floatText(e->pRotationSpeed));
        addLabelledInput("     Speed Range(+-)", EFFECT_ID_PARTICLES_ROTATION_SPEED_RANGE,
                         floatText(e->pRotationSpeedRange));
        addLabelledInput("     Start Range (+-)", EFFECT_ID_PARTICLES_ROTATION_START_RANGE,
                         floatText(e->pRotationStartRange));
        addHeading(" ");
        addHeading("Scaling (Size per second)");
        addLabelledInput("     Speed", EFFECT_ID_PARTICLES_SCALE_SPEED, floatText(e->pScaleSpeed));
        addLabelledInput("     Speed Range (+-)", EFFECT_ID_PARTICLES_SCALE_SPEED_RANGE,
                         floatText(e->pScaleSpeedRange));
        addLabelledInput("     Start Range (+-)", EFFECT_ID_PARTICLES_SCALE_START_RANGE,
                         floatText(e->pScaleStartRange));
        addHeading(" ");
        addHeading("Wobble (Pixels per second)");
        addLabelledInput("     Wobble Width", EFFECT_ID_PARTICLES_WOBBLE_WIDTH, floatText(e->pWobbleWidth));
        addLabelledInput("     Wobble Speed", EFFECT_ID_PARTICLES_WOBBLE_SPEED, floatText(e->pWobbleSpeed));
        addLabelledSlider("     Randomness", 0.0f, 1.0f, e->pWobbleRandomness, EFFECT_ID_PARTICLES_WOBBLE_RANDOMNESS);
        addHeading(" ");
        addHeading("Flicker (per second)");
        addLabelledInput("     On Time", EFFECT_ID_PARTICLES_FLICKER_ON_TIME, floatText(e->pFlickerOnTime));
        addLabelledInput("     Off Time", EFFECT_ID_PARTICLES_FLICKER_OFF_TIME, floatText(e->pFlickerOffTime));
        addLabelledSlider("     Randomness", 0.0f, 1.0f, e->pFlickerRandomness, EFFECT_ID_PARTICLES_FLICKER_RANDOMNESS);
        addHeading(" ");
        addHeading(utf8(tr("Opacity (per second)")).constData());
        addLabelledSlider("     Start Level", 0.0f, 1.0f, e->pOpacityStartAmt, EFFECT_ID_PARTICLES_OPACITY_START);
        // This slider alone runs to 2; all the other particle sliders run over 0..1.
        addLabelledSlider("     Start Range", 0.0f, 2.0f, e->pOpacityStartAmtRange,
                          EFFECT_ID_PARTICLES_OPACITY_START_RANGE);
        addLabelledInput("     Speed", EFFECT_ID_PARTICLES_OPACITY_SPEED, floatText(e->pOpacitySpeed));
        addLabelledInput("     Delay Time", EFFECT_ID_PARTICLES_OPACITY_DELAY, floatText(e->pOpacityDelayTime));
        addLabelledInput("     Delay Time Range (+-)", EFFECT_ID_PARTICLES_OPACITY_DELAY_RANGE,
                         floatText(e->pOpacityDelayRange));
        addHeading(" ");
        addHeading(" ");
        break;
    }
    default: break;
    }
}

// ---- Slots ----

void qtLayerEffect::widgetLineEditChanged()
{
    // The sender is the inner QLineEdit or QPlainTextEdit registered under an id; an unregistered
    // control (id 0) is ignored.
    QObject* s = sender();
    const int id = controlId(s);
    if (id == 0 || !effect)
        return;
    // The fields and the text box write from here, not through a row.
    const std::shared_ptr<void> edit = openEffectEdit(openEdit);
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(s))
        text = line->text();
    else if (auto* box = qobject_cast<QPlainTextEdit*>(s))
        text = box->toPlainText();
    else
        return;
    reportDiagnosticFormat("widgetLineEditChanged\n");

    // Text is handled first because its numeric fields store 0 for an emptied field, while the
    // particle and transform fields skip it.
    if (auto* e = dynamic_cast<ImageEffectText*>(effect)) {
        if (id == EFFECT_ID_TEXT_DISPLAY_TEXT) {
            // announceFieldEdit emits aboutToChange only on the first keystroke of a field edit,
            // so a burst of typing makes one snapshot.
            announceFieldEdit(s);
            reportDiagnosticFormat("EFFECT_ID_TEXT_DISPLAY_TEXT\n");
            // Written on every change, an empty text included.
            e->setDisplayText(text.toStdString());
            emit changedDrawing();
            return;
        }
        if (id != EFFECT_ID_TEXT_FONT_SIZE && id != EFFECT_ID_TEXT_LINE_HEIGHT)
            return;
        // An emptied text field stores 0, as a text that is no number does.
        const FieldValue v = readFieldText(text);
        // A refused number neither announces nor writes, so the effect keeps its last value and no
        // snapshot is taken.
        if (v.refused)
            return;
        announceFieldEdit(s);
        if (id == EFFECT_ID_TEXT_FONT_SIZE)
            e->fontSize = float(v.value);
        else
            e->lineHeight = float(v.value);
        emit changedDrawing();
        return;
    }

    // Particles and animated transform: an emptied field writes nothing and so takes no step.
    const FieldValue v = readFieldText(text);
    // Example: clearing "12" leaves the effect at 12 until a digit is typed, and no aboutToChange
    // is emitted for the empty field.
    if (v.empty || v.refused)
        return;
    if (auto* e = dynamic_cast<ImageEffectParticles*>(effect)) {
        float* f = particleFloatField(e, id);
        int32_t* n = particleIntField(e, id);
        // An id this effect does not own changes nothing and announces nothing.
        if (!f && !n)
            return;
        announceFieldEdit(s);
        // Integer fields truncate: "2.7" stores 2 and "-0.5" stores 0.
        if (n)
            *n = truncatedInt(v.value);
        else
            *f = float(v.value);
        emit changedDrawing();
        return;
    }
    if (auto* e = dynamic_cast<ImageEffectAnimateTransform*>(effect)) {
        float* f = animateFloatField(e, id);
        if (!f)
            return;
        announceFieldEdit(s);
        *f = float(v.value);
        emit changedDrawing();
    }
}

// The index argument is replaced by the box's own current index before use.
void qtLayerEffect::widgetChoiceChanged(int index)
{
    auto* combo = qobject_cast<QComboBox*>(sender());
    const int id = controlId(combo);
    if (!combo || id == 0 || !effect)
        return;
    const std::shared_ptr<void> edit = openEffectEdit(openEdit);
    index = combo->currentIndex();
    // -1 only comes from an emptied box, which is no choice to store.
    if (index < 0)
        return;

    if (id == EFFECT_ID_DITHER_STYLE) {
        auto* e = dynamic_cast<ImageEffectDither*>(effect);
        if (!e)
            return;
        // Dither announces once, before either branch, so the "choose a file" path below is
        // covered by this snapshot too.
        emit aboutToChange();
        if (index != DITHER_STYLE_CHOOSE_FILE) {
            e->style = index;
            emit changedDrawing();
            return;
        }
        // "Choose a pattern file" is a command: the box shows the custom style, stored once.
        {
            // The blocker keeps the index change back to the custom style from re-entering this
            // slot as a second choice.
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(DITHER_STYLE_CUSTOM);
        }
        // The custom style is stored and drawn before the dialog; a cancelled dialog (empty path)
        // leaves the style custom with the pattern the effect already holds.
        e->style = DITHER_STYLE_CUSTOM;
        emit changedDrawing();
        const std::string path =
            getOpenFilePath(this, tr("Load Pattern Image").toStdString(), "", {"png", "jpg", "jpeg"});
        if (path.empty())
            return;
        // Read away from the window's thread; the image reader reports its own failures, and a
        // cancelled read keeps the pattern the effect has.
        const QPointer<qtLayerEffect> alive(this);
        // The read may let the panel be destroyed meanwhile; alive is checked after it before this
        // is used again.
        IntImage image;
        if (readChosenPicture(this, handedMessageBoxes(messageBoxes), path, image) != ChosenPictureRead::Read || !alive)
            return;
        // The product is taken in 64 bits, so large widths and heights cannot overflow int before
        // the compare.
        if (int64_t(image.getWidth()) * int64_t(image.getHeight()) > ImageEffectDither::MAX_PATTERN_PIXELS) {
            // The effect would drop its pattern for such a tile; keep the one it has.
            handedMessageBoxes(messageBoxes)
                .showStd(this,
                         tr("The image %1 is too large for a dither pattern.")
                             .arg(htmlEscape(QString::fromStdString(path)))
                             .toStdString(),
                         {});
            return;
        }
        // No second aboutToChange: the snapshot taken above already covers this write.
        e->setCustomImage(image);
        emit changedDrawing();
        return;
    }

    // changedDrawing is emitted only when a matching id was stored; an id from another effect type
    // writes nothing.
    bool written = false;
    if (auto* e = dynamic_cast<ImageEffectParticles*>(effect)) {
        if (id == EFFECT_ID_PARTICLES_TYPE) {
            emit aboutToChange();
            e->pParticleType = index;
            written = true;
        }
    } else if (auto* e = dynamic_cast<ImageEffectAnimateTransform*>(effect)) {
        if (id == EFFECT_ID_ANIMATE_REPEAT) {
            emit aboutToChange();
            e->repeatType = index;
            written = true;
        }
    } else if (auto* e = dynamic_cast<ImageEffectText*>(effect)) {
        if (id == EFFECT_ID_TEXT_ALIGNMENT) {
            emit aboutToChange();
            e->alignment = index;
            written = true;
        } else if (id == EFFECT_ID_TEXT_FONT) {
            emit aboutToChange();
            e->fontIndex = index;
            written = true;
        }
    }
    if (written)
        emit changedDrawing();
}

void qtLayerEffect::widgetSliderChanged()
{
    QObject* s = sender();
    // The sender is the slider row, and it must be one of this panel's rows. The announcement
    // before the edit comes from the row, as addLabelledSlider wires it.
    auto* row = dynamic_cast<qtEffectWidgetSlider*>(s);
    if (!row || rowIndex(row) < 0 || !effect)
        return;
    const float v = row->slider->value;
    // Null when the index is past the end or the row there is not a slider.
    auto sliderAt = [this](int i) -> qtSlider* {
        auto* r = i < rows.count() ? dynamic_cast<qtEffectWidgetSlider*>(*rows.at(i)) : nullptr;
        return r ? r->slider : nullptr;
    };

    // Particles and text are matched by id; noise, auto gradation and auto colour use id-0 sliders
    // and are read by row index instead.
    const int id = controlId(s);
    if (auto* e = dynamic_cast<ImageEffectParticles*>(effect)) {
        float* f = particleFloatField(e, id);
        if (f)
            *f = v;
    } else if (auto* e = dynamic_cast<ImageEffectText*>(effect)) {
        if (id == EFFECT_ID_TEXT_OPACITY)
            e->opacity = v;
    } else if (auto* e = dynamic_cast<ImageEffectNoise*>(effect)) {
        // Both sliders are read whatever row moved, so moving either one writes density and mix
        // together.
        qtSlider* density = sliderAt(1);
        qtSlider* mix = sliderAt(2);
        if (density && mix) {
            e->density = density->value;
            e->setMix(mix->value);
        }
    } else if (auto* e = dynamic_cast<ImageEffectAutoGradation*>(effect)) {
        if (qtSlider* levels = sliderAt(1))
            e->levels = sliderLevels(levels->value, 2, 16);
    } else if (auto* e = dynamic_cast<ImageEffectAutoColor*>(effect)) {
        if (qtSlider* levels = sliderAt(0))
            e->levels = sliderLevels(levels->value, 1, 32);
    }
    // Emitted for every slider row of this panel, whether or not a field matched above.
    emit changedDrawing();
}

void qtLayerEffect::widgetCheckToggled()
{
    QObject* s = sender();
    auto* row = dynamic_cast<qtEffectWidgetCheckmark*>(s);
    const int index = rowIndex(row);
    if (!row || index < 0 || !effect)
        return;
    const bool on = row->isChecked();
    // Antialiasing is found by id; dither and palette restriction find their checkmarks by row
    // index (2 and 1).
    if (controlId(s) == EFFECT_ID_TEXT_ANTIALIASING) {
        if (auto* e = dynamic_cast<ImageEffectText*>(effect)) {
            e->antiAliasing = on;
            emit changedDrawing();
        }
        return;
    }
    if (auto* e = dynamic_cast<ImageEffectDither*>(effect)) {
        if (index == 2) {
            e->isRelative = on;
            emit changedDrawing();
        }
        return;
    }
    if (auto* e = dynamic_cast<ImageEffectRestrictPalette*>(effect)) {
        auto* remap = rows.count() > 2 ? dynamic_cast<qtEffectWidgetColorList*>(*rows.at(2)) : nullptr;
        if (index != 1 || !remap)
            return;
        e->doRemap = on ? 1 : 0;
        // Switching on copies the shown remap colours into the effect, so the table it remaps with
        // matches the list; switching off keeps the effect's remap table.
        if (on)
            e->remapColors = remap->colors();
        remap->setVisible(on);
        // Showing or hiding row 2 changes the panel's height.
        emit mayNeedResize();
        emit changedDrawing();
    }
}

void qtLayerEffect::widgetAngleChanged()
{
    QObject* s = sender();
    auto* row = dynamic_cast<qtEffectWidgetAngle*>(s);
    if (!row || !effect)
        return;
    const int id = controlId(s);
    if (id == EFFECT_ID_PARTICLES_DIRECTION) {
        if (auto* e = dynamic_cast<ImageEffectParticles*>(effect)) {
            // upwardValue is the disc's direction with y pointing up, the form both effects store.
            e->pDirection = row->upwardValue();
            emit changedDrawing();
        }
    } else if (id == EFFECT_ID_ANIMATE_DIRECTION) {
        if (auto* e = dynamic_cast<ImageEffectAnimateTransform*>(effect)) {
            e->direction = row->upwardValue();
            emit changedDrawing();
        }
    }
}

void qtLayerEffect::widgetColorsChanged()
{
    QObject* s = sender();
    auto* list = dynamic_cast<qtEffectWidgetColorList*>(s);
    if (!list || rowIndex(list) < 0 || !effect)
        return;
    auto listAt = [this](int i) -> qtEffectWidgetColorList* {
        return i < rows.count() ? dynamic_cast<qtEffectWidgetColorList*>(*rows.at(i)) : nullptr;
    };

    // The text colour list is found by id; the other effects' lists are found by row index.
    if (controlId(s) == EFFECT_ID_TEXT_COLOR) {
        auto* e = dynamic_cast<ImageEffectText*>(effect);
        if (e && list->firstColors.count() > 0) {
            // Text is drawn opaque; its opacity is a setting of its own.
            const TWRGBColor c = *list->firstColors.at(0);
            const float k = 1.0f / 255.0f;
            // Components are scaled from 0..255 to 0..1: 255 gives 1.0 and 128 gives about 0.502.
            // Alpha is forced to 1.
            e->textColor = ColorRGBAd{double(c.r * k), double(c.g * k), double(c.b * k), 1.0};
        }
    } else if (auto* e = dynamic_cast<ImageEffectAutoGradation*>(effect)) {
        qtEffectWidgetColorList* ends = listAt(0);
        // Fewer than two entries leaves both end colours unchanged.
        if (ends && ends->firstColors.count() > 1) {
            e->firstColor = *ends->firstColors.at(0);
            e->secondColor = *ends->firstColors.at(1);
        }
    } else if (auto* e = dynamic_cast<ImageEffectRestrictPalette*>(effect)) {
        qtEffectWidgetColorList* main = listAt(0);
        qtEffectWidgetColorList* remap = listAt(2);
        // Both tables are rewritten together whichever list changed, so their lengths stay in step
        // with the lists.
        if (main && remap) {
            e->mainColors = main->colors();
            e->remapColors = remap->colors();
        }
    } else if (auto* e = dynamic_cast<ImageEffectDither*>(effect)) {
        if (qtEffectWidgetColorList* colours = listAt(0))
            e->colors = colours->colors();
    } else if (auto* e = dynamic_cast<ImageEffectNoise*>(effect)) {
        if (qtEffectWidgetColorList* colours = listAt(0))
            e->colors = colours->colors();
    }
    emit changedDrawing();
}

// Example: the main list at row 0 gets row 2 and the remap list at row 2 gets row 0. Any other
// effect type or row, or a panel with fewer than three rows, gives null.
qtEffectWidgetColorList* qtLayerEffect::pairedColorList(const qtEffectWidgetColorList* list) const
{
    const int index = rowIndex(list);
    if (!dynamic_cast<ImageEffectRestrictPalette*>(effect) || (index != 0 && index != 2) || rows.count() < 3)
        return nullptr;
    return dynamic_cast<qtEffectWidgetColorList*>(*rows.at(index == 0 ? 2 : 0));
}

void qtLayerEffect::widgetColorAdded(int which)
{
    auto* list = dynamic_cast<qtEffectWidgetColorList*>(sender());
    qtEffectWidgetColorList* other = pairedColorList(list);
    // A null or foreign sender has no pair, so list is known to be valid past this check.
    if (!other || which < 0 || which >= list->firstColors.count())
        return;
    // The two lists are pairs of one table: the new colour maps to itself until it is edited.
    const TWRGBColor c = *list->firstColors.at(which);
    // Inserted at the same position, so entry which of both lists stays one pair of the table.
    other->addColor(c, which, c);
    // The paired list grew by a row, which may change the panel's height.
    emit mayNeedResize();
}

void qtLayerEffect::widgetColorDeleted(int which)
{
    auto* list = dynamic_cast<qtEffectWidgetColorList*>(sender());
    qtEffectWidgetColorList* other = pairedColorList(list);
    if (!other)
        return;
    // Example: both lists hold 4 colours and entry 2 of the main list is deleted; the remap list
    // deletes its entry 2 and both hold 3, so the loop below does nothing.
    if (which >= 0 && which < other->firstColors.count() && other->firstColors.count() > other->minimumCount)
        other->deleteColor(which);
    // A clear removes several entries at once: the other list follows down to the same length.
    while (other->firstColors.count() > list->firstColors.count() && other->firstColors.count() > other->minimumCount)
        other->deleteColor(other->firstColors.count() - 1);
    // No colour edit follows a deletion: write both tables now, or remapping would stay off
    // (the effect remaps only tables of equal length) until the next colour edit.
    auto* e = static_cast<ImageEffectRestrictPalette*>(effect);
    // Decides which list feeds which table, whichever of the two sent the deletion.
    const bool fromMain = rowIndex(list) == 0;
    qtEffectWidgetColorList* main = fromMain ? list : other;
    qtEffectWidgetColorList* remap = fromMain ? other : list;
    e->mainColors = main->colors();
    e->remapColors = remap->colors();
    emit mayNeedResize();
    emit changedDrawing();
}
