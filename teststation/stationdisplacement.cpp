// The station's displacement accuracy test: its slots have no behaviour yet.

#include "teststation/singlemotorcontrol.h"

void SingleMotorControl::on_pb_displacement_1_clicked() {}
void SingleMotorControl::on_pb_displacement_2_clicked() {}
void SingleMotorControl::on_pb_displacement_3_clicked() {}
void SingleMotorControl::on_pb_displacement_4_clicked() {}
void SingleMotorControl::on_pb_displacement_5_clicked() {}
void SingleMotorControl::on_pb_displacement_6_clicked() {}
void SingleMotorControl::on_pb_displacement_7_clicked() {}
void SingleMotorControl::on_pb_displacement_8_clicked() {}
void SingleMotorControl::on_pb_displacement_9_clicked() {}
void SingleMotorControl::on_pb_displacement_10_clicked() {}

void SingleMotorControl::recv_serial_clickec(int) {}

void SingleMotorControl::onDataReceived_2(QList<int>, int) {}

void SingleMotorControl::on_pb_accuracy_report_clicked() {}
