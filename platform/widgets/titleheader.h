#pragma once

#include <QHeaderView>

// A header that measures its titles in the font that draws them. Qt's own
// measures them in bold, the font of a highlighted section's title, which
// costs a second face of the font (a second file) at start-up; a header that
// highlights no section never draws that font, and measures as Qt's does.
// A vertical one of a fixed width (the grid's row marks) is not measured
// section by section for it: the view gives it that width anyway.
class TitleHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TitleHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
