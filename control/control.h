#pragma once

// The device logic shared by imageloader and portwatch. Standard library only;
// the window and the serial port are reached through WindowOps and PortOps.

#include "control/capture_log.h"
#include "control/device_control.h"
#include "control/image_file.h"
#include "control/image_transfer.h"
#include "control/line_assembler.h"
#include "control/link_state.h"
#include "control/loader_dialogue.h"
#include "control/pacing.h"
#include "control/port_ops.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"
#include "control/wire_form.h"
