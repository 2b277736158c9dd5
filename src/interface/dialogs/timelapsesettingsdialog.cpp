/*
 * Edits the time-lapse settings in the shared multi-data form. ask fills four items from the
 * current settings, clamping stored rows and the quality into range, runs the form modal, and
 * reads the choices back, clamping them again so every returned row indexes its table.
 */
#include "interface/dialogs/timelapsesettingsdialog.h"

#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kFileTypes = int(std::size(kTimelapseFileTypes));
constexpr int kSpeeds = int(std::size(kTimelapseSpeeds));

// Works in 64 bits so any stored or selected index fits; for example, row 7 with 4 entries gives 3
// and row -2 gives 0.
int clampRow(int64_t row, int count)
{
    return int(std::min<int64_t>(std::max<int64_t>(row, 0), count - 1));
}

int selectedRow(const MultiData& item, int count)
{
    const MultiDataStringArray* list = item.asStringArray();
    // 0 when the item no longer holds a string list.
    return list ? clampRow(list->selectedIndex, count) : 0;
}

}  // namespace

TimelapseSettingsDialog::TimelapseSettingsDialog(const TimelapseSettings& current) : current_(current) {}

std::optional<TimelapseSettings> TimelapseSettingsDialog::ask(QWidget* parent) const
{
    MultiData format("Video format");
    format.setStringArray(std::vector<std::string>(std::begin(kTimelapseFileTypes), std::end(kTimelapseFileTypes)),
                          clampRow(current_.fileTypeRow, kFileTypes));
    MultiData quality("Video quality");
    quality.setIntWithLimits(std::min(std::max(current_.qualityPercent, 1), 100), 1, 100);
    std::vector<std::string> speedLabels;
    for (const TimelapseSpeed& s : kTimelapseSpeeds)
        speedLabels.push_back(s.label);
    MultiData speed("Target speed");
    speed.setStringArray(speedLabels, clampRow(current_.speedRow, kSpeeds));
    MultiData bounds("Recording bounds");
    // Row 0 is the program window and row 1 the whole screen; the same order is read back below.
    bounds.setStringArray({"Program window", "Whole screen"}, current_.cropToWindow ? 0 : 1);

    if (runMultiDataDialog("Time-Lapse Settings", {&format, &quality, &speed, &bounds}, parent) != 1)
        return std::nullopt;

    TimelapseSettings chosen;
    chosen.fileTypeRow = selectedRow(format, kFileTypes);
    const MultiDataIntWithLimits* q = quality.asIntWithLimits();
    // 95 when the item no longer holds an integer with limits.
    chosen.qualityPercent = q ? std::min(std::max(q->value, 1), 100) : 95;
    chosen.speedRow = selectedRow(speed, kSpeeds);
    chosen.cropToWindow = selectedRow(bounds, 2) == 0;
    return chosen;
}
