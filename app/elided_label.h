// A one-line label that shortens a text too long for it in the middle when painting it, so
// that both ends stay in sight ("Processing: study_2024_…_visit12.sas7bdat").
#pragma once

#include <QLabel>

/// A QLabel of plain text whose text() stays whole: only what is painted is shortened, and
/// the label never asks for more width than a few characters, so a long text never widens
/// the window.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    /// The text as painted: text(), shortened in the middle to the label's width when longer.
    QString shown_text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
