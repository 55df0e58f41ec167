#pragma once
// A smooth progress bar that draws its window text followed by the percentage
// ("Repairing... 45%"). A position outside the range is held at the nearer end.

#include <QString>
#include <QWidget>

class CTextProgressCtrl : public QWidget {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);  // the previous position
    int GetPos() const { return pos_; }
    int GetPercent() const;
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return text_; }
    void ShowWindow(bool show) { setVisible(show); }

    // What the bar shows: the window text, a blank and the percentage.
    QString DisplayText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    QString text_;
};
