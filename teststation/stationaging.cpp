// The station's aging test: its slots have no behaviour yet.

#include "teststation/singlemotorcontrol.h"

void SingleMotorControl::on_btn_tester_start_clicked() {}

void SingleMotorControl::on_check_tester_infinite_repeat_stateChanged(int) {}

void SingleMotorControl::recv_temp_test_clicked() {}

void SingleMotorControl::recv_cur_test_clicked() {}
