// The station's grip and single-finger force tests: their slots have no
// behaviour yet.

#include "teststation/singlemotorcontrol.h"

void SingleMotorControl::on_pb_thrust_1_clicked() {}
void SingleMotorControl::on_pb_thrust_2_clicked() {}
void SingleMotorControl::on_pb_thrust_22_clicked() {}
void SingleMotorControl::on_pb_thrust_3_clicked() {}
void SingleMotorControl::on_pb_thrust_4_clicked() {}
void SingleMotorControl::on_pb_thrust_42_clicked() {}
void SingleMotorControl::on_pb_thrust_5_clicked() {}
void SingleMotorControl::on_pb_thrust_6_clicked() {}
void SingleMotorControl::on_pb_thrust_7_clicked() {}
void SingleMotorControl::on_pb_thrust_72_clicked() {}
void SingleMotorControl::on_pb_thrust_8_clicked() {}
void SingleMotorControl::on_pb_thrust_9_clicked() {}
void SingleMotorControl::on_pb_thrust_92_clicked() {}
void SingleMotorControl::on_pb_thrust_10_clicked() {}

void SingleMotorControl::on_pb_thrust_a3_clicked() {}
void SingleMotorControl::on_pb_thrust_a5_clicked() {}
void SingleMotorControl::on_pb_thrust_a6_clicked() {}
void SingleMotorControl::on_pb_thrust_a8_clicked() {}
void SingleMotorControl::on_pb_thrust_a10_clicked() {}

void SingleMotorControl::onDataReceived(double, int) {}

void SingleMotorControl::onDataReceived_3(double, int) {}

void SingleMotorControl::on_pb_strength_report_clicked() {}

void SingleMotorControl::on_pb_strength_report_2_clicked() {}
