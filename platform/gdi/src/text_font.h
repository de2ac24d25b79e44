#pragma once
// Fonts of the device contexts in Qt's terms: the QFont of a font description and the metrics of a
// font in the platform's record.
#include <QFont>
#include <QFontMetrics>

#include "gdi/gdi.h"

namespace gdi {

// The pixel size is |lfHeight| (16 when 0); weight, italics, underline and face as described.
QFont ToQFont(const LOGFONT& font);
TEXTMETRIC MetricsOf(const QFontMetrics& metrics, const LOGFONT& font);

} // namespace gdi
