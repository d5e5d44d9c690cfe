#pragma once
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QWidget>

// Shows a pixmap in a centred square and, while running, turns it by the wall
// clock (150 degrees a second), so the angle has no jump at a full minute.
class rotate_image : public QWidget
{
    Q_OBJECT
public:
    explicit rotate_image(QWidget *parent = nullptr);

    void setPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return m_pixmap; }
    void startRotation();
    void stopRotation();
    bool isRunning() const { return m_running; }
    bool timerActive() const { return m_timer.isActive(); }

    static double angleAt(const QTime &time);
    // The square the pixmap is drawn into, relative to the widget's centre.
    QRect drawRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    bool m_running = false;
    QTimer m_timer;
};
