#pragma once
// A one-line label for texts of any length (the status bar): what does not
// fit is cut with "…", and hovering shows the whole text as a tooltip. It
// never asks for the width of its text, so a long text cannot widen the
// window or push the status bar off it. text() stays the whole text.

#include <QLabel>

namespace velmora::ui {

class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as drawn: on one line, cut to the label's width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace velmora::ui
