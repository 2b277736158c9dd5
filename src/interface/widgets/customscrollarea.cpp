/*
 * Emits resizedViewport after QScrollArea has handled each resize of the area.
 */
#include "interface/widgets/customscrollarea.h"

void qtCustomScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    emit resizedViewport();
}
