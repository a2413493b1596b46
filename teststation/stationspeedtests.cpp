// The station's speed, temperature and joint-check tests: their slots have
// no behaviour yet.

#include "teststation/singlemotorcontrol.h"

void SingleMotorControl::on_pb_testspeed1_clicked() {}

void SingleMotorControl::on_pb_testspeed2_clicked() {}

void SingleMotorControl::on_pb_start_timer_clicked() {}

void SingleMotorControl::on_pb_stop_timer_clicked() {}

void SingleMotorControl::TemperatureTestResultClicked(bool) {}

void SingleMotorControl::on_pb_youcheck__clicked() {}

void SingleMotorControl::on_pb_speed_report_clicked() {}
