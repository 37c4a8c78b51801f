# 64-bit ARM routers (ARMv8-A).
set(VELLUMTAP_ROUTER_TRIPLET aarch64-linux-gnu)
set(VELLUMTAP_ROUTER_PROCESSOR aarch64)
set(VELLUMTAP_ROUTER_QEMU qemu-aarch64-static)
set(VELLUMTAP_ROUTER_QEMU_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/router-toolchain.cmake)
