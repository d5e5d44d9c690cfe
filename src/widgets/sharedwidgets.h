#pragma once
// The small value widgets the pages and unit dialogs build their screens from.
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

class mQLabel : public QLabel
{
    Q_OBJECT
public:
    explicit mQLabel(QWidget *parent = nullptr);
};

class MLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MLabel(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    explicit MLabel(const QString &text, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
};

// A centred, read-only value field; "--" until a value is known.
class MLineEditReadonly : public QLineEdit
{
    Q_OBJECT
public:
    explicit MLineEditReadonly(QWidget *parent = nullptr);
    explicit MLineEditReadonly(const QString &text, QWidget *parent = nullptr);
};

// A wide read-only field for file data next to its label.
class mTextReadOnly : public QLineEdit
{
public:
    explicit mTextReadOnly(const QString &text, QWidget *parent = nullptr);
};

// A form whose rows never wrap and whose fields keep their size hints.
class mQFormLayout : public QFormLayout
{
public:
    explicit mQFormLayout(QWidget *parent = nullptr);
};

// A tab page that remembers its one content widget (not owned through this pointer).
class mQWidget : public QWidget
{
public:
    explicit mQWidget(QWidget *parent = nullptr);

    QWidget *m_content = nullptr;
};

class infoBase : public QWidget
{
    Q_OBJECT
public:
    explicit infoBase(QWidget *parent = nullptr);
};
