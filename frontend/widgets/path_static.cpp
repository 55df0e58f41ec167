/*
 * Paints the label's text itself rather than through QLabel: each paint cuts the stored path to
 * the current contents width, so a resize moves the cut without touching text() or the tooltip.
 */
#include "frontend/widgets/path_static.h"

#include <QPainter>

CPathStatic::CPathStatic(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
}

void CPathStatic::SetPath(const QString& path) {
    setText(path);
    setToolTip(path);
}

QString CPathStatic::ShownText() const { return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()); }

void CPathStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, ShownText());
}
