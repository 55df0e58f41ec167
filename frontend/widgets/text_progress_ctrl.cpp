/*
 * Keeps a position within a range and paints it as a bar with its caption. The setters clamp and
 * request a repaint; painting derives both the bar's width and the text from GetPercent, so the
 * two agree.
 */
#include "frontend/widgets/text_progress_ctrl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = std::max(lower, upper);
    // A narrower range may leave the old position outside, so it is pulled to the nearer end.
    pos_ = std::clamp(pos_, lower_, upper_);
    update();
}

void CTextProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = lower_;
    upper = upper_;
}

int CTextProgressCtrl::SetPos(int pos) {
    const int previous = pos_;
    pos_ = std::clamp(pos, lower_, upper_);
    if (pos_ != previous) update();
    return previous;
}

int CTextProgressCtrl::GetPercent() const {
    if (upper_ == lower_) return 0;
    // Multiplied in 64 bits, as the product can pass the int range. Division truncates: 2 of 3
    // shows 66, and 100 appears only at the upper end.
    return static_cast<int>(static_cast<long long>(pos_ - lower_) * 100 / (upper_ - lower_));
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    text_ = text;
    update();
}

QString CTextProgressCtrl::DisplayText() const {
    const QString percent = QString::number(GetPercent()) + QLatin1Char('%');
    return text_.isEmpty() ? percent : text_ + QLatin1Char(' ') + percent;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.frameShape = QFrame::StyledPanel;
    frame.state |= QStyle::State_Sunken;
    frame.lineWidth = 1;
    painter.fillRect(rect(), palette().base());
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);

    const QRect inside = rect().adjusted(2, 2, -2, -2);
    QRect done = inside;
    done.setWidth(inside.width() * GetPercent() / 100);
    painter.fillRect(done, palette().highlight());

    // The text takes the highlight's own text colour where the bar lies under it.
    const QString text = DisplayText();
    painter.setPen(palette().color(QPalette::Text));
    // The same text is drawn twice under adjoining clips, so a letter across the bar's end changes
    // colour there. At 0 percent the bar's right() + 1 is its left edge, and this clip covers the
    // whole inside.
    painter.setClipRect(QRect(done.right() + 1, inside.top(), inside.width(), inside.height()));
    painter.drawText(inside, Qt::AlignCenter, text);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.setClipRect(done);
    painter.drawText(inside, Qt::AlignCenter, text);
}
