/*
 * Paints a push button in layers: bevel, bitmap, caption, then focus frame. The caption is centred
 * and the bitmap is placed from the caption's left edge, so both move together with the text.
 * Without a bitmap and not flat, painting is left to QPushButton.
 */
#include "frontend/widgets/button_st.h"

#include "frontend/widgets/resource_images.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) {}

bool CButtonST::SetBitmaps(int bitmapId, QColor transparent) {
    const QPixmap bitmap = LoadResourcePixmap("BITMAP", bitmapId);
    // A failed load leaves the earlier bitmap in place.
    if (bitmap.isNull()) return false;
    SetBitmaps(bitmap, transparent);
    return true;
}

void CButtonST::SetBitmaps(const QPixmap& bitmap, QColor transparent) {
    bitmap_ = bitmap;
    // Pixels of exactly this colour are masked out.
    bitmap_.setMask(bitmap.createMaskFromColor(transparent, Qt::MaskInColor));
    update();
}

// With repaint false the new look waits for the next paint.
void CButtonST::SetFlat(bool flat, bool repaint) {
    flat_ = flat;
    if (repaint) update();
}

QRect CButtonST::CaptionRect() const {
    const int width = fontMetrics().horizontalAdvance(text());
    const int shift = pressShift();
    // A caption 60 wide on a button 120 wide starts at 30, plus the press shift.
    return QRect((this->width() - width) / 2 + shift, shift, width, height());
}

QRect CButtonST::BitmapRect() const {
    const QRect caption = CaptionRect();
    // Device pixels to layout units: 48 pixels at ratio 2 take up 24.
    const QSize size = bitmap_.size() / bitmap_.devicePixelRatio();
    // The sideways press shift is already in caption.left(); the vertical one is added here.
    return QRect(QPoint(caption.left() - kBitmapLead, (height() - size.height()) / 2 + pressShift()), size);
}

void CButtonST::paintEvent(QPaintEvent* e) {
    if (!HasBitmap() && !flat_) {
        QPushButton::paintEvent(e);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool hot = underMouse() || isDown();
    // A flat button shows its bevel just while the mouse is over it or it is held down.
    if (!flat_ || hot) {
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
    }
    if (HasBitmap()) {
        const QPixmap shown =
            isEnabled() ? bitmap_ : style()->generatedIconPixmap(QIcon::Disabled, bitmap_, &option);
        painter.drawPixmap(BitmapRect(), shown);
    }
    painter.drawItemText(CaptionRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                         isEnabled(), text(), QPalette::ButtonText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void CButtonST::enterEvent(QEnterEvent* e) {
    QPushButton::enterEvent(e);
    // A flat button's bevel depends on the mouse, so crossing its edge needs a repaint.
    if (flat_) update();
}

void CButtonST::leaveEvent(QEvent* e) {
    QPushButton::leaveEvent(e);
    if (flat_) update();
}
