// The station's instrument connection panels: their slots have no
// behaviour yet.

#include "teststation/singlemotorcontrol.h"

void SingleMotorControl::on_pb_find_device_clicked() {}
void SingleMotorControl::on_pb_connect_1_clicked() {}
void SingleMotorControl::on_pb_disconnect_1_clicked() {}
void SingleMotorControl::strength_serial(bool) {}

void SingleMotorControl::on_pb_find_device_2_clicked() {}
void SingleMotorControl::on_pb_connect_2_clicked() {}
void SingleMotorControl::on_pb_disconnect_2_clicked() {}
void SingleMotorControl::strength_serial_2(bool) {}

void SingleMotorControl::on_pb_find_device_3_clicked() {}
void SingleMotorControl::on_pb_connect_3_clicked() {}
void SingleMotorControl::on_pb_disconnect_3_clicked() {}
void SingleMotorControl::strength_serial_3(bool) {}
