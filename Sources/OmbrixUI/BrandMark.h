#pragma once

#include <QWidget>

class QPainter;

// The application mark (AppIcon) as a widget of `size` × `size`.
class BrandMark : public QWidget {
    Q_OBJECT

  public:
    explicit BrandMark(qreal size, QWidget* parent = nullptr);

    qreal side() const { return size_; }

    // Draws the mark into the square `square`.
    static void paint(QPainter& painter, const QRectF& square);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal size_;
};
