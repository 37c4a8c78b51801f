# ARMv5TE routers, and any ARM router without a floating-point unit (soft-float ABI).
set(VELLUMTAP_ROUTER_TRIPLET arm-linux-gnueabi)
set(VELLUMTAP_ROUTER_PROCESSOR armv5tel)
set(VELLUMTAP_ROUTER_QEMU qemu-arm-static)
set(VELLUMTAP_ROUTER_QEMU_CPU arm926)
include(${CMAKE_CURRENT_LIST_DIR}/router-toolchain.cmake)
