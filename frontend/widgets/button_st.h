#pragma once
// A push button with a picture: the bitmap stands 30 pixels to the left of where the centred
// caption begins, and its pixels of the transparent colour let the button face show through.
// A flat button shows its frame only while the pointer is over it or it is pressed.
// Without a bitmap and not flat it is a plain push button.

#include <QColor>
#include <QPixmap>
#include <QPushButton>

class CButtonST : public QPushButton {
public:
    static constexpr int kBitmapLead = 30;

    explicit CButtonST(QWidget* parent = nullptr);

    // The bitmap resource of that id; false when the program carries none.
    bool SetBitmaps(int bitmapId, QColor transparent);
    void SetBitmaps(const QPixmap& bitmap, QColor transparent);
    void SetFlat(bool flat = true, bool repaint = true);

    bool HasBitmap() const { return !bitmap_.isNull(); }
    bool IsFlatLook() const { return flat_; }
    // Where the bitmap and the caption are drawn, in the button's coordinates.
    QRect BitmapRect() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int pressShift() const { return isDown() ? 1 : 0; }

    QPixmap bitmap_;
    bool flat_ = false;
};
