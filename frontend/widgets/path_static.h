#pragma once
// A static text that shows a path on one line: cut in the middle when it is wider than the
// control, so that its beginning and the file name both stay in sight; the whole path is the
// control's tooltip. text() is always the whole path.

#include <QLabel>

class CPathStatic : public QLabel {
public:
    explicit CPathStatic(QWidget* parent = nullptr);

    void SetPath(const QString& path);
    // The text as drawn.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};
