#include "widgets/rotateimage.h"

#include <QPainter>

#include <algorithm>

rotate_image::rotate_image(QWidget *parent)
    : QWidget(parent)
{
    connect(&m_timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
}

void rotate_image::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
}

void rotate_image::startRotation()
{
    m_running = true;
    m_timer.start(100);
}

void rotate_image::stopRotation()
{
    // The next paint stops the timer.
    m_running = false;
}

double rotate_image::angleAt(const QTime &time)
{
    return (time.second() + time.msec() * 0.001) * 6 * 25;
}

QRect rotate_image::drawRect() const
{
    const int side = std::min({width(), height(), m_pixmap.height(), m_pixmap.width()});
    const int half = side / 2;
    return QRect(-half, -half, side, side);
}

void rotate_image::paintEvent(QPaintEvent *)
{
    const QTime now = QTime::currentTime();
    m_timer.stop();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(width() / 2, height() / 2);
    if (m_running) {
        painter.rotate(angleAt(now));
        m_timer.start(100);
    }
    painter.drawPixmap(drawRect(), m_pixmap);
}
