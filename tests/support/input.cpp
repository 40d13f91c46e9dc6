// A user's input for the widget tests.
#include "input.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

void clickButton(QWidget *parent, const char *name)
{
    auto *button = parent->findChild<QPushButton *>(name);
    // The assertion leaves only this function; the calling test runs on, marked as failed.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

void retype(QLineEdit *field, const QString &text)
{
    // With everything selected, a single Delete empties the field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}
