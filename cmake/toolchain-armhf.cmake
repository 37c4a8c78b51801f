# 32-bit ARMv7 routers with a floating-point unit (hard-float ABI).
set(VELLUMTAP_ROUTER_TRIPLET arm-linux-gnueabihf)
set(VELLUMTAP_ROUTER_PROCESSOR armv7l)
set(VELLUMTAP_ROUTER_QEMU qemu-arm-static)
set(VELLUMTAP_ROUTER_QEMU_CPU cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/router-toolchain.cmake)
