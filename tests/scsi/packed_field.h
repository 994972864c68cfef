// Fields of the packed request layouts may sit at misaligned addresses on a
// 64-bit build; test macros bind references, so they compare a copy.
#pragma once

namespace odflash::testing {

template <typename T>
T Field(T value) {
  return value;
}

}  // namespace odflash::testing
