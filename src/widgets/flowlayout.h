#pragma once
#include <QLayout>
#include <QList>
#include <QStyle>

// Places its widgets left to right at their size hints and wraps into further
// rows when the width runs out.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    FlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    int horizontalSpacing() const;
    int verticalSpacing() const;

private:
    int arrange(const QRect &rect, bool testOnly) const;
    int parentSpacing(QStyle::PixelMetric pm) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
};
