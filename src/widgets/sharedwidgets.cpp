#include "widgets/sharedwidgets.h"

mQLabel::mQLabel(QWidget *parent)
    : QLabel(parent, Qt::WindowFlags())
{
}

MLabel::MLabel(QWidget *parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
}

MLabel::MLabel(const QString &text, QWidget *parent, Qt::WindowFlags f)
    : QLabel(text, parent, f)
{
}

MLineEditReadonly::MLineEditReadonly(QWidget *parent)
    : QLineEdit(QStringLiteral("--"), parent)
{
    setReadOnly(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

MLineEditReadonly::MLineEditReadonly(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    setReadOnly(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

mTextReadOnly::mTextReadOnly(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    setReadOnly(true);
    setMinimumWidth(400);
}

mQFormLayout::mQFormLayout(QWidget *parent)
    : QFormLayout(parent)
{
    setRowWrapPolicy(QFormLayout::DontWrapRows);
    setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    setFormAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setLabelAlignment(Qt::AlignRight);
}

mQWidget::mQWidget(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

infoBase::infoBase(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags())
{
}
