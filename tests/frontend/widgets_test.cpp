#include "frontend/app/resource.h"
#include "frontend/platform/resource_table.h"
#include "frontend/widgets/button_st.h"
#include "frontend/widgets/dialog_units.h"
#include "frontend/widgets/path_static.h"
#include "frontend/widgets/resource_images.h"
#include "frontend/widgets/text_progress_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(TextProgressCtrlTest, PositionsOutsideTheRangeAreHeldAtItsEnds) {
    CTextProgressCtrl bar;
    bar.SetRange(0, 100);
    const std::pair<int, int> cases[] = {{45, 45}, {100, 100}, {640, 100}, {0, 0}, {-3, 0}, {1, 1}};
    for (const auto& [given, held] : cases) {
        bar.SetPos(given);
        EXPECT_EQ(bar.GetPos(), held) << given;
    }
}

TEST(TextProgressCtrlTest, DrawsItsTextFollowedByThePercentage) {
    CTextProgressCtrl bar;
    bar.SetRange(0, 100);
    bar.SetPos(45);
    bar.SetWindowText("Diagnosing...");
    EXPECT_EQ(bar.DisplayText(), "Diagnosing... 45%");
    bar.SetRange(0, 200);
    bar.SetPos(50);
    EXPECT_EQ(bar.DisplayText(), "Diagnosing... 25%");
    // A quarter of the bar is filled; the text stands in the middle, over both parts.
    bar.resize(200, 20);
    const QImage face = bar.grab().toImage();
    const QColor filled = bar.palette().highlight().color();
    const QColor empty = bar.palette().base().color();
    EXPECT_EQ(face.pixelColor(10, 3), filled);
    EXPECT_EQ(face.pixelColor(45, 16), filled);
    EXPECT_EQ(face.pixelColor(60, 3), empty);
    EXPECT_EQ(face.pixelColor(190, 16), empty);
    int text = 0;
    for (int x = 30; x < 170; ++x)
        for (int y = 4; y < 16; ++y) text += face.pixelColor(x, y) != filled && face.pixelColor(x, y) != empty;
    EXPECT_GT(text, 20);
}

TEST(ButtonStTest, TheBitmapStands30PixelsLeftOfTheCentredCaption) {
    CButtonST button;
    button.setText("Select a Working Video File");
    button.resize(400, 40);
    EXPECT_FALSE(button.HasBitmap());
    ASSERT_TRUE(button.SetBitmaps(IDB_SELECT_REFERENCE, Qt::white));
    const int captionWidth = button.fontMetrics().horizontalAdvance(button.text());
    EXPECT_EQ(button.CaptionRect().left(), (400 - captionWidth) / 2);
    EXPECT_EQ(button.BitmapRect().left(), button.CaptionRect().left() - 30);
    EXPECT_EQ(button.BitmapRect().size(), QSize(24, 24));
    EXPECT_EQ(button.BitmapRect().top(), 8);
    button.SetFlat(true, true);
    EXPECT_TRUE(button.IsFlatLook());
    // The picture stands where BitmapRect says: each of its coloured pixels is drawn there.
    const QImage face = button.grab().toImage();
    const QImage bitmap = LoadResourcePixmap("BITMAP", IDB_SELECT_REFERENCE).toImage();
    ASSERT_EQ(bitmap.size(), QSize(24, 24));
    int coloured = 0;
    for (int x = 0; x < 24; ++x) {
        for (int y = 0; y < 24; ++y) {
            if (bitmap.pixelColor(x, y) == QColor(Qt::white)) continue;
            ++coloured;
            EXPECT_EQ(face.pixelColor(button.BitmapRect().topLeft() + QPoint(x, y)), bitmap.pixelColor(x, y))
                << x << "," << y;
        }
    }
    EXPECT_GT(coloured, 50);
}

TEST(ButtonStTest, WhiteLetsTheFaceShowThrough) {
    CButtonST button;
    ASSERT_TRUE(button.SetBitmaps(IDB_STOP, Qt::white));
    button.resize(200, 40);
    button.SetFlat(true, true);
    const QImage face = button.grab().toImage();
    const QRect bitmap = button.BitmapRect();
    // The bitmap's white corner shows the button face; its red frame is drawn.
    const QPoint corner = bitmap.topLeft() + QPoint(1, 1);
    EXPECT_EQ(face.pixelColor(corner), face.pixelColor(corner - QPoint(6, 0)));
    EXPECT_NE(face.pixelColor(corner), QColor(Qt::white));
    const QColor red = face.pixelColor(bitmap.topLeft() + QPoint(6, 6));
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 100);
}

TEST(DialogUnitsTest, UnitsFollowTheFont) {
    QFont font;
    font.setPointSize(8);
    const DialogBaseUnits units = dialogBaseUnits(font);
    EXPECT_EQ(units.y, QFontMetrics(font).height());
    // The horizontal unit: the average width of the 52 Latin letters, halves rounded up.
    const int letters = QFontMetrics(font).horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(units.x, static_cast<int>(std::lround(letters / 52.0)));
    // A dialog unit is a quarter of the horizontal unit and an eighth of the vertical one.
    EXPECT_EQ(MapDialogRect(units, 40, 242, 133, 26),
              QRect(static_cast<int>(std::lround(40 * units.x / 4.0)), static_cast<int>(std::lround(242 * units.y / 8.0)),
                    static_cast<int>(std::lround(133 * units.x / 4.0)), static_cast<int>(std::lround(26 * units.y / 8.0))));
    EXPECT_EQ(MulDiv(7, 6, 4), 11);    // 10.5 rounds up
    EXPECT_EQ(MulDiv(5, 6, 4), 8);     // 7.5 rounds up
    EXPECT_EQ(MulDiv(-7, 6, 4), -11);  // and -10.5 away from zero
}

TEST(ResourceTableTest, TheProgramCarriesItsPicturesAndAnEngine) {
    for (int id : {IDB_SELECT_DAMAGED, IDB_SELECT_REFERENCE, IDB_REPAIR, IDB_OPEN_OUTPUT_FOLDER, IDB_PLAY_REPAIRED,
                   IDB_SET_OUTPUT_FOLDER, IDB_STOP})
        EXPECT_FALSE(FindResource(RT_BITMAP, id).empty()) << id;
    EXPECT_FALSE(FindResource(RT_ICON, IDR_MAINFRAME).empty());
    const auto engine = FindResource(RT_DAT, IDR_ENGINE);
    ASSERT_GT(engine.size(), 2u);
    EXPECT_EQ(engine[0], '#');
    EXPECT_TRUE(FindResource(RT_DAT, 999).empty());
    EXPECT_TRUE(FindResource(RT_BITMAP, IDR_ENGINE).empty());
}

// A path wider than its control keeps its beginning and its file name in sight; the whole
// path stays the control's text and its tooltip.
TEST(PathStaticTest, ALongPathIsCutInTheMiddle) {
    CPathStatic control;
    control.resize(300, 20);
    const QString path = "/media/user/card/" + QString(200, u'x') + "/DCIM/CLIP0001.MOV";
    control.SetPath(path);
    EXPECT_EQ(control.text(), path);
    EXPECT_EQ(control.toolTip(), path);
    const QString shown = control.ShownText();
    EXPECT_TRUE(shown.startsWith("/media/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("CLIP0001.MOV")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(control.fontMetrics().horizontalAdvance(shown), control.contentsRect().width());
    control.SetPath("/short.MOV");
    EXPECT_EQ(control.ShownText(), "/short.MOV");
}

// A dialog too large for the screen at its own font takes a smaller one, at which the whole of
// it fits; one that fits keeps its font.
TEST(DialogUnitsTest, TheDialogFontFitsTheScreen) {
    const QFont base = QApplication::font();
    const auto outer = [](const QFont& font) {
        const DialogBaseUnits u = dialogBaseUnits(font);
        return MapDialogRect(u, 0, 0, 375, 383).size() + QSize(0, 2 * u.y);
    };
    EXPECT_EQ(fittingDialogFont(base, 8, 375, 383, QSize()).pointSizeF(), 8.0);
    EXPECT_EQ(fittingDialogFont(base, 8, 375, 383, QSize(4000, 4000)).pointSizeF(), 8.0);
    const QSize natural = outer(fittingDialogFont(base, 8, 375, 383, QSize()));
    const QSize room(natural.width(), natural.height() * 3 / 4);
    const QFont fitted = fittingDialogFont(base, 8, 375, 383, room);
    EXPECT_LT(fitted.pointSizeF(), 8.0);
    EXPECT_GE(fitted.pointSizeF(), kSmallestDialogPointSize);
    EXPECT_LE(outer(fitted).height(), room.height());
    EXPECT_LE(outer(fitted).width(), room.width());
    QFont larger = fitted;
    larger.setPointSizeF(fitted.pointSizeF() + 0.5);
    EXPECT_GT(outer(larger).height(), room.height());  // the largest size that fits
}

}  // namespace
