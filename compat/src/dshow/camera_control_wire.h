// Encoding of control requests between a process and the device host that serves the camera.
//   range  : op 1, set (u8), property (i32)          -> min, max, step, default, caps (i32 each)
//   get    : op 2, set, property                     -> value, flags
//   set    : op 3, set, property, value, flags       -> nothing
//   ks     : op 4, KSP_NODE (32 bytes), data size (u32), the data of a SET
//                                                    -> returned (u32), the data of a GET
// All integers little-endian.
#pragma once
#include <compat/camera_controls.h>

#include <cstdint>
#include <string>

namespace compat::camera::wire {

enum op_e : uint8_t { op_range = 1, op_get = 2, op_set = 3, op_ks = 4 };

void put_u32(std::string &out, uint32_t value);
bool get_u32(const std::string &in, size_t &at, uint32_t &value);

}  // namespace compat::camera::wire
