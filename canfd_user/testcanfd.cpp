/*
 * Sets up the generated form on construction and deletes it on destruction; both button slots are
 * empty.
 */
#include "canfd_user/testcanfd.h"
#include "ui_testcanfd.h"

TestCanFd::TestCanFd(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TestCanFd)
{
    ui->setupUi(this);
}

TestCanFd::~TestCanFd()
{
    delete ui;
}

void TestCanFd::on_pushButton_clicked() {}

void TestCanFd::on_pushButton_2_clicked() {}
